import { describe, expect, it } from "vitest";
import {
  checkConstants,
  createLogMelFrontEnd,
  FFT_LENGTH,
  FRAME_LENGTH,
  FRAME_STEP,
  MEL_BANDS,
  paddedLength,
  PATCH_FRAMES,
  PATCH_STEP_FRAMES,
  SPECTRUM_BINS,
} from "./log-mel";

describe("padding", () => {
  it.each([
    { samples: 0, padded: 15600, why: "nothing still makes one patch" },
    { samples: 15600, padded: 15600, why: "exactly one patch" },
    { samples: 15601, padded: 23280, why: "one sample more needs a second patch" },
    { samples: 16000, padded: 23280, why: "a one-second chunk makes two patches" },
    { samples: 23280, padded: 23280, why: "exactly two patches" },
    { samples: 23281, padded: 30960, why: "a third" },
  ])("$samples samples → $padded ($why)", ({ samples, padded }) => {
    expect(paddedLength(samples)).toBe(padded);
  });
});

/** |X_k| of a frame placed in the middle of a zero FFT input, by the textbook sum. */
function naiveMagnitude(frame: number[], k: number): number {
  const lead = (FFT_LENGTH - FRAME_LENGTH) / 2;
  let re = 0;
  let im = 0;
  for (let i = 0; i < frame.length; i++) {
    const angle = (-2 * Math.PI * k * (lead + i)) / FFT_LENGTH;
    re += frame[i] * Math.cos(angle);
    im += frame[i] * Math.sin(angle);
  }
  return Math.hypot(re, im);
}

describe("log-mel patches", () => {
  // Band b takes spectrum bin 3b + 1 alone, so each value can be checked
  // against a direct DFT of the frame it came from.
  const melWeights = new Float32Array(SPECTRUM_BINS * MEL_BANDS);
  for (let band = 0; band < MEL_BANDS; band++) melWeights[(3 * band + 1) * MEL_BANDS + band] = 1;
  const window = new Float32Array(FRAME_LENGTH).map((_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / FRAME_LENGTH));
  const logOffset = 0.001;
  const frontEnd = createLogMelFrontEnd({ window, melWeights, logOffset });
  const waveform = new Float32Array(16000).map((_, i) => Math.sin(i * 0.21) * 0.4 + Math.cos(i * 0.013) * 0.2);

  function expected(frameIndex: number, band: number): number {
    const frame: number[] = [];
    for (let i = 0; i < FRAME_LENGTH; i++) {
      const at = frameIndex * FRAME_STEP + i;
      frame.push((at < waveform.length ? waveform[at] : 0) * window[i]);
    }
    return Math.log(naiveMagnitude(frame, 3 * band + 1) + logOffset);
  }

  const { data, count } = frontEnd(waveform);
  const at = (patch: number, frame: number, band: number) => data[(patch * PATCH_FRAMES + frame) * MEL_BANDS + band];

  it("a one-second chunk makes two patches of 96 frames by 64 bands", () => {
    expect(count).toBe(2);
    expect(data.length).toBe(2 * PATCH_FRAMES * MEL_BANDS);
  });

  it.each([
    { patch: 0, frame: 0, band: 0, covers: "the first frame" },
    { patch: 0, frame: 50, band: 20, covers: "a frame inside the first patch" },
    { patch: 1, frame: 0, band: 5, covers: "the second patch's first frame, 48 frames in" },
    { patch: 1, frame: 95, band: 63, covers: "the last frame, all padding silence" },
    { patch: 1, frame: 50, band: 40, covers: "a frame reaching past the waveform's end" },
  ])("$covers matches a direct DFT", ({ patch, frame, band }) => {
    const frameIndex = patch * PATCH_STEP_FRAMES + frame;
    expect(at(patch, frame, band)).toBeCloseTo(expected(frameIndex, band), 4);
  });

  it("frames after the waveform's end are the log of the offset alone", () => {
    // Frame 143 starts at 22880, past the 16000 samples.
    expect(at(1, 95, 10)).toBeCloseTo(Math.log(logOffset), 5);
  });

  it.each([
    { change: { window: new Float32Array(399) }, error: "front end window has 399 values, not 400" },
    { change: { melWeights: new Float32Array(10) }, error: "front end mel weights have 10 values, not 16448" },
    { change: { logOffset: Number.NaN }, error: "front end log offset is not a number" },
  ])("refuses constants that do not fit: $error", ({ change, error }) => {
    expect(() => checkConstants({ window, melWeights, logOffset, ...change })).toThrow(error);
  });
});
