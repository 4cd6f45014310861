// YAMNet's front end, in plain code: a 16 kHz waveform padded the model's way,
// framed into 25 ms windows every 10 ms, a 512-point FFT's magnitude, the
// model's mel weights, a log, and patches of 96 frames every 48. The model
// computes the same in its graph with two dense DFT matrix products, which in
// the webview took 30–45 % of a chunk's classification; an FFT and the mel
// weights' few non-zero bins do it in a fraction of that. The constants that
// shape the result (window, mel weights, log offset) are read from the model
// itself, so the network sees the patches its own front end would make.

import FFT from "fft.js";

export const SAMPLE_RATE = 16000;
export const FRAME_LENGTH = 400;
export const FRAME_STEP = 160;
export const FFT_LENGTH = 512;
export const SPECTRUM_BINS = FFT_LENGTH / 2 + 1;
export const MEL_BANDS = 64;
export const PATCH_FRAMES = 96;
export const PATCH_STEP_FRAMES = 48;
/** The shortest waveform that makes one patch: 0.96 s of frames plus one window, less one step. */
export const MIN_PATCH_SAMPLES = (PATCH_FRAMES - 1) * FRAME_STEP + FRAME_LENGTH;
/** Samples between the starts of two patches (0.48 s). */
export const PATCH_STEP_SAMPLES = PATCH_STEP_FRAMES * FRAME_STEP;

export interface FrontEndConstants {
  /** The analysis window, FRAME_LENGTH values. */
  window: Float32Array;
  /** SPECTRUM_BINS × MEL_BANDS, row by row (bin-major), as the model stores it. */
  melWeights: Float32Array;
  /** Added to each mel value before the log. */
  logOffset: number;
}

export interface Patches {
  /** `count` × PATCH_FRAMES × MEL_BANDS values. */
  data: Float32Array;
  count: number;
}

/**
 * The length the model pads a waveform to with silence: at least one patch,
 * then whole patch steps to cover every sample.
 */
export function paddedLength(samples: number): number {
  const length = Math.max(samples, MIN_PATCH_SAMPLES);
  const steps = Math.ceil((length - MIN_PATCH_SAMPLES) / PATCH_STEP_SAMPLES);
  return MIN_PATCH_SAMPLES + steps * PATCH_STEP_SAMPLES;
}

/** For each mel band, the range of spectrum bins whose weight is not zero. */
function bandRanges(weights: Float32Array): Array<[number, number]> {
  const ranges: Array<[number, number]> = [];
  for (let band = 0; band < MEL_BANDS; band++) {
    let first = -1;
    let last = -1;
    for (let bin = 0; bin < SPECTRUM_BINS; bin++) {
      if (weights[bin * MEL_BANDS + band] !== 0) {
        if (first < 0) first = bin;
        last = bin;
      }
    }
    ranges.push(first < 0 ? [0, 0] : [first, last + 1]);
  }
  return ranges;
}

export function checkConstants(c: FrontEndConstants): void {
  if (c.window.length !== FRAME_LENGTH) throw new Error(`front end window has ${c.window.length} values, not ${FRAME_LENGTH}`);
  if (c.melWeights.length !== SPECTRUM_BINS * MEL_BANDS) {
    throw new Error(`front end mel weights have ${c.melWeights.length} values, not ${SPECTRUM_BINS * MEL_BANDS}`);
  }
  if (!Number.isFinite(c.logOffset)) throw new Error("front end log offset is not a number");
}

/** Builds the front end once per model; the returned function may be called for every chunk. */
export function createLogMelFrontEnd(constants: FrontEndConstants): (waveform: Float32Array) => Patches {
  checkConstants(constants);
  const { window, melWeights, logOffset } = constants;
  const ranges = bandRanges(melWeights);
  const fft = new FFT(FFT_LENGTH);
  // The window's samples sit in the middle of the FFT's input, as in the model.
  const lead = (FFT_LENGTH - FRAME_LENGTH) >> 1;
  const frame = new Float64Array(FFT_LENGTH);
  const spectrum = new Float64Array(2 * FFT_LENGTH);
  const magnitude = new Float64Array(SPECTRUM_BINS);

  return (waveform) => {
    const length = paddedLength(waveform.length);
    const frames = 1 + Math.floor((length - FRAME_LENGTH) / FRAME_STEP);
    const logMel = new Float32Array(frames * MEL_BANDS);
    for (let f = 0; f < frames; f++) {
      const start = f * FRAME_STEP;
      for (let i = 0; i < FRAME_LENGTH; i++) {
        const at = start + i;
        // Past the end of the waveform is the model's padding: silence.
        frame[lead + i] = at < waveform.length ? waveform[at] * window[i] : 0;
      }
      fft.realTransform(spectrum, frame);
      for (let bin = 0; bin < SPECTRUM_BINS; bin++) {
        const re = spectrum[2 * bin];
        const im = spectrum[2 * bin + 1];
        magnitude[bin] = Math.sqrt(re * re + im * im);
      }
      const row = f * MEL_BANDS;
      for (let band = 0; band < MEL_BANDS; band++) {
        const [from, to] = ranges[band];
        let sum = 0;
        for (let bin = from; bin < to; bin++) sum += magnitude[bin] * melWeights[bin * MEL_BANDS + band];
        logMel[row + band] = Math.log(sum + logOffset);
      }
    }

    const count = 1 + Math.floor((frames - PATCH_FRAMES) / PATCH_STEP_FRAMES);
    const patchSize = PATCH_FRAMES * MEL_BANDS;
    const data = new Float32Array(count * patchSize);
    for (let p = 0; p < count; p++) {
      const from = p * PATCH_STEP_FRAMES * MEL_BANDS;
      data.set(logMel.subarray(from, from + patchSize), p * patchSize);
    }
    return { data, count };
  };
}
