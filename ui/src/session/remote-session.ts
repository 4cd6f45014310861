// The live session as the phone monitor sees it: the phone's start and finish
// requests, polled every 2 s, the live figures, published while a session
// runs (with a camera or without), and the camera's pictures, published
// while its camera shows video. It follows the
// page-wide session controller rather than the live screen, because a
// session outlives the screen: the phone can finish a session, and keeps
// watching it, while the owner looks at another screen.
// Framework-free; the composition root attaches it for the page's life.

import { acquireFrameSource, type FrameSource } from "@/capture/frame-source";
import { isActive, type SessionController, type SessionMonitor, type SessionState } from "./session-controller";

export const REMOTE_POLL_MS = 2000;
/** How often a running session with a camera looks for the first picture. */
export const VIDEO_CHECK_MS = 500;

/** The monitor publisher's part that the remote session drives. */
export interface RemoteMonitor extends SessionMonitor {
  startPublishing(source: Pick<FrameSource, "video" | "grab"> | null, statistics: () => object): void;
  showPictures(source: Pick<FrameSource, "video" | "grab"> | null): void;
  checkRemoteStartRequest(): Promise<boolean>;
  checkRemoteStopRequest(): Promise<boolean>;
}

export type RemoteController = Pick<SessionController, "getState" | "subscribe" | "start" | "finish" | "monitorStatistics">;

export interface RemoteSessionDeps {
  acquireFrames: (stream: MediaStream) => FrameSource;
}

/** Pictures of one session's camera, from the first check until they end. */
interface Watch {
  stream: MediaStream;
  frames: FrameSource;
  timer: ReturnType<typeof setTimeout> | ReturnType<typeof setInterval> | null;
  stopTrackWatch: () => void;
}

export class RemoteSession {
  private readonly controller: RemoteController;
  private readonly monitor: RemoteMonitor;
  private readonly deps: RemoteSessionDeps;
  private poll: ReturnType<typeof setInterval> | null = null;
  private polling = false;
  private unsubscribe: (() => void) | null = null;
  private watch: Watch | null = null;
  private publishing = false;
  /** The running session's camera whose picture ended: it is not watched again. */
  private endedStream: MediaStream | null = null;

  constructor(controller: RemoteController, monitor: RemoteMonitor, deps: Partial<RemoteSessionDeps> = {}) {
    this.controller = controller;
    this.monitor = monitor;
    this.deps = { acquireFrames: acquireFrameSource, ...deps };
  }

  /** Starts the remote poll and follows the session for publishing. */
  attach = (): void => {
    if (this.poll !== null) return;
    this.poll = setInterval(() => void this.checkRemote(), REMOTE_POLL_MS);
    this.unsubscribe = this.controller.subscribe(this.follow);
    this.follow();
  };

  detach = (): void => {
    if (this.poll !== null) clearInterval(this.poll);
    this.poll = null;
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.endWatch();
    this.endPublishing();
  };

  /** One poll: a finish request while a session is shown as running, else a start request. */
  private async checkRemote(): Promise<void> {
    // A slow answer never lets checks pile up behind it.
    if (this.polling) return;
    this.polling = true;
    try {
      if (isActive(this.controller.getState())) {
        if (await this.monitor.checkRemoteStopRequest()) void this.controller.finish();
      } else if (await this.monitor.checkRemoteStartRequest()) {
        void this.controller.start();
      }
    } catch {
      // The monitor is best effort; the next poll asks again.
    } finally {
      this.polling = false;
    }
  }

  private follow = (): void => {
    const state: SessionState = this.controller.getState();
    const running = state.phase === "running";
    // The figures go to the phones whether or not a camera films: a phone
    // watching a session without one still sees its clock and its count.
    if (running && !this.publishing) {
      this.publishing = true;
      this.monitor.startPublishing(null, this.controller.monitorStatistics);
    }
    const stream = running ? state.cameraStream : null;
    if (this.watch && this.watch.stream !== stream) this.endWatch();
    if (!running) {
      this.endPublishing();
      this.endedStream = null;
    }
    if (stream && !this.watch && stream !== this.endedStream) this.beginWatch(stream);
  };

  private endPublishing(): void {
    if (!this.publishing) return;
    this.publishing = false;
    this.monitor.stopPublishing();
  }

  /**
   * From 500 ms after the session runs, every 500 ms until the camera shows
   * video; then its pictures are published until the session stops running,
   * its camera closes or the camera's picture ends.
   */
  private beginWatch(stream: MediaStream): void {
    const track = stream.getVideoTracks()[0];
    if (!track || track.readyState === "ended") {
      this.endedStream = stream;
      return;
    }
    const frames = this.deps.acquireFrames(stream);
    const onEnded = () => {
      this.endedStream = stream;
      this.endWatch();
    };
    track.addEventListener("ended", onEnded);
    const watch: Watch = { stream, frames, timer: null, stopTrackWatch: () => track.removeEventListener("ended", onEnded) };
    this.watch = watch;
    watch.timer = setInterval(() => {
      if (this.watch !== watch || !(frames.video.videoWidth > 0)) return;
      if (watch.timer !== null) clearInterval(watch.timer);
      watch.timer = null;
      this.monitor.showPictures(frames);
    }, VIDEO_CHECK_MS);
  }

  private endWatch(): void {
    const watch = this.watch;
    if (!watch) return;
    this.watch = null;
    if (watch.timer !== null) clearInterval(watch.timer);
    watch.stopTrackWatch();
    this.monitor.showPictures(null);
    watch.frames.release();
  }
}
