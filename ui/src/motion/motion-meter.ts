// Turns a stream of small grey images, each with its time in the session,
// into one motion value per second: the mean moved share of the images
// compared within that second. Live sessions and imports both feed it, at
// whatever rate their frames come.

import { motionBetween, zoneMask, type ZoneRect } from "./motion-measure";

export interface MotionSeconds {
  /** Moved share of the whole picture, one per second from the session's start. */
  whole: number[];
  /** Moved share of the door zone, one per second; null without a zone. */
  zone: number[] | null;
}

export class MotionMeter {
  private previous: Uint8Array | null = null;
  private readonly mask: Uint8Array | null;
  private readonly sums: { whole: number[]; zone: number[]; count: number[] } = { whole: [], zone: [], count: [] };

  constructor(zone: ZoneRect | null = null) {
    this.mask = zoneMask(zone);
  }

  /**
   * One image at `offsetMs` from the session's start. The meter keeps it
   * (not a copy) until the next: hand it a fresh array each time.
   */
  add(grey: Uint8Array, offsetMs: number): void {
    const previous = this.previous;
    this.previous = grey;
    if (!previous || !(offsetMs >= 0)) return;
    const second = Math.floor(offsetMs / 1000);
    const shares = motionBetween(previous, grey, this.mask);
    const { whole, zone, count } = this.sums;
    while (count.length <= second) {
      whole.push(0);
      zone.push(0);
      count.push(0);
    }
    whole[second] += shares.whole;
    zone[second] += shares.zone;
    count[second] += 1;
  }

  /** The per-second values so far; a second without a compared image counts 0. */
  seconds(): MotionSeconds {
    const { whole, zone, count } = this.sums;
    const mean = (values: number[]) => values.map((v, i) => (count[i] > 0 ? v / count[i] : 0));
    return { whole: mean(whole), zone: this.mask ? mean(zone) : null };
  }
}
