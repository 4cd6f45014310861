import { describe, expect, it } from "vitest";
import { calculateGrade, gradeColor, letterForScore } from "./grading";
import { verdictFor } from "./verdicts";

describe("calculateGrade", () => {
  it.each([
    // name, rate, quiet ratio, time to first, expected
    ["a silent session tops out at A", 0, 1, null, { score: 85, letter: "A", rateScore: 40, quietScore: 30, firstBarkScore: 15 }],
    ["A+ needs a late first vocalization", 0.02, 0.999, 700, { score: 95, letter: "A+", rateScore: 35, firstBarkScore: 30 }],
    ["a rate of exactly 0.3", 0.3, 0.5, 10, { rateScore: 35 }],
    ["a rate of 0.31", 0.31, 0.5, 10, { rateScore: 30 }],
    ["a rate of exactly 5", 5, 0.5, 10, { rateScore: 5 }],
    ["a rate above 5", 5.01, 0.5, 10, { rateScore: 0 }],
    ["first vocalization at exactly 600 s", 1, 0.5, 600, { firstBarkScore: 30 }],
    ["first vocalization at 599.9 s", 1, 0.5, 599.9, { firstBarkScore: 25 }],
    ["first vocalization at 29.9 s", 1, 0.5, 29.9, { firstBarkScore: 5 }],
    ["quiet points round halves up", 1, 0.85, 60, { quietScore: 26 }],
    ["the lowest score", 6, 0.01, 3, { score: 5, letter: "F", rateScore: 0, quietScore: 0, firstBarkScore: 5 }],
  ] as const)("%s", (_name, rate, quiet, first, expected) => {
    expect(calculateGrade(rate, quiet, first)).toMatchObject(expected);
  });
});

describe("letterForScore", () => {
  // Each floor and the score just under it.
  it.each([
    [100, "A+"], [93, "A+"], [92, "A"], [85, "A"], [84, "A-"], [80, "A-"], [79, "B+"], [75, "B+"],
    [74, "B"], [70, "B"], [69, "B-"], [65, "B-"], [64, "C+"], [58, "C+"], [57, "C"], [50, "C"],
    [49, "C-"], [43, "C-"], [42, "D+"], [37, "D+"], [36, "D"], [30, "D"], [29, "D-"], [23, "D-"],
    [22, "F"], [5, "F"],
  ])("%d is %s", (score, letter) => {
    expect(letterForScore(score)).toBe(letter);
  });
});

describe("grade colour and verdict", () => {
  it.each([
    ["A+", "#16a34a", "Outstanding! Almost perfect silence."],
    ["A", "#16a34a", "Excellent session — real progress!"],
    ["B-", "#3d8b5f", "Above average — positive trend."],
    ["C+", "#d97706", "Decent — room to grow."],
    ["D-", "#ea580c", "Rough session — don't give up."],
    ["F", "#dc2626", "A challenging day — keep going!"],
    ["E", "#dc2626", "Keep training!"],
    ["", "#dc2626", "Keep training!"],
  ])("%s", (letter, colour, verdict) => {
    expect(gradeColor(letter)).toBe(colour);
    expect(verdictFor(letter)).toBe(verdict);
  });

  it("gives every letter a grade can have its own verdict", () => {
    const letters = new Set(Array.from({ length: 96 }, (_, i) => letterForScore(i + 5)));
    expect(letters.size).toBe(13);
    for (const letter of letters) expect(verdictFor(letter)).not.toBe("Keep training!");
  });
});
