import { describe, expect, it } from "vitest";
import { activityBins, activityPeak, activityTimeLabels, smoothBins } from "./activity";

describe("activityBins", () => {
  it.each([
    // 200 s over 200 bins: bin i is [i s, i+1 s).
    { name: "start of the first bin", offsets: [0], duration: 200, bin: 0 },
    { name: "just before a bin edge", offsets: [999.999], duration: 200, bin: 0 },
    { name: "exactly on a bin edge goes to the later bin", offsets: [1000], duration: 200, bin: 1 },
    { name: "last bin", offsets: [199_999], duration: 200, bin: 199 },
    // Bin 58 of 956.19 s starts at 277295.1 ms, where offset × 200 ÷ duration floats to 57.99…
    { name: "edge that float division puts one bin early", offsets: [(58 * 956_190) / 200], duration: 956.19, bin: 58 },
    { name: "edge of an hour-long session", offsets: [1_800_000], duration: 3600, bin: 100 },
  ])("$name", ({ offsets, duration, bin }) => {
    const counts = activityBins(offsets, duration);
    expect(counts).toHaveLength(200);
    expect(counts.indexOf(1)).toBe(bin);
    expect(counts.reduce((a, b) => a + b, 0)).toBe(1);
  });

  it.each([
    { name: "the end itself (bins are open at their end)", offsets: [200_000], duration: 200 },
    { name: "past the end", offsets: [250_000], duration: 200 },
    { name: "negative offset", offsets: [-1], duration: 200 },
    { name: "zero duration", offsets: [0, 10], duration: 0 },
  ])("counts nothing for $name", ({ offsets, duration }) => {
    expect(activityBins(offsets, duration).every((c) => c === 0)).toBe(true);
  });

  it("counts several events in one bin", () => {
    expect(activityBins([0, 10, 999], 200)[0]).toBe(3);
  });
});

describe("smoothBins", () => {
  it("spreads a single event with triangular weights, normalised by the weights used", () => {
    const counts = new Array(20).fill(0);
    counts[10] = 1;
    const s = smoothBins(counts, 3);
    // Interior bins use all seven weights: 1 + 2(0.75 + 0.5 + 0.25) = 4.
    expect(s[10]).toBeCloseTo(1 / 4);
    expect(s[11]).toBeCloseTo(0.75 / 4);
    expect(s[13]).toBeCloseTo(0.25 / 4);
    expect(s[14]).toBe(0);
    expect(s[6]).toBe(0);
  });

  it("clips the window at the ends and divides by the weights actually used", () => {
    const counts = new Array(20).fill(0);
    counts[0] = 1;
    const s = smoothBins(counts, 3);
    // Bin 0 sees bins 0..3: weights 1 + 0.75 + 0.5 + 0.25 = 2.5.
    expect(s[0]).toBeCloseTo(1 / 2.5);
    // Bin 1 sees bins 0..4: 0.75 + 1 + 0.75 + 0.5 + 0.25 = 3.25.
    expect(s[1]).toBeCloseTo(0.75 / 3.25);
  });

  it("keeps a constant signal constant (image radius 6)", () => {
    expect(smoothBins(new Array(200).fill(2), 6).every((v) => Math.abs(v - 2) < 1e-12)).toBe(true);
  });
});

describe("activityPeak", () => {
  it.each([
    { values: [0, 0, 0], peak: 0.001 },
    { values: [0.2, 0.7, 0.1], peak: 0.7 },
  ])("$values → $peak", ({ values, peak }) => expect(activityPeak(values)).toBe(peak));
});

describe("activityTimeLabels", () => {
  it.each([
    { duration: 50, max: 6, seconds: [0] },
    { duration: 59.9, max: 6, seconds: [0] },
    { duration: 60, max: 6, seconds: [0, 60] },
    { duration: 150, max: 6, seconds: [0, 75, 150] },
    { duration: 600, max: 5, seconds: [0, 150, 300, 450, 600] },
    { duration: 3600, max: 6, seconds: [0, 720, 1440, 2160, 2880, 3600] },
  ])("$duration s with at most $max labels", ({ duration, max, seconds }) => {
    expect(activityTimeLabels(duration, max).map((l) => l.seconds)).toEqual(seconds);
  });
});
