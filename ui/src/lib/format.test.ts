import { describe, expect, it } from "vitest";
import {
  compactScoresJson,
  formatBytes,
  formatCardDuration,
  formatClock,
  formatHeadlineDuration,
  formatHistoryDuration,
  formatMilestoneDuration,
  formatMinSec,
  formatOffset,
  formatReportDuration,
} from "./format";

describe("clock and m:ss", () => {
  it.each([
    [formatClock, 3725, "1:02:05"],
    [formatClock, 59, "0:59"],
    [formatClock, 3660, "1:01:00"],
    [formatClock, 36000, "10:00:00"],
    [formatMinSec, 3660, "61:00"],
    [formatMinSec, 125.9, "2:05"],
    [formatMinSec, Number.NaN, "0:00"],
    [formatMinSec, Number.POSITIVE_INFINITY, "0:00"],
    [formatOffset, 725900, "12:05"],
    [formatOffset, 61 * 60000, "61:00"],
    [formatOffset, 999, "0:00"],
  ] as const)("%o(%d) reads %s", (format, input, expected) => {
    expect(format(input)).toBe(expected);
  });
});

describe("durations of each screen", () => {
  // seconds, report, history, headline, card, milestone
  it.each([
    [null, "--", "--", "--", "0m 0s", "0s"],
    [0, "--", "--", "--", "0m 0s", "0s"],
    [45, "0m 45s", "0m", "45s", "0m 45s", "45s"],
    [59.6, "0m 59s", "0m", "59s", "0m 59s", "1m 0s"],
    [303, "5m 3s", "5m", "5m 3s", "5m 3s", "5m 3s"],
    [330, "5m 30s", "5m", "5m 30s", "5m 30s", "5m 30s"],
    [3900, "1h 5m", "1h 5m", "1h 5m", "1h 5m", "65m 0s"],
    [7325, "2h 2m", "2h 2m", "2h 2m", "2h 2m", "122m 5s"],
  ])("%s s", (seconds, report, history, headline, card, milestone) => {
    expect(formatReportDuration(seconds)).toBe(report);
    expect(formatHistoryDuration(seconds)).toBe(history);
    expect(formatHeadlineDuration(seconds)).toBe(headline);
    expect(formatCardDuration(seconds ?? 0)).toBe(card);
    expect(formatMilestoneDuration(seconds ?? 0)).toBe(milestone);
  });
});

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [5242880, "5.0 MB"],
    [3221225472, "3.00 GB"],
  ])("%d bytes read %s", (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });
});

describe("compactScoresJson", () => {
  it("writes the fixed key order, no blanks and shortest numbers", () => {
    const scores = { growl: 0, yip: 0.03, whimper: 0.1, howl: 0.3, bark: 0.35 };
    expect(compactScoresJson(scores)).toBe('{"bark":0.35,"howl":0.3,"whimper":0.1,"yip":0.03,"growl":0}');
  });
});
