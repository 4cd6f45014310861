// The live session's motion from its camera, kept for the page's life like
// the remote session: measured while a running session's camera is on,
// stored every half minute (so a process killed mid-session keeps most of
// it) and once more when the camera closes, with the restless periods.
// Framework-free; the composition root attaches it.

import { acquireFrameSource, type FrameSource } from "@/capture/frame-source";
import { saveSessionMotion, type MotionFacts } from "@/data";
import { LiveMotion } from "@/motion/live-motion";
import { motionFacts } from "@/motion/motion-series";
import { readDoorZone } from "@/motion/door-zone";
import { RestlessOnsets } from "@/motion/restless-onsets";
import type { ZoneRect } from "@/motion/motion-measure";
import type { SessionController } from "./session-controller";

export const MOTION_SAVE_MS = 30_000;
/** How often the seconds measured so far are looked at for a restless period's start. */
export const RESTLESS_CHECK_MS = 1000;

/** The part of the live measure the follower drives. */
export type MotionMeasure = Pick<LiveMotion, "start" | "stop" | "seconds">;

export interface SessionMotionDeps {
  acquireFrames: (stream: MediaStream) => FrameSource;
  measure: (frames: FrameSource, startTime: number, zone: ZoneRect | null) => MotionMeasure;
  doorZone: () => ZoneRect | null;
  save: (sessionId: number, facts: MotionFacts) => Promise<void>;
  /** Told of each restless period's start (ms) as it is recognized, for the episode rule. */
  restless?: (sessionId: number, startMs: number) => void;
}

interface Measuring {
  stream: MediaStream;
  sessionId: number;
  frames: FrameSource;
  motion: MotionMeasure;
  saver: ReturnType<typeof setInterval>;
  onsets: ReturnType<typeof setInterval> | null;
}

export class SessionMotion {
  private readonly deps: SessionMotionDeps;
  private measuring: Measuring | null = null;
  private unsubscribe: (() => void) | null = null;
  /** The last save under way, so a test or the finish can wait for it. */
  private saving: Promise<void> = Promise.resolve();

  constructor(
    private readonly controller: Pick<SessionController, "getState" | "subscribe">,
    deps: Partial<SessionMotionDeps> = {},
  ) {
    this.deps = {
      acquireFrames: acquireFrameSource,
      measure: (frames, startTime, zone) => new LiveMotion(frames, startTime, zone),
      doorZone: readDoorZone,
      save: saveSessionMotion,
      ...deps,
    };
  }

  attach = (): void => {
    if (this.unsubscribe) return;
    this.unsubscribe = this.controller.subscribe(this.follow);
    this.follow();
  };

  detach = (): void => {
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.end();
  };

  /** Resolves once every save asked so far is done. */
  settled = (): Promise<void> => this.saving;

  private follow = (): void => {
    const state = this.controller.getState();
    const stream = state.phase === "running" ? state.cameraStream : null;
    if (this.measuring && (this.measuring.stream !== stream || this.measuring.sessionId !== state.sessionId)) this.end();
    if (stream && state.sessionId !== null && !this.measuring) {
      const frames = this.deps.acquireFrames(stream);
      const motion = this.deps.measure(frames, state.startTime, this.deps.doorZone());
      const sessionId = state.sessionId;
      const saver = setInterval(() => this.save(sessionId, motion), MOTION_SAVE_MS);
      const restless = this.deps.restless;
      const starts = new RestlessOnsets();
      const onsets = restless
        ? setInterval(() => {
            for (const startMs of starts.update(motion.seconds().whole)) restless(sessionId, startMs);
          }, RESTLESS_CHECK_MS)
        : null;
      this.measuring = { stream, sessionId, frames, motion, saver, onsets };
      motion.start();
    }
  };

  private end(): void {
    const measuring = this.measuring;
    if (!measuring) return;
    this.measuring = null;
    clearInterval(measuring.saver);
    if (measuring.onsets !== null) clearInterval(measuring.onsets);
    measuring.motion.stop();
    measuring.frames.release();
    this.save(measuring.sessionId, measuring.motion);
  }

  private save(sessionId: number, motion: MotionMeasure): void {
    const seconds = motion.seconds();
    // A camera that never showed a picture measured nothing: no row, rather than a still session.
    if (seconds.whole.length === 0) return;
    const facts = motionFacts(seconds);
    this.saving = this.saving
      .then(() => this.deps.save(sessionId, facts))
      .catch((error: unknown) => console.error(`Could not store the motion of session ${sessionId}:`, error));
  }
}
