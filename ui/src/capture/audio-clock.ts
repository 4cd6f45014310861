// Stamps the blocks of captured sound for the recording. Sound is stamped by
// its sample count so it plays without gaps, pictures by the wall clock. The
// muxer writes in time order and holds every picture until sound with a later
// stamp arrives, so a capture clock that runs slower than the wall clock (a
// loaded machine, a device without a real output) keeps ever more pictures in
// memory and out of the file until the recording ends — and a crash loses
// them. The clock therefore follows the wall clock: when even the earliest
// arrival over a short window says the sound has fallen behind by more than
// the tolerance, it jumps forward (a short silence); when the sound runs ahead
// by more than that, that much sound is dropped. Late deliveries alone (a busy page)
// never move it, since the earliest arrival in the window is on time.

export interface AudioClockOptions {
  /** How far sound and pictures may drift apart before the clock is corrected, µs. */
  toleranceUs: number;
  /** How many blocks' arrivals are weighed before a correction: longer than the page is ever busy (about 3 s of blocks). */
  windowBlocks: number;
}

export const AUDIO_CLOCK_DEFAULTS: AudioClockOptions = { toleranceUs: 250_000, windowBlocks: 36 };

export class AudioClock {
  private startUs: number | null = null;
  private samples = 0;
  private drifts: number[] = [];
  /** Sound still to drop after the clock was found running ahead, µs. */
  private skipUs = 0;
  /** Forward jumps and dropped blocks so far, for the recorder's figures. */
  corrections = 0;

  constructor(
    private readonly sampleRate: number,
    private readonly options: AudioClockOptions = AUDIO_CLOCK_DEFAULTS,
  ) {}

  /**
   * The stamp (µs from the recording's start) of a block of `frames` samples
   * that arrived `arrivalUs` after the start, or null when the block is not to
   * be recorded (it began before the start, or the sound runs ahead).
   */
  stamp(arrivalUs: number, frames: number): number | null {
    const blockUs = (frames / this.sampleRate) * 1e6;
    // The block ended when it arrived.
    const wallStartUs = arrivalUs - blockUs;
    if (this.startUs === null) {
      if (wallStartUs < 0) return null;
      this.startUs = wallStartUs;
    }
    if (this.skipUs > 0) {
      this.skipUs -= blockUs;
      return null;
    }
    let stampUs = this.startUs + (this.samples / this.sampleRate) * 1e6;
    this.drifts.push(wallStartUs - stampUs);
    if (this.drifts.length > this.options.windowBlocks) this.drifts.shift();
    if (this.drifts.length === this.options.windowBlocks) {
      const behind = Math.min(...this.drifts);
      const ahead = -Math.max(...this.drifts);
      if (behind > this.options.toleranceUs) {
        this.startUs += behind;
        stampUs += behind;
        this.drifts = [];
        this.corrections++;
      } else if (ahead > this.options.toleranceUs) {
        this.skipUs = ahead - blockUs;
        this.drifts = [];
        this.corrections++;
        return null;
      }
    }
    this.samples += frames;
    return Math.round(stampUs);
  }
}
