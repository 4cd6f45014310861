// The UI side of the phone monitor: while a session runs it hands the monitor
// server camera pictures, the live figures, detections and the microphone's
// sound, and it wraps the monitor commands the rest of the page calls. One
// publisher serves the whole page (the composition root makes it). Every push
// is fire-and-forget: a phone that misses a message is never worth a
// failure on the desktop.

import { call as bridgeCall, type BridgeCall, type CommandArgs, type MonitorWatchers } from "@/platform/commands";
import { FRAME_SHARING, type FrameSource } from "@/capture/frame-source";
import { stampJpeg } from "./frame-stamp";
import { phoneSound } from "./phone-sound";
import { everyInterval } from "@/lib/shared-interval";

/** The monitor server's port; the phone page and the QR code name it. */
export const MONITOR_PORT = 7743;
export const PUBLISH_PERIOD_MS = 200;
/** How often the core is asked how many phones watch: a phone that joins waits at most this long for pictures. */
export const WATCHERS_PERIOD_MS = 1000;
export const FRAME_MAX_WIDTH = 640;
export const FRAME_JPEG_QUALITY = 0.6;

/** The camera pictures the publisher sends, as the shared frame source hands them out. */
export type PublishSource = Pick<FrameSource, "video" | "grab">;

/** The size of a sent picture: at most 640 wide, never scaled up, the camera's shape kept; null while no picture has arrived. */
export function frameSize(videoWidth: number, videoHeight: number): { width: number; height: number } | null {
  if (!(videoWidth > 0) || !(videoHeight > 0)) return null;
  const width = Math.min(FRAME_MAX_WIDTH, videoWidth);
  return { width, height: Math.round((width * videoHeight) / videoWidth) };
}

type PushCommand = "push_video_frame" | "push_audio_chunk" | "push_monitor_stats";
type MonitorCommand =
  | PushCommand
  | "get_monitor_watchers"
  | "start_monitor_server"
  | "get_monitor_url"
  | "set_session_active"
  | "check_remote_start_request"
  | "check_remote_stop_request";

export interface PublisherDeps {
  call: BridgeCall<MonitorCommand>;
  /** The publisher's own off-screen canvas, one per start of publishing. */
  createCanvas: () => HTMLCanvasElement;
  /** JPEG bytes of what the canvas shows now, or null when the encoder yields nothing. */
  encodeJpeg: (canvas: HTMLCanvasElement, quality: number) => Promise<Uint8Array | null>;
  /** The port `startMonitorServer` asks for. */
  port: number;
  /** Wall-clock ms, the clock of the stamps a phone compares with its own. */
  now: () => number;
  /** The clock of a shared picture's `at` (performance.now()). */
  monotonicNow: () => number;
}

