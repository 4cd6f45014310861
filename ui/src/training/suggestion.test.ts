import { describe, expect, it } from "vitest";
import { currentLevel, roundPlan, suggestNext, variationOf, type PastSession } from "./suggestion";

let nextId = 1;
const calm = (planned: number): PastSession => ({ id: nextId++, plannedSeconds: planned, outcome: { kind: "below", by: "detector" }, calmSeconds: planned });
const over = (planned: number, at: number): PastSession => ({ id: nextId++, plannedSeconds: planned, outcome: { kind: "over", atSeconds: at, by: "detector" }, calmSeconds: at });
const free = (calmFor: number): PastSession => ({ id: nextId++, plannedSeconds: null, outcome: { kind: "no plan" }, calmSeconds: calmFor });

const onGrid = (s: number) => s % (s >= 600 ? 60 : s >= 60 ? 15 : 5) === 0;
const VARIATIONS = [0, 0.37, 0.5, 0.999];

describe("the first suggestion", () => {
  it.each<[string, PastSession[], number]>([
    ["no history at all: 1 min", [], 60],
    ["unplanned sessions: 0.8 × the median calm length, rounded to 15 s", [free(100), free(300), free(200)], 165],
    ["an even count's median is the mean of the middle two", [free(100), free(200)], 120],
    ["at least 30 s", [free(20), free(30)], 30],
    ["never more than 8 h", [free(40_000)], 28_800],
    ["from 10 min, whole minutes", [free(1000)], 780],
  ])("%s", (_name, history, seconds) => {
    expect(suggestNext(history).seconds).toBe(seconds);
  });

  it("sessions without a plan stop counting once one has a plan", () => {
    expect(suggestNext([free(3000), over(120, 100)]).seconds).toBe(75);
  });
});

describe("after a session over threshold at t", () => {
  it.each<[string, PastSession[], number]>([
    ["0.8 × t, rounded down to 15 s", [over(300, 190)], 150],
    ["0.8 × t exactly on the grid", [over(600, 300)], 240],
    ["rounded down to 5 s below a minute", [over(120, 68)], 50],
    ["at least 30 s", [over(60, 30)], 30],
    ["capped at 1.2 × the longest calm absence, though stress came late", [calm(300), over(600, 1200)], 360],
    ["the owner's time counts as the detector's does", [{ ...over(600, 500), outcome: { kind: "over", atSeconds: 100, by: "owner" } }], 75],
  ])("%s", (_name, history, seconds) => {
    for (const v of VARIATIONS) expect(suggestNext(history, v)).toEqual({ seconds, reason: "step back" });
  });

  it("the level starts again from the calm sessions since the failure", () => {
    const history = [calm(600), over(720, 400), calm(315)];
    expect(currentLevel(history)).toBe(315);
    for (const v of VARIATIONS) {
      const { seconds } = suggestNext(history, v);
      expect(seconds).toBeGreaterThanOrEqual(315);
      expect(seconds).toBeLessThanOrEqual(378);
    }
  });
});

describe("after a session below threshold at P", () => {
  it.each([30, 45, 60, 100, 250, 600, 1000, 7200])("between P and 1.2 × P, rounded, for P = %d s", (p) => {
    const seen = new Set<number>();
    for (const v of VARIATIONS) {
      const { seconds, reason } = suggestNext([calm(p)], v);
      expect(reason).toBe("step up");
      expect(seconds).toBeGreaterThanOrEqual(p);
      expect(seconds).toBeLessThanOrEqual(1.2 * p);
      expect(onGrid(seconds)).toBe(true);
      seen.add(seconds);
    }
    // Where the range holds more than one rounded length, the variation reaches more than one.
    if (p >= 100) expect(seen.size).toBeGreaterThan(1);
  });

  it.each<[string, PastSession[], number]>([
    ["never more than 8 h", [calm(28_800)], 28_800],
    ["no rounded length fits in [P, 1.2 × P] and P is the longest calm one: the cap wins", [calm(61)], 60],
    ["no rounded length fits, an earlier calm absence allows more: the step above P", [calm(120), over(120, 80), calm(61)], 75],
  ])("%s", (_name, history, seconds) => {
    for (const v of VARIATIONS) expect(suggestNext(history, v).seconds).toBe(seconds);
  });
});

describe("a run of calm sessions, each planned as suggested", () => {
  function run(start: number, sessions: number) {
    const history: PastSession[] = [calm(start)];
    const steps: Array<{ seconds: number; reason: string; level: number }> = [];
    for (let i = 0; i < sessions; i++) {
      const level = currentLevel(history)!;
      const suggestion = suggestNext(history);
      steps.push({ ...suggestion, level });
      history.push(calm(suggestion.seconds));
    }
    return steps;
  }

  it("every third suggestion is an easy one at 50–70 % of the level, and the level then goes on", () => {
    const steps = run(120, 12);
    expect(steps.map((s) => s.reason)).toEqual(Array.from({ length: 12 }, (_, i) => ((i + 1) % 3 === 0 ? "easy" : "step up")));
    steps.forEach((s, i) => {
      expect(onGrid(s.seconds)).toBe(true);
      if (s.reason === "easy") {
        expect(s.seconds).toBeGreaterThanOrEqual(0.5 * s.level);
        expect(s.seconds).toBeLessThanOrEqual(0.7 * s.level);
      } else {
        // After an easy session the step is from the level, not from the easy length.
        expect(s.seconds).toBeGreaterThanOrEqual(s.level);
        expect(s.seconds).toBeLessThanOrEqual(1.2 * s.level);
      }
      if (i > 0) expect(s.seconds <= 1.2 * Math.max(...steps.slice(0, i).map((p) => p.seconds), 120)).toBe(true);
    });
  });

  it("the easy lengths vary", () => {
    const fractions = run(600, 15)
      .filter((s) => s.reason === "easy")
      .map((s) => s.seconds / s.level);
    expect(new Set(fractions.map((f) => f.toFixed(2))).size).toBeGreaterThan(1);
  });

  it("a failure ends the run: the rhythm counts again from the next calm session", () => {
    const history = [calm(100), calm(120), over(140, 130), calm(100), calm(115)];
    expect(suggestNext(history).reason).toBe("step up");
    expect(suggestNext([...history, calm(130)]).reason).toBe("easy");
  });
});

describe("rounding", () => {
  it.each([
    [52, 50],
    [53, 55],
    [67, 60],
    [68, 75],
    [599, 600],
    [629, 600],
    [631, 660],
  ])("%d s rounds to %d s", (s, r) => {
    expect(roundPlan(s)).toBe(r);
  });

  it("the variation is the history's own: the same history gives the same suggestion", () => {
    const a = [calm(300), calm(330)].map((s, i) => ({ ...s, id: 40 + i }));
    const b = [calm(300), calm(330)].map((s, i) => ({ ...s, id: 40 + i }));
    expect(variationOf(a)).toBe(variationOf(b));
    expect(variationOf(a)).not.toBe(variationOf([a[0], { ...a[1], id: 99 }]));
  });
});
