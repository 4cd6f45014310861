import { describe, expect, it } from "vitest";
import {
  dogClassMaxima,
  prepareWaveform,
  resampleTo16k,
  resultFromRawScores,
  round3,
  scoresJson,
  selectScoresOutput,
  silenceResult,
  type RawDogScores,
} from "./vocalization";

const ramp = (n: number) => Float32Array.from({ length: n }, (_, i) => i / n);

describe("resampling to 16 kHz", () => {
  it.each([
    { rate: 48000, length: 48000, expected: 16000 },
    { rate: 44100, length: 44100, expected: 16000 },
    { rate: 22050, length: 22050, expected: 16000 },
    { rate: 8000, length: 8000, expected: 16000 },
    { rate: 48000, length: 4801, expected: 1600 }, // round(1600.33)
    { rate: 48000, length: 0, expected: 0 },
  ])("$length samples at $rate Hz give $expected samples", ({ rate, length, expected }) => {
    expect(resampleTo16k(ramp(length), rate)).toHaveLength(expected);
  });

  it.each([16000, 16000.5, 15999.2])("input at %s Hz is used unchanged", (rate) => {
    const input = ramp(1234);
    expect(resampleTo16k(input, rate)).toBe(input);
  });

  it("interpolates linearly between neighbours and clamps at the end", () => {
    // 24 kHz → q = 1.5: t=1 reads x=1.5 (halfway between 10 and 20), the last
    // output reads past the end and takes the last sample.
    const input = Float32Array.from([0, 10, 20, 30]);
    expect(Array.from(resampleTo16k(input, 24000))).toEqual([0, 15, 30]);
    // 32 kHz → q = 2: plain decimation.
    expect(Array.from(resampleTo16k(Float32Array.from([1, 2, 3, 4, 5, 6]), 32000))).toEqual([1, 3, 5]);
  });

  it("leaves the caller's samples unchanged", () => {
    const input = ramp(4410);
    const copy = input.slice();
    resampleTo16k(input, 44100);
    prepareWaveform(input, 44100);
    expect(input).toEqual(copy);
  });

  it.each([0, -16000, Number.NaN, Number.POSITIVE_INFINITY])("refuses a sample rate of %s", (rate) => {
    expect(() => resampleTo16k(ramp(10), rate)).toThrow(`Invalid sample rate: ${rate}`);
  });
});

describe("model input", () => {
  it.each([
    { length: 1599, rate: 16000, expected: null },
    { length: 1600, rate: 16000, expected: 16000 },
    { length: 4799, rate: 48000, expected: 16000 }, // round(1599.67) = 1600 after resampling
    { length: 4797, rate: 48000, expected: null }, // 1599 after resampling
    { length: 16000, rate: 16000, expected: 16000 },
    { length: 24000, rate: 16000, expected: 24000 }, // longer input is not cut
  ])("$length samples at $rate Hz → $expected", ({ length, rate, expected }) => {
    const waveform = prepareWaveform(ramp(length), rate);
    expect(waveform === null ? null : waveform.length).toBe(expected);
  });

  it("pads short input with zeros at the end", () => {
    const waveform = prepareWaveform(new Float32Array(1600).fill(0.5), 16000)!;
    expect(waveform[1599]).toBe(0.5);
    expect(waveform[1600]).toBe(0);
    expect(waveform[15999]).toBe(0);
  });
});

const r = (entries: Record<number, number>): RawDogScores => ({ 69: 0, 70: 0, 71: 0, 72: 0, 73: 0, 74: 0, 75: 0, ...entries });

describe("folding, weighting and the winner", () => {
  it.each([
    {
      name: "weighted howl 0.42 beats bark 0.35",
      raw: r({ 70: 0.2, 73: 0.35, 72: 0.3 }),
      threshold: 0.3,
      expected: {
        detected: true,
        eventType: "howl",
        confidence: 0.35,
        className: "howl",
        classScores: { bark: 0.35, howl: 0.3, whimper: 0, yip: 0, growl: 0 },
      },
    },
    {
      name: "the generic dog class alone detects, winner stays bark",
      raw: r({ 69: 0.5 }),
      threshold: 0.3,
      expected: {
        detected: true,
        eventType: "bark",
        confidence: 0.5,
        className: "bark",
        classScores: { bark: 0, howl: 0, whimper: 0, yip: 0, growl: 0 },
      },
    },
    {
      name: "a peak equal to the threshold detects",
      raw: r({ 74: 0.3 }),
      threshold: 0.3,
      expected: { detected: true, eventType: "growl", confidence: 0.3 },
    },
    {
      name: "just below the threshold does not detect but keeps winner and scores",
      raw: r({ 71: 0.2999 }),
      threshold: 0.3,
      expected: {
        detected: false,
        eventType: "yip",
        confidence: 0.3,
        className: "yip",
        classScores: { bark: 0, howl: 0, whimper: 0, yip: 0.3, growl: 0 },
      },
    },
    {
      name: "bark 0.375 ties whimper 0.25 (weighted 0.375) and keeps it",
      raw: r({ 70: 0.375, 75: 0.25 }),
      threshold: 0.3,
      expected: { eventType: "bark", confidence: 0.375 },
    },
    {
      name: "whimper 0.28 weights to just over 0.42 and beats howl 0.3",
      raw: r({ 72: 0.3, 75: 0.28 }),
      threshold: 0.3,
      expected: { eventType: "whimper", detected: true, confidence: 0.3 },
    },
    {
      name: "all zeros: bark, not detected",
      raw: r({}),
      threshold: 0.3,
      expected: { detected: false, eventType: "bark", confidence: 0 },
    },
    {
      name: "bow-wow feeds bark",
      raw: r({ 70: 0.1, 73: 0.6 }),
      threshold: 0.7,
      expected: { detected: false, eventType: "bark", confidence: 0.6, classScores: { bark: 0.6, howl: 0, whimper: 0, yip: 0, growl: 0 } },
    },
    {
      name: "scores round to 3 decimals, halves up",
      raw: r({ 70: 0.1235, 72: 0.0004, 74: 0.9999 }),
      threshold: 0.3,
      expected: { eventType: "growl", confidence: 1, classScores: { bark: 0.124, howl: 0, whimper: 0, yip: 0, growl: 1 } },
    },
  ])("$name", ({ raw, threshold, expected }) => {
    expect(resultFromRawScores(raw, threshold)).toMatchObject(expected);
  });

  it("the threshold defaults to 0.3", () => {
    expect(resultFromRawScores(r({ 70: 0.3 })).detected).toBe(true);
    expect(resultFromRawScores(r({ 70: 0.29 })).detected).toBe(false);
  });

  it.each([
    [0.0005, 0.001],
    [0.1235, 0.124],
    [0.35, 0.35],
    [0.42, 0.42],
    [0.99951, 1],
  ])("round3(%s) = %s", (x, expected) => {
    expect(round3(x)).toBe(expected);
  });
});

