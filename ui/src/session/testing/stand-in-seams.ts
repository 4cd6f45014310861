// What tests of the session put in place of the camera, the phone monitor and
// the reel job: a machine without a camera, no phone watching, no reel,
// unless a test hands in parts of its own.
import type { SessionMonitor, SessionRecorder, SessionSeams } from "../session-controller";

/**
 * A recorder made of `parts`, the rest doing nothing (no camera opens).
 * Its recording runs from its start until it is stopped or disposed, as the
 * camera recorder's does, unless `parts` say otherwise.
 */
export function standInRecorder(parts: Partial<SessionRecorder> = {}): SessionRecorder {
  let recording = false;
  const {
    startContinuousRecording = () => {},
    stopContinuousRecording = async () => null,
    dispose = () => {},
    ...rest
  } = parts;
  return {
    startCamera: async () => null,
    stopCamera: () => {},
    failure: null,
    subscribe: () => () => {},
    recordingStartedAt: () => null,
    get isContinuousRecording() {
      return recording;
    },
    startContinuousRecording(stream, sessionId) {
      startContinuousRecording(stream, sessionId);
      recording = true;
    },
    stopContinuousRecording() {
      recording = false;
      return stopContinuousRecording();
    },
    dispose() {
      recording = false;
      dispose();
    },
    ...rest,
  };
}

/** A monitor made of `parts`, the rest doing nothing: no phone watches. */
export function standInMonitor(parts: Partial<SessionMonitor> = {}): SessionMonitor {
  return {
    setSessionActive: async () => {},
    publishEvent: () => {},
    publishListening: () => {},
    stopPublishing: () => {},
    getMonitorUrl: async () => null,
    ...parts,
  };
}

export function standInSeams(parts: Partial<SessionSeams> = {}): SessionSeams {
  return { recorder: standInRecorder(), monitor: standInMonitor(), startReel: () => {}, ...parts };
}
