// When captured sound was really heard. The worklet's messages reach the
// page late whenever the page is busy (a long classification, a garbage
// collection, a loaded machine), so "now minus one second" places a chunk
// later than its sound by however long the page was busy. The audio context
// counts frames as it renders them, which no busy page delays; its clock only
// needs an origin on the page's clock. The earliest arrival over a recent
// window gives that origin: a message is never early, and among a few dozen
// at least one arrives promptly. A window rather than all time, so the two
// clocks' slow drift (the sound device's crystal against the system's) is
// followed.

export const CAPTURE_CLOCK_WINDOW = 30;

export class CaptureClock {
  private origins: number[] = [];

  constructor(private readonly windowChunks = CAPTURE_CLOCK_WINDOW) {}

  /**
   * The page-clock ms at which the frame `endFrame` of the context (at
   * `sampleRate`) was captured, given that its message arrived at `arrivedAt`
   * (page-clock ms). Never later than the arrival.
   */
  captured(endFrame: number, sampleRate: number, arrivedAt: number): number {
    const contextMs = (endFrame / sampleRate) * 1000;
    this.origins.push(arrivedAt - contextMs);
    if (this.origins.length > this.windowChunks) this.origins.shift();
    return contextMs + Math.min(...this.origins);
  }
}
