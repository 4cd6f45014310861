import { describe, expect, it } from "vitest";
import { litBars, meterBars, meterLevel } from "./level-meter";

describe("level meter", () => {
  it.each([
    { level: 0, lit: 0 },
    { level: 0.1, lit: 10 },
    { level: 0.15, lit: 15 },
    { level: 0.2, lit: 20 },
    { level: 0.9, lit: 20 },
    { level: 0.0125, lit: 1 }, // 1.25 bars
    { level: 0.0375, lit: 4 }, // 3.75 bars
    { level: -0.1, lit: 0 },
    { level: Number.NaN, lit: 0 },
  ])("level $level lights $lit bars", ({ level, lit }) => {
    expect(litBars(level)).toBe(lit);
    expect(meterBars(level).filter((b) => b.tone !== "off")).toHaveLength(lit);
  });

  it.each([
    { level: 0.1, tones: "cccccccccc----------" }, // 10 lit: all green
    { level: 0.15, tones: "cccccccccccwwww-----" }, // 0–10 green, 11–14 amber
    { level: 0.16, tones: "cccccccccccwwwwr----" }, // from 15 on red
    { level: 0.2, tones: "cccccccccccwwwwrrrrr" },
  ])("colours at level $level", ({ level, tones }) => {
    const code = { calm: "c", warn: "w", rec: "r", off: "-" } as const;
    expect(
      meterBars(level)
        .map((b) => code[b.tone])
        .join(""),
    ).toBe(tones);
  });

  it("bars grow from 30 % to 96.5 % of the height, counted from the left", () => {
    const heights = meterBars(0).map((b) => b.heightPercent);
    expect(heights[0]).toBe(30);
    expect(heights[10]).toBe(65);
    expect(heights[19]).toBeCloseTo(96.5, 10);
    expect(heights).toHaveLength(20);
  });

  it.each([
    { level: 0, shown: 0 },
    { level: 0.0049, shown: 0 },
    { level: 0.0051, shown: 0.01 },
    { level: 0.123, shown: 0.12 },
    { level: 0.2, shown: 0.2 },
    { level: 0.9, shown: 0.2 },
    { level: -0.1, shown: 0 },
    { level: Number.NaN, shown: 0 },
  ])("level $level is shown as $shown", ({ level, shown }) => {
    expect(meterLevel(level)).toBe(shown);
  });

  it("the shown level lights the very bars the level does", () => {
    for (let i = 0; i <= 3000; i++) {
      const level = i / 10000;
      expect(litBars(meterLevel(level))).toBe(litBars(level));
    }
  });
});
