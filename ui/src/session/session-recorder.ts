// The session recorder: the camera (with its sound) and the continuous
// recording of a live session. Pieces of WebM arrive about every 2 s and are
// appended, in order, to the session's recording file by the native core.
// Chromium's MediaRecorder writes WebM itself; where the webview's
// MediaRecorder cannot (WebKitGTK), the page's own WebCodecs recorder does.
// Framework-free; the session controller drives it.

import { openCamera, stopStream } from "@/capture/camera";
import { call as bridgeCall, type BridgeCall } from "@/platform/commands";
import { cameraHelp } from "@/lib/platform-words";
import { Store } from "@/lib/store";
import type { SessionRecorder } from "./session-controller";
import { WebCodecsRecorder, webCodecsRecordingSupported } from "@/capture/webcodecs-recorder";
import { errorText } from "@/lib/error-text";

/** The formats MediaRecorder is asked for, best first. */
export const RECORDING_FORMATS = ["video/webm;codecs=vp9,opus", "video/webm;codecs=vp9", "video/webm"] as const;

export const PIECE_INTERVAL_MS = 2000;
export const STOP_GRACE_MS = 1000;
/** How long a stop waits beyond the grace for appends still on their way. */
export const APPEND_DRAIN_LIMIT_MS = 10_000;

/** What to check when the camera cannot be opened, in this desktop's words. */
export const CAMERA_HELP = cameraHelp();

/** The part of MediaRecorder the session recorder uses; the WebCodecs recorder offers the same. */
export interface PieceRecorder {
  readonly state: string;
  ondataavailable: ((event: { data: Blob }) => void) | null;
  onstop: (() => void) | null;
  onerror: ((event: unknown) => void) | null;
  start(timesliceMs: number): void;
  stop(): void;
  /** performance.now() of the recording's time 0, when the recorder knows it better than its start call. */
  readonly startedAt?: number | null;
}

export interface SessionRecorderDeps {
  openCamera: () => Promise<MediaStream>;
  call: BridgeCall<"append_recording_chunk">;
  /** A recorder for the stream, or a failure when this webview cannot record WebM. */
  createRecorder: (stream: MediaStream) => PieceRecorder;
  alert: (text: string) => void;
  sleep: (ms: number) => Promise<void>;
  /** Wall-clock ms. */
  now: () => number;
}

/** The first format of the list the webview's MediaRecorder can write, or null. */
export function chooseRecordingFormat(isTypeSupported: (type: string) => boolean): string | null {
  return RECORDING_FORMATS.find((type) => isTypeSupported(type)) ?? null;
}

