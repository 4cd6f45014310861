// The clip plan: where, in a session's recording, the short video clip around
// one vocalization is cut, how long it lasts and where it is written. Pure:
// the reel job of a live session and the import job both use it.
//
//   planClip({ clipsDir, sessionId: 42, offsetMs: 10200, eventType: "howl", paddingSec: 0.5 })
//     → { startSec: 9.7, durationSec: 4, outputPath: "<clipsDir>/42/clip_10200ms.mp4" }
//
// The clip is the event's core length (by type) with the padding before and
// after it. It starts `paddingSec` before the sound: by default the sound is
// taken to begin at the event's offset (an imported file, whose offsets are
// positions in the file); a live session passes where the detected sound
// really sits in its recording (see `soundStartInRecording`).

/** Seconds of vocalization at the core of a clip, by event type. */
export const CLIP_CORE_SECONDS: Readonly<Record<string, number>> = {
  bark: 1.5,
  yip: 1,
  howl: 3,
  growl: 2.5,
  whimper: 2,
};

/** Core length of any type missing from the table. */
export const DEFAULT_CORE_SECONDS = 2;

/** Length of the audio chunks the live listener classifies, ms. */
export const DETECTION_CHUNK_MS = 1000;

export function clipCoreSeconds(eventType: string): number {
  return Object.hasOwn(CLIP_CORE_SECONDS, eventType) ? CLIP_CORE_SECONDS[eventType] : DEFAULT_CORE_SECONDS;
}

/** "clip_" + the offset as an integer + "ms.mp4". */
export function clipFileName(offsetMs: number): string {
  return `clip_${Math.round(offsetMs)}ms.mp4`;
}

export interface ClipPlanInput {
  /** The clips base directory, without a trailing "/". */
  clipsDir: string;
  sessionId: number;
  /** The event's stored offset in ms; it names the file. */
  offsetMs: number;
  eventType: string;
  /** Seconds kept before and after the core. */
  paddingSec: number;
  /** Where the event's sound begins in the recording, in seconds; the offset's position when omitted. */
  soundStartSec?: number;
  /** How much of the video can be read, in seconds, when known. */
  readableSec?: number;
}

export interface ClipPlan {
  startSec: number;
  durationSec: number;
  outputPath: string;
  /**
   * Where the clip was to start when that lies at or past the readable end
   * (a recording cut short by a crash, or lagging its session): it is then
   * cut from the recording's last readable stretch instead.
   */
  movedFromSec?: number;
}

export function planClip({ clipsDir, sessionId, offsetMs, eventType, paddingSec, soundStartSec, readableSec }: ClipPlanInput): ClipPlan {
  const soundAt = soundStartSec ?? offsetMs / 1000;
  const planned = Math.max(0, soundAt - paddingSec);
  // Not shortened when the start is clamped at 0.
  const durationSec = paddingSec + clipCoreSeconds(eventType) + paddingSec;
  const plan: ClipPlan = { startSec: planned, durationSec, outputPath: `${clipsDir}/${sessionId}/${clipFileName(offsetMs)}` };
  // A clip running past the end is pulled back whole rather than cut short;
  // one that would start past it would hold nothing at all.
  if (readableSec !== undefined && planned + durationSec > readableSec) {
    plan.startSec = Math.min(planned, Math.max(0, readableSec - durationSec));
    if (planned >= readableSec) plan.movedFromSec = planned;
  }
  return plan;
}

/**
 * Timing of a live session's recording, for placing clips on their sound.
 * A live event's offset is taken when its classification finishes, after the
 * end of the one-second chunk that held the sound, and the recording begins
 * only once the camera has opened; both shifts are known at the time and
 * kept here, all as session offsets in ms.
 */
export interface RecordingTiming {
  /** The session offset of the recording's first moment. */
  recordingStartMs: number;
  /** For each detection, by its stored offset: the session offset at which its chunk began. */
  chunkStartByOffset: ReadonlyMap<number, number>;
}

/**
 * Where the sound of the event stored at `offsetMs` begins in the recording,
 * in seconds: from the timing, else from where the event's row says its
 * sound began (`storedSoundMs`, a session offset). An event timed by neither
 * (for example a row stored by other means) is taken to have its chunk end
 * at its offset.
 */
export function soundStartInRecording(offsetMs: number, timing: RecordingTiming, storedSoundMs?: number | null): number {
  const chunkStart = timing.chunkStartByOffset.get(offsetMs) ?? storedSoundMs ?? offsetMs - DETECTION_CHUNK_MS;
  return Math.max(0, (chunkStart - timing.recordingStartMs) / 1000);
}
