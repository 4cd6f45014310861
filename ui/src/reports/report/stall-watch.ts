// WebKitGTK's player now and then stays "waiting" after play() with the file
// fully at hand (readyState 2, the clock still, no error, for good), most
// often on a loaded machine. A seek to the same point makes it fetch and
// buffer again, and playback resumes.

/** HTMLMediaElement.HAVE_FUTURE_DATA: enough data to move forward. */
const HAVE_FUTURE_DATA = 3;

/** How long a playing video may sit still, short of data, before it is nudged. */
export const STALL_NUDGE_MS = 3000;

/** The video as the watch sees it at one tick. */
export interface PlaybackSample {
  /** Milliseconds on a monotonic clock. */
  at: number;
  currentTime: number;
  paused: boolean;
  ended: boolean;
  readyState: number;
}

/**
 * Follows a playing video's clock. `observe` answers true when the video has
 * been playing without moving and without enough data for STALL_NUDGE_MS;
 * after a nudge it waits as long again before answering true once more.
 */
export class StallWatch {
  private lastTime = Number.NaN;
  private stillSince = 0;

  observe(sample: PlaybackSample): boolean {
    const moving = sample.currentTime !== this.lastTime;
    if (moving || sample.paused || sample.ended || sample.readyState >= HAVE_FUTURE_DATA) {
      this.lastTime = sample.currentTime;
      this.stillSince = sample.at;
      return false;
    }
    if (sample.at - this.stillSince < STALL_NUDGE_MS) return false;
    this.stillSince = sample.at;
    return true;
  }
}