/** MediaRecorder where it writes WebM, else the WebCodecs recorder where it can run. */
export function createPieceRecorder(stream: MediaStream): PieceRecorder {
  const format =
    typeof MediaRecorder === "function" ? chooseRecordingFormat((type) => MediaRecorder.isTypeSupported(type)) : null;
  if (format) {
    return new MediaRecorder(stream, { mimeType: format, videoBitsPerSecond: 600_000, audioBitsPerSecond: 64_000 }) as unknown as PieceRecorder;
  }
  if (webCodecsRecordingSupported()) return new WebCodecsRecorder(stream);
  throw new Error("This webview cannot record WebM video");
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class CameraRecorder implements SessionRecorder {
  hasCamera = false;
  stream: MediaStream | null = null;
  isContinuousRecording = false;
  /** Why the recording stopped before its session ended, for the owner; null while it runs as it should. */
  failure: string | null = null;

  private readonly deps: SessionRecorderDeps;
  private recorder: PieceRecorder | null = null;
  private lastRecorder: PieceRecorder | null = null;
  private latestPath: string | null = null;
  /** Counts the recordings started; the one whose piece the native core refused sends no more. */
  private recordings = 0;
  private refused = 0;
  private startedAt: number | null = null;
  /** Appends in flight, one after another so the file's pieces keep their order. */
  private appends: Promise<void> = Promise.resolve();
  /** Counts the changes of the camera and the recording, whose state is this object's own fields. */
  private readonly changes = new Store(0);

  constructor(deps: Partial<SessionRecorderDeps> = {}) {
    this.deps = {
      openCamera: () => openCamera(),
      call: bridgeCall,
      createRecorder: createPieceRecorder,
      alert: (text) => window.alert(text),
      sleep,
      now: () => Date.now(),
      ...deps,
    };
  }

  subscribe = this.changes.subscribe;

  private changed(): void {
    this.changes.set(this.changes.get() + 1);
  }

  startCamera = async (): Promise<MediaStream | null> => {
    try {
      const stream = await this.deps.openCamera();
      this.stream = stream;
      this.hasCamera = true;
      this.changed();
      return stream;
    } catch (error) {
      const message = errorText(error, "the camera did not open");
      console.error("Camera access failed:", message);
      this.deps.alert(`Camera access failed: ${message}\n\n${CAMERA_HELP}`);
      this.hasCamera = false;
      this.changed();
      return null;
    }
  };

  stopCamera = (): void => {
    stopStream(this.stream);
    this.stream = null;
    this.hasCamera = false;
    this.changed();
  };

  /** Wall-clock ms of the recording's time 0, while or after recording; null when none started. */
  recordingStartedAt = (): number | null => {
    const own = this.lastRecorder?.startedAt;
    if (typeof own === "number") return this.deps.now() - (performance.now() - own);
    return this.startedAt;
  };

  startContinuousRecording = (stream: MediaStream, sessionId: number): void => {
    if (this.recorder) return;
    this.latestPath = null;
    this.startedAt = null;
    this.failure = null;
    const recording = ++this.recordings;
    let recorder: PieceRecorder;
    try {
      recorder = this.deps.createRecorder(stream);
    } catch (error) {
      console.error("Failed to start recording:", error);
      return;
    }
    recorder.ondataavailable = (event) => {
      if (event.data.size > 0) this.append(recording, recorder, sessionId, event.data);
    };
    recorder.onerror = (event) => {
      console.error("Recording failed:", (event as { error?: unknown } | null)?.error ?? event);
      this.isContinuousRecording = false;
      this.changed();
    };
    this.recorder = recorder;
    this.lastRecorder = recorder;
    try {
      recorder.start(PIECE_INTERVAL_MS);
    } catch (error) {
      console.error("Failed to start recording:", error);
      this.recorder = null;
      return;
    }
    this.startedAt = this.deps.now();
    this.isContinuousRecording = true;
    this.changed();
  };

  private append(recording: number, recorder: PieceRecorder, sessionId: number, piece: Blob): void {
    this.appends = this.appends.then(async () => {
      if (this.refused === recording) return;
      try {
        const bytes = new Uint8Array(await piece.arrayBuffer());
        this.latestPath = await this.deps.call("append_recording_chunk", { sessionId, data: bytes });
      } catch (error) {
        console.error("Failed to write recording chunk:", error);
        this.stopAfterRefusal(recording, recorder, error);
      }
    });
  }

  /**
   * A piece the file did not take (a full disk, most often) leaves a gap no
   * later piece can bridge: WebM pieces are slices of one stream, and bytes
   * after a hole would spoil the file from there on. So the recording ends
   * with the last piece stored, which stays a playable recording for the
   * reel, and the session goes on without filming.
   */
  private stopAfterRefusal(recording: number, recorder: PieceRecorder, error: unknown): void {
    this.refused = recording;
    if (recorder.state !== "inactive") {
      try {
        recorder.stop();
      } catch {
        // Already stopping.
      }
    }
    if (recording !== this.recordings) return;
    this.failure = `Recording stopped: ${errorText(error, "a piece was not stored")}. The recording up to this point is kept.`;
    this.isContinuousRecording = false;
    this.changed();
  }

  stopContinuousRecording = async (): Promise<string | null> => {
    const recorder = this.recorder;
    if (!recorder || recorder.state === "inactive") {
      this.recorder = null;
      this.isContinuousRecording = false;
      this.changed();
      return this.latestPath;
    }
    await new Promise<void>((resolve) => {
      recorder.onstop = () => resolve();
      recorder.stop();
    });
    await this.deps.sleep(STOP_GRACE_MS);
    // The last piece normally lands within the grace; a slow bridge gets a while longer.
    await Promise.race([this.appends, this.deps.sleep(APPEND_DRAIN_LIMIT_MS)]);
    this.recorder = null;
    this.isContinuousRecording = false;
    this.changed();
    return this.latestPath;
  };

  /** The page is going away: stop recording and close the camera without waiting. */
  dispose = (): void => {
    const recorder = this.recorder;
    this.recorder = null;
    if (recorder && recorder.state !== "inactive") {
      try {
        recorder.stop();
      } catch {
        // Already stopping.
      }
    }
    this.isContinuousRecording = false;
    this.stopCamera();
  };
}
