import { describe, expect, it } from "vitest";
import { chartPoint, fitPoints, groupSize, maxPointsFor, showDots, type ChartPoint, type ChartRow } from "./chart-series";

const UTC = { locale: "en-US", timeZone: "UTC" };

const row = (over: Partial<ChartRow> = {}): ChartRow => ({
  started_at: "2026-12-15 10:00:00",
  vocalizations_per_minute: 1.25,
  time_to_first_seconds: 42.5,
  longest_quiet_streak_seconds: 300,
  quiet_ratio: 0.876,
  bark_count: 4,
  howl_count: 2,
  whimper_count: 1,
  ...over,
});

describe("chartPoint", () => {
  it("maps a session's statistics to the chart's fields", () => {
    expect(chartPoint(row(), UTC)).toEqual({
      date: "Dec 15",
      perMinute: 1.25,
      timeToFirst: 42.5,
      quietStreak: 300,
      quietRatio: 88,
      barks: 4,
      howls: 2,
      whimpers: 1,
      restlessMinutes: null,
      sessions: 1,
      label: "Dec 15",
    });
    expect(chartPoint(row(), UTC, 6 * 60_000 + 20_000).restlessMinutes).toBe(6.3);
  });

  it.each([
    ["a silent session keeps no time to first", row({ time_to_first_seconds: null }), "timeToFirst", null],
    ["a quiet ratio of 0.005 rounds to 1 %", row({ quiet_ratio: 0.005 }), "quietRatio", 1],
    ["the date is local: 23:30 UTC is the next day in Tokyo", row({ started_at: "2026-12-15 23:30:00" }), "date", "Dec 16"],
  ] as const)("%s", (_name, input, key, expected) => {
    expect(chartPoint(input, { locale: "en-US", timeZone: "Asia/Tokyo" })[key]).toBe(expected);
  });
});

describe("how many points fit", () => {
  it.each([
    [800, 100],
    [807, 100],
    [0, 2],
    [-5, 2],
  ])("a plot %i px wide holds %i points", (width, points) => {
    expect(maxPointsFor(width)).toBe(points);
  });

  it.each([
    [0, 100, 1],
    [100, 100, 1],
    [101, 100, 2],
    [500, 100, 5],
    [501, 100, 6],
    [600, 2, 300],
  ])("%i sessions in %i points: %i per point", (count, max, size) => {
    expect(groupSize(count, max)).toBe(size);
  });

  it.each([
    [1, 10, true],
    [50, 700, true],
    [51, 700, false],
    [500, 800, false],
  ])("%i points on %i px: dots %s", (count, width, dots) => {
    expect(showDots(count, width)).toBe(dots);
  });
});

describe("fitPoints", () => {
  const day = (n: number) => `2026-01-${String(n).padStart(2, "0")} 12:00:00`;
  const points = (values: Array<Partial<ChartRow>>): ChartPoint[] =>
    values.map((v, i) => chartPoint(row({ started_at: day(i + 1), ...v }), UTC));

  it("returns the points unchanged when they fit", () => {
    const input = points([{}, {}, {}]);
    expect(fitPoints(input, 3)).toEqual(input);
  });

  it("groups back from the newest; the oldest group takes the remainder", () => {
    const input = points([1, 2, 3, 4, 5, 6, 7].map((r) => ({ vocalizations_per_minute: r })));
    const fitted = fitPoints(input, 3);
    expect(fitted.map((p) => [p.label, p.sessions, p.perMinute])).toEqual([
      ["Jan 1", 1, 1],
      ["Jan 2 – Jan 4", 3, 3],
      ["Jan 5 – Jan 7", 3, 6],
    ]);
    expect(fitted.map((p) => p.date)).toEqual(["Jan 1", "Jan 4", "Jan 7"]);
  });

  it("averages every series of a group; times to first only over sessions that have one", () => {
    const input = points([
      { time_to_first_seconds: null, longest_quiet_streak_seconds: 100, quiet_ratio: 0.5, bark_count: 1, howl_count: 0, whimper_count: 5 },
      { time_to_first_seconds: 30, longest_quiet_streak_seconds: 200, quiet_ratio: 0.8, bark_count: 2, howl_count: 1, whimper_count: 0 },
      { time_to_first_seconds: 61, longest_quiet_streak_seconds: 301, quiet_ratio: 0.9, bark_count: 4, howl_count: 0, whimper_count: 0 },
    ]);
    input[1].restlessMinutes = 4;
    input[2].restlessMinutes = 1;
    const [merged] = fitPoints(input, 2).slice(-1);
    expect(merged).toMatchObject({
      sessions: 2,
      timeToFirst: 45.5,
      quietStreak: 250.5,
      quietRatio: 85,
      barks: 3,
      howls: 0.5,
      whimpers: 0,
      restlessMinutes: 2.5,
    });
    expect(fitPoints(input.map((p) => ({ ...p, restlessMinutes: null })), 2).at(-1)?.restlessMinutes, "no camera in the group").toBeNull();
    const allSilent = fitPoints(points([{}, { time_to_first_seconds: null }, {}]), 2);
    expect(allSilent).toHaveLength(2);
    expect(allSilent[1].timeToFirst).toBe(42.5);
    expect(fitPoints(points([{ time_to_first_seconds: null }, { time_to_first_seconds: null }]), 1)[0].timeToFirst).toBeNull();
  });

  it("fits 500 sessions into 100 points of 5 sessions each, the newest last", () => {
    const input = Array.from({ length: 500 }, (_, i) =>
      chartPoint(row({ started_at: `2026-${String(1 + Math.floor(i / 28) % 12).padStart(2, "0")}-01 00:00:00`, vocalizations_per_minute: i }), UTC),
    );
    const fitted = fitPoints(input, maxPointsFor(800));
    expect(fitted).toHaveLength(100);
    expect(fitted.every((p) => p.sessions === 5)).toBe(true);
    expect(fitted.at(-1)?.perMinute).toBe(497);
    expect(fitted.reduce((n, p) => n + p.sessions, 0)).toBe(500);
  });
});
