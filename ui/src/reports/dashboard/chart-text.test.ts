import { describe, expect, it } from "vitest";
import type { ChartPoint } from "./chart-series";
import { progressChartText } from "./chart-text";

const point = (label: string, perMinute: number, timeToFirst: number | null): ChartPoint => ({
  date: label,
  label,
  perMinute,
  timeToFirst,
  quietStreak: 600,
  quietRatio: 90,
  barks: 1,
  howls: 0,
  whimpers: 0,
  restlessMinutes: null,
  sessions: 1,
});

const RATE = [{ key: "perMinute", name: "Vocalizations/min", format: (v: number) => `${v}/min` }] as const;
const TTF = [{ key: "timeToFirst", name: "Time to first bark", format: (v: number) => `${v}s` }] as const;

describe("progressChartText", () => {
  it.each([
    {
      what: "first, last, lowest and highest over several points",
      points: [point("Jan 1", 2.4, 30), point("Jan 2", 3.1, null), point("Jan 3", 0.5, 400)],
      series: RATE,
      summary:
        "Rate, over 3 points: Vocalizations/min from 2.4/min on Jan 1 to 0.5/min on Jan 3, lowest 0.5/min on Jan 3, highest 3.1/min on Jan 2.",
      rows: [["Jan 1", "2.4/min"], ["Jan 2", "3.1/min"], ["Jan 3", "0.5/min"]],
    },
    {
      what: "a point without a value is left out of the sentence and says none in its row",
      points: [point("Jan 1", 1, null), point("Jan 2", 1, 90)],
      series: TTF,
      summary: "Rate, over 2 points: Time to first bark 90s on Jan 2.",
      rows: [["Jan 1", "none"], ["Jan 2", "90s"]],
    },
    {
      what: "a series with no value at all",
      points: [point("Jan 1", 1, null)],
      series: TTF,
      summary: "Rate, over 1 point: Time to first bark: none yet.",
      rows: [["Jan 1", "none"]],
    },
    { what: "no points", points: [], series: RATE, summary: "Rate: no report cards yet.", rows: [] },
  ])("$what", ({ points, series, summary, rows }) => {
    const words = progressChartText("Rate", points, series);
    expect(words.summary).toBe(summary);
    expect(words.columns).toEqual(["Date", series[0].name]);
    expect(words.rows).toEqual(rows);
  });
});