/** The bytes of a JPEG data URL; null for anything else (an empty canvas gives "data:,"). */
export function jpegBytesFromDataUrl(url: string): Uint8Array | null {
  const prefix = "data:image/jpeg;base64,";
  if (!url.startsWith(prefix) || url.length === prefix.length) return null;
  let binary: string;
  try {
    binary = atob(url.slice(prefix.length));
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// A data URL, not toBlob: every Blob's bytes are also held by WebKit's network
// process until the page's garbage collector drops the Blob, and at several
// pictures a second over an hour both processes grew. A string is the page's
// alone and is collected like any other.
function encodeJpeg(canvas: HTMLCanvasElement, quality: number): Promise<Uint8Array | null> {
  return Promise.resolve(jpegBytesFromDataUrl(canvas.toDataURL("image/jpeg", quality)));
}

const ignore = () => {};

function isWatchers(value: unknown): value is MonitorWatchers {
  const v = value as Partial<MonitorWatchers> | null;
  return typeof v?.pictures === "number" && typeof v.sound === "number";
}

/** Until the core has answered (or when it cannot), phones are taken to watch: a phone never waits on a guess. */
const ASSUMED_WATCHERS: MonitorWatchers = { pictures: 1, sound: 1 };

export class MonitorPublisher {
  private readonly deps: PublisherDeps;
  private publishingNow = false;
  private stopTicking: (() => void) | null = null;
  private source: PublishSource | null = null;
  // A picture costs the page a drawing, an encoding and a bridge call, and
  // a chunk of sound its conversion and a bridge call: neither is made while
  // no phone takes it. The core's counts are asked once a second: at every
  // tick, the question and its answer were two more bridge messages and
  // wake-ups of both processes five times a second for a count that
  // changes when a phone comes or goes.
  private watchers: MonitorWatchers = ASSUMED_WATCHERS;
  private askingWatchers = false;
  private ticks = 0;

  constructor(deps: Partial<PublisherDeps> = {}) {
    this.deps = {
      call: bridgeCall,
      createCanvas: () => document.createElement("canvas"),
      encodeJpeg,
      port: MONITOR_PORT,
      now: () => Date.now(),
      monotonicNow: () => performance.now(),
      ...deps,
    };
  }

  /** Frames, statistics and sound are being published. */
  get publishing(): boolean {
    return this.publishingNow;
  }

  /** Starts the monitor server with the pet's name; answers the monitor URL. */
  startMonitorServer = (petName: string): Promise<string> =>
    this.deps.call("start_monitor_server", { petName, port: this.deps.port });

  getMonitorUrl = (): Promise<string | null> => this.deps.call("get_monitor_url");

  setSessionActive = (active: boolean): Promise<unknown> => this.deps.call("set_session_active", { active });

  checkRemoteStartRequest = (): Promise<boolean> => this.deps.call("check_remote_start_request");

  checkRemoteStopRequest = (): Promise<boolean> => this.deps.call("check_remote_stop_request");

  /**
   * Every 200 ms: the figures of `statistics`, and a picture of `source`
   * (when there is one, it has a picture, and a phone reads the picture
   * stream). A second start while publishing changes nothing.
   */
  startPublishing = (source: PublishSource | null, statistics: () => object): void => {
    if (this.publishingNow) return;
    this.publishingNow = true;
    this.source = source;
    this.watchers = ASSUMED_WATCHERS;
    this.askWatchers();
    const canvas = this.deps.createCanvas();
    const context = canvas.getContext("2d", { alpha: false });
    this.ticks = 0;
    const ticksPerQuestion = Math.max(1, Math.round(WATCHERS_PERIOD_MS / PUBLISH_PERIOD_MS));
    // The camera users' common tick: the picture sent is the one the recorder drew in the same task.
    this.stopTicking = everyInterval(PUBLISH_PERIOD_MS, () => {
      try {
        if (this.watchers.pictures > 0) this.sendFrame(this.source, canvas, context);
      } catch {
        // A picture that cannot be drawn is skipped; the figures still go.
      }
      this.push("push_monitor_stats", () => ({ statsJson: JSON.stringify(statistics()) }));
      if (++this.ticks % ticksPerQuestion === 0) this.askWatchers();
    });
  };

  /**
   * The camera whose pictures go out from the next tick, or null for none:
   * a session's figures are published from its start, its camera's pictures
   * only once (and while) the camera shows video. Ignored while not publishing.
   */
  showPictures = (source: PublishSource | null): void => {
    if (this.publishingNow) this.source = source;
  };

  /** Stops the timer. A picture still being encoded is sent when it is done. */
  stopPublishing = (): void => {
    this.publishingNow = false;
    this.source = null;
    this.stopTicking?.();
    this.stopTicking = null;
  };

  /** A detection for the phones' log; sent whether or not pictures are published. */
  publishEvent = (event: object): void => {
    this.push("push_monitor_stats", () => ({ statsJson: JSON.stringify({ event }) }));
  };

  /**
   * The distress episode going on, for the phone's banner ("Rex is
   * vocalizing", or "Rex may be in distress" when no vocalization started
   * it), or null once it ended; sent at once, whether or not pictures are
   * published, so a session without a camera raises it too.
   */
  publishEpisode = (episode: { index: number; dog: string; vocalizing: boolean } | null): void => {
    this.push("push_monitor_stats", () => ({ statsJson: JSON.stringify({ episode }) }));
  };

  /**
   * The planned absence, for the phone's "Come back in m:ss" and its "Time to
   * go back" banner, or null without one; sent at once, whether or not
   * pictures are published.
   */
  publishPractice = (practice: { sessionId: number; dog: string; remainingSeconds: number; due: boolean } | null): void => {
    this.push("push_monitor_stats", () => ({ statsJson: JSON.stringify({ practice }) }));
  };

  /** Whether the session is listening (null) or why not; sent at once, whether or not pictures are published. */
  publishListening = (notListening: string | null): void => {
    this.push("push_monitor_stats", () => ({ statsJson: JSON.stringify({ notListening }) }));
  };

  /**
   * One chunk of the microphone's sound, while publishing and some phone
   * reads the socket: its samples as 32-bit floats (`phoneSound`), nothing
   * around them, so every phone plays them as they come. When `endedAt` (the
   * wall-clock ms its last sample was captured) is known, a text just before
   * the chunk says so, and when the page sent it on, for phones that measure
   * how far behind they play and where the time went.
   */
  forwardAudioChunk = (samples: Float32Array, endedAt?: number): void => {
    if (!this.publishingNow || this.watchers.sound === 0) return;
    let bytes: Uint8Array;
    try {
      bytes = phoneSound(samples);
    } catch {
      return;
    }
    if (endedAt !== undefined && Number.isFinite(endedAt)) {
      this.push("push_monitor_stats", () => ({
        statsJson: JSON.stringify({ sound: { endedAt: Math.round(endedAt), sentAt: Math.round(this.deps.now()), samples: samples.length } }),
      }));
    }
    this.push("push_audio_chunk", () => ({ data: bytes }));
  };

  private askWatchers(): void {
    // A slow answer never lets questions pile up behind it.
    if (this.askingWatchers) return;
    this.askingWatchers = true;
    let asked: Promise<MonitorWatchers>;
    try {
      asked = this.deps.call("get_monitor_watchers");
    } catch {
      this.askingWatchers = false;
      return;
    }
    asked.then(
      (answer) => {
        this.askingWatchers = false;
        if (this.publishingNow && isWatchers(answer)) this.watchers = answer;
      },
      () => {
        this.askingWatchers = false;
      },
    );
  }

  private sendFrame(source: PublishSource | null, canvas: HTMLCanvasElement, context: CanvasRenderingContext2D | null): void {
    const video = source?.video;
    if (!source || !video || !context) return;
    const size = frameSize(video.videoWidth, video.videoHeight);
    if (!size) return;
    const picture = source.grab(FRAME_SHARING.windowMs);
    if (!picture) return;
    // The shared picture may have been drawn by another user a moment ago: its age counts.
    const capturedAt = this.deps.now() - (this.deps.monotonicNow() - picture.at);
    let frame = picture.canvas;
    // The shared picture goes out as it is when it already has the size; a larger one is scaled down.
    if (frame.width !== size.width || frame.height !== size.height) {
      if (canvas.width !== size.width || canvas.height !== size.height) Object.assign(canvas, size);
      context.drawImage(frame, 0, 0, size.width, size.height);
      frame = canvas;
    }
    this.deps.encodeJpeg(frame, FRAME_JPEG_QUALITY).then(
      (bytes) => {
        if (bytes && bytes.length > 0) this.push("push_video_frame", () => ({ data: stampJpeg(bytes, capturedAt) }));
      },
      ignore,
    );
  }

  private push<C extends PushCommand>(cmd: C, args: () => CommandArgs<C>): void {
    try {
      this.deps.call(cmd, args()).catch(ignore);
    } catch {
      // Fire-and-forget, even when building the message fails.
    }
  }
}