describe("scores JSON", () => {
  it("is compact, in the fixed key order, with the shortest numbers", () => {
    const { classScores } = resultFromRawScores(r({ 70: 0.2, 73: 0.35, 72: 0.3 }), 0.3);
    expect(scoresJson(classScores)).toBe('{"bark":0.35,"howl":0.3,"whimper":0,"yip":0,"growl":0}');
  });

  it("keeps the fixed order whatever order the object was built in", () => {
    expect(scoresJson({ growl: 0.03, yip: 0.1, whimper: 0.25, howl: 0, bark: 0.5 })).toBe(
      '{"bark":0.5,"howl":0,"whimper":0.25,"yip":0.1,"growl":0.03}',
    );
  });

  it("the silence result is all zeros", () => {
    expect(silenceResult()).toEqual({
      detected: false,
      eventType: "bark",
      confidence: 0,
      className: "silence",
      classScores: { bark: 0, howl: 0, whimper: 0, yip: 0, growl: 0 },
    });
    expect(scoresJson(silenceResult().classScores)).toBe('{"bark":0,"howl":0,"whimper":0,"yip":0,"growl":0}');
  });
});

describe("reading the scores output", () => {
  class FakeTensor {
    constructor(readonly name: string) {}
  }
  const isTensor = (v: unknown): v is FakeTensor => v instanceof FakeTensor;
  const scores = new FakeTensor("scores");
  const other = new FakeTensor("other");

  it.each([
    { name: "a single tensor", output: scores },
    { name: "a list: its first element", output: [scores, other] },
    { name: "a map: the entry named like scores", output: { embeddings: other, "Identity:0 scores": scores } },
    { name: "a map: the entry named like output_0", output: { output_1: other, output_0: scores } },
    { name: "a map without such a name: the first entry", output: { first: scores, second: other } },
  ])("$name", ({ output }) => {
    expect(selectScoresOutput(output, isTensor)).toBe(scores);
  });

  it.each([
    { name: "nothing", output: undefined },
    { name: "a number", output: 3 },
    { name: "an empty list", output: [] },
    { name: "an empty map", output: {} },
    { name: "a list of non-tensors", output: [[1, 2]] },
  ])("fails on $name", ({ output }) => {
    expect(() => selectScoresOutput(output, isTensor)).toThrow("Unexpected YAMNet output format");
  });
});

describe("per-class maxima over frames", () => {
  function frames(count: number, classes: number, set: Array<[frame: number, cls: number, value: number]>) {
    const values = new Float32Array(count * classes);
    for (const [frame, cls, value] of set) values[frame * classes + cls] = value;
    return values;
  }

  it("takes each dog class's largest score over all frames", () => {
    const values = frames(3, 521, [
      [0, 70, 0.25],
      [2, 70, 0.5],
      [1, 75, 0.75],
      [0, 68, 0.99], // not a dog class
      [2, 76, 0.99],
    ]);
    expect(dogClassMaxima(values, [3, 521])).toEqual(r({ 70: 0.5, 75: 0.75 }));
  });

  it("reads the class count from the last dimension", () => {
    const values = frames(2, 100, [[1, 72, 0.5]]);
    expect(dogClassMaxima(values, [2, 100])).toEqual(r({ 72: 0.5 }));
  });

  it("assumes 521 classes for a flat output", () => {
    const values = frames(2, 521, [[1, 74, 0.5]]);
    expect(dogClassMaxima(values, [1042])).toEqual(r({ 74: 0.5 }));
  });

  it("gives zeros for no frames", () => {
    expect(dogClassMaxima(new Float32Array(0), [0, 521])).toEqual(r({}));
  });
});
