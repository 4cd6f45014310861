import { describe, expect, it } from "vitest";
import { headlineTrend, longRunChange } from "./trends";

describe("headlineTrend", () => {
  it.each([
    ["no values", [], "flat", 0],
    ["one value", [3], "flat", 0],
    ["2.0 then 1.0: recent 1.5 against early 2.0", [2, 1], "down", 25],
    ["1.0 then 2.0: recent 1.5 against early 1.0", [1, 2], "up", 50],
    ["an early mean of 0", [0, 4], "flat", 0],
    ["first three against last three of six", [4, 4, 4, 2, 2, 2], "down", 50],
    ["three values: early is the first two", [1, 3, 4], "up", 33],
    ["exactly 5 % down stays flat", [2, 2, 2, 1.9, 1.9, 1.9], "flat", 5],
    ["6 % down", [100, 100, 100, 94, 94, 94], "down", 6],
    ["exactly 5 % up stays flat", [100, 100, 100, 105, 105, 105], "flat", 5],
    ["quiet ratios as fractions", [0.5, 0.75], "up", 25],
  ] as const)("%s", (_name, values, direction, percent) => {
    expect(headlineTrend(values)).toEqual({ direction, percent });
  });
});

describe("longRunChange", () => {
  it.each([
    ["two values are too few", [2, 1], null],
    ["40, 50, 90 s: recent 60 against early 45", [40, 50, 90], (60 - 45) / 45 * 100],
    ["90, 50, 40 s: recent 60 against early 70", [90, 50, 40], (60 - 70) / 70 * 100],
    ["early mean 0 gives no trend", [0, 0, 5], null],
    ["seven values: last three against first three", [1, 1, 1, 9, 2, 2, 2], 100],
  ] as const)("%s", (_name, values, expected) => {
    const change = longRunChange(values);
    if (expected === null) expect(change).toBeNull();
    else expect(change).toBeCloseTo(expected, 5);
  });
});
