import { describe, expect, it } from "vitest";
import { formatPlanLength, parsePlanLength, planLengthText } from "./plan-length";

describe("the planned absence as typed", () => {
  it.each<[string, number | null]>([
    ["", null],
    ["  ", null],
    ["0:30", 30],
    ["4:12", 252],
    ["10", 600],
    ["1:05:00", 3900],
    ["8:00:00", 28800],
    ["90:00", 5400],
  ])("%j reads %j s", (text, seconds) => {
    expect(parsePlanLength(text)).toEqual({ ok: true, seconds });
  });

  it.each([
    ["0:29", "A practice absence is from 30 s to 8 h (got 29 s)"],
    ["8:00:01", "A practice absence is from 30 s to 8 h (got 8 h 1 s)"],
    ["0", "A practice absence is from 30 s to 8 h (got 0 s)"],
    ["4:75", 'Write the absence as m:ss, h:mm:ss or whole minutes (got "4:75")'],
    ["1:60:00", 'Write the absence as m:ss, h:mm:ss or whole minutes (got "1:60:00")'],
    ["ten", 'Write the absence as m:ss, h:mm:ss or whole minutes (got "ten")'],
    ["-1", 'Write the absence as m:ss, h:mm:ss or whole minutes (got "-1")'],
  ])("%j is refused", (text, problem) => {
    expect(parsePlanLength(text)).toEqual({ ok: false, problem });
  });

  it.each([
    [40, "40 s", "0:40"],
    [270, "4 min 30 s", "4:30"],
    [600, "10 min", "10:00"],
    [3900, "1 h 5 min", "1:05:00"],
    [28800, "8 h", "8:00:00"],
  ])("%d s is written %j, and %j in the field, which reads back", (seconds, words, field) => {
    expect(formatPlanLength(seconds)).toBe(words);
    expect(planLengthText(seconds)).toBe(field);
    expect(parsePlanLength(field)).toEqual({ ok: true, seconds });
  });
});
