import { describe, expect, it } from "vitest";
import { ageText } from "./age";
import { changeFigure, statChanges } from "./change";
import { clipCount, filterEvents, scoreBreakdown, toggleType, typeChips, typeDisplay, withQuietDividers, type ListEvent } from "./events";
import { stripGradient, stripLabels, stripStop, stripText } from "./strip";
import { bucketCount, bucketOf, timelineBuckets, timelineText } from "./timeline";

const on = (y: number, m: number, d: number) => ({ year: y, month: m, day: d });

describe("ageText", () => {
  it.each([
    { birth: "2020-05-10", session: on(2024, 5, 10), age: "4y" },
    { birth: "2022-05-10", session: on(2024, 5, 9), age: "1y 11mo" },
    { birth: "2023-02-15", session: on(2024, 5, 20), age: "1y 3mo" },
    { birth: "2023-05-10", session: on(2024, 5, 10), age: "1y" },
    { birth: "2023-05-10", session: on(2024, 5, 9), age: "11mo" },
    { birth: "2024-01-31", session: on(2024, 3, 1), age: "1mo" },
    { birth: "2024-01-31", session: on(2024, 2, 29), age: "4w" },
    { birth: "2024-04-01", session: on(2024, 4, 21), age: "2w" },
    { birth: "2024-04-01", session: on(2024, 4, 7), age: "6d" },
    { birth: "2024-04-01", session: on(2024, 4, 1), age: "0d" },
    // Born after the session: never a negative age.
    { birth: "2024-06-01", session: on(2024, 4, 1), age: "0d" },
    { birth: "2026-01-01", session: on(2024, 4, 1), age: "0d" },
  ])("born $birth, session $session.year-$session.month-$session.day → $age", ({ birth, session, age }) => {
    expect(ageText(birth, session)).toBe(age);
  });

  it.each([null, undefined, "", "last spring", "2024-13-01", "2023-02-30", "2024/04/01"])("no badge for %j", (birth) => {
    expect(ageText(birth, on(2024, 4, 1))).toBeNull();
  });
});

describe("timeline buckets", () => {
  it.each([
    { duration: null, count: 1 },
    { duration: 0, count: 1 },
    { duration: 50, count: 1 },
    { duration: 300, count: 1 },
    { duration: 301, count: 2 },
    { duration: 3600, count: 12 },
  ])("$duration s → $count buckets", ({ duration, count }) => expect(bucketCount(duration)).toBe(count));

  it.each([
    { offset: 0, count: 12, bucket: 0 },
    { offset: 299_999, count: 12, bucket: 0 },
    { offset: 300_000, count: 12, bucket: 1 },
    { offset: 3_600_000, count: 12, bucket: 11 },
    { offset: 9_000_000, count: 1, bucket: 0 },
  ])("offset $offset ms of $count buckets → $bucket", ({ offset, count, bucket }) => {
    expect(bucketOf(offset, count)).toBe(bucket);
  });

  it("labels an hour from 0m to 55m and sorts types into the three series", () => {
    const events = [
      { session_offset_ms: 1000, event_type: "bark" },
      { session_offset_ms: 2000, event_type: "yip" },
      { session_offset_ms: 400_000, event_type: "howl" },
      { session_offset_ms: 3_600_000, event_type: "growl" },
      { session_offset_ms: 3_500_000, event_type: "whimper" },
    ];
    const buckets = timelineBuckets(events, 3600);
    expect(buckets.map((b) => b.label)).toEqual(["0m", "5m", "10m", "15m", "20m", "25m", "30m", "35m", "40m", "45m", "50m", "55m"]);
    expect(buckets[0]).toMatchObject({ barks: 2, howls: 0, whimpers: 0 });
    expect(buckets[1]).toMatchObject({ howls: 1 });
    expect(buckets[11]).toMatchObject({ barks: 0, howls: 0, whimpers: 2 });
  });

  it("puts every event of an unfinished session into the single 0m bucket", () => {
    const buckets = timelineBuckets(
      [
        { session_offset_ms: 10, event_type: "bark" },
        { session_offset_ms: 1_000_000, event_type: "bark" },
      ],
      null,
    );
    expect(buckets).toEqual([{ label: "0m", barks: 2, howls: 0, whimpers: 0 }]);
  });
});

describe("changeFigure", () => {
  it.each([
    { current: 5, baseline: 8, higher: false, suffix: "", figure: { text: "-3", tone: "better" } },
    { current: 8, baseline: 5, higher: false, suffix: "", figure: { text: "+3", tone: "worse" } },
    { current: 130.6, baseline: 100, higher: true, suffix: "s", figure: { text: "+31s", tone: "better" } },
    { current: 100, baseline: 130.6, higher: true, suffix: "s", figure: { text: "-31s", tone: "worse" } },
    { current: 10.4, baseline: 10, higher: true, suffix: "s", figure: null },
    { current: 10, baseline: 10.4, higher: true, suffix: "s", figure: null },
    { current: 7, baseline: 7, higher: false, suffix: "", figure: null },
    { current: null, baseline: 30, higher: true, suffix: "s", figure: null },
    { current: 30, baseline: null, higher: true, suffix: "s", figure: null },
  ])("$current vs $baseline", ({ current, baseline, higher, suffix, figure }) => {
    expect(changeFigure(current, baseline, higher, suffix)).toEqual(figure);
  });

  it("compares quiet ratios as rounded percentages and missing streaks as 0", () => {
    const base = { total_vocalizations: 4, time_to_first_seconds: null, longest_quiet_streak_seconds: 0, quiet_ratio: 0.904 };
    const changes = statChanges(
      { total_vocalizations: 4, time_to_first_seconds: 12, longest_quiet_streak_seconds: 90, quiet_ratio: 0.915 },
      base,
    );
    // 0.915 → 92 %, 0.904 → 90 %: +2 even though the raw difference rounds to 1.
    expect(changes.quietRatio).toEqual({ text: "+2%", tone: "better" });
    expect(changes.firstBark).toBeNull();
    expect(changes.vocalizations).toBeNull();
    expect(changes.quietStreak).toEqual({ text: "+90s", tone: "better" });
    expect(statChanges(base, null)).toEqual({ vocalizations: null, firstBark: null, quietStreak: null, quietRatio: null });
  });
});

const ev = (id: number, seconds: number, type: string, clip = false): ListEvent =>
  ({ id, session_offset_ms: seconds * 1000, event_type: type, clip_path: clip ? `/c/${id}.mp4` : null }) as ListEvent;

describe("event list", () => {
  const events = [
    ev(1, 5, "howl", true),
    ev(2, 20, "bark"),
    ev(3, 30, "howl"),
    ev(4, 95, "growl", true),
    ev(5, 100, "howl", true),
    ev(6, 400, "bark", true),
  ];

  it("offers one chip per type present, in order of first occurrence", () => {
    expect(typeChips(events)).toEqual([
      { type: "howl", count: 3 },
      { type: "bark", count: 2 },
      { type: "growl", count: 1 },
    ]);
    expect(clipCount(events)).toBe(4);
  });

  it.each([
    { filter: { type: null, clipsOnly: false }, ids: [1, 2, 3, 4, 5, 6] },
    { filter: { type: "howl", clipsOnly: false }, ids: [1, 3, 5] },
    { filter: { type: null, clipsOnly: true }, ids: [1, 4, 5, 6] },
    { filter: { type: "howl", clipsOnly: true }, ids: [1, 5] },
    { filter: { type: "whimper", clipsOnly: false }, ids: [] },
  ])("filter $filter.type with clips only $filter.clipsOnly", ({ filter, ids }) => {
    expect(filterEvents(events, filter).map((e) => e.id)).toEqual(ids);
  });

  it("toggles the type chip off when clicked again and keeps the clips filter", () => {
    const on = toggleType({ type: null, clipsOnly: true }, "howl");
    expect(on).toEqual({ type: "howl", clipsOnly: true });
    expect(toggleType(on, "bark")).toEqual({ type: "bark", clipsOnly: true });
    expect(toggleType(on, "howl")).toEqual({ type: null, clipsOnly: true });
  });

  it.each([
    { gap: 61, divider: "1m quiet" },
    { gap: 60, divider: null },
    { gap: 60.001, divider: "1m quiet" },
    { gap: 89, divider: "1m quiet" },
    { gap: 90, divider: "2m quiet" },
    { gap: 600, divider: "10m quiet" },
  ])("a gap of $gap s → $divider", ({ gap, divider }) => {
    const rows = withQuietDividers([ev(1, 10, "bark"), ev(2, 10 + gap, "bark")]);
    const quiet = rows.filter((r) => r.kind === "quiet");
    expect(quiet.map((r) => (r.kind === "quiet" ? r.text : ""))).toEqual(divider ? [divider] : []);
    if (divider) expect(rows.map((r) => r.kind)).toEqual(["event", "quiet", "event"]);
  });

  it("measures gaps between shown events, not hidden ones", () => {
    const shown = filterEvents(events, { type: "howl", clipsOnly: false });
    const texts = withQuietDividers(shown).flatMap((r) => (r.kind === "quiet" ? [r.text] : []));
    // 5 s → 30 s: 25 s; 30 s → 100 s: 70 s.
    expect(texts).toEqual(["1m quiet"]);
  });

  it.each([
    { type: "bark", display: { label: "Bark", color: "alert", emoji: "🐕" } },
    { type: "yip", display: { label: "Yip", color: "alert", emoji: "🐕" } },
    { type: "howl", display: { label: "Howl", color: "warn", emoji: "🐺" } },
    { type: "growl", display: { label: "Growl", color: "warn", emoji: "😤" } },
    { type: "whimper", display: { label: "Whimper", color: "calm", emoji: "🥺" } },
    { type: "sneeze", display: { label: "sneeze", color: "muted", emoji: "" } },
    { type: "constructor", display: { label: "constructor", color: "muted", emoji: "" } },
  ])("$type is shown as $display.label", ({ type, display }) => expect(typeDisplay(type)).toEqual(display));
});

describe("scoreBreakdown", () => {
  it("scales bars to the largest score, in the fixed column order", () => {
    const cols = scoreBreakdown('{"bark":0.8,"howl":0.2,"whimper":0,"yip":0.4}')!;
    expect(cols.map((c) => c.key)).toEqual(["bark", "howl", "whimper", "yip", "growl"]);
    expect(cols.map((c) => c.heightPercent)).toEqual([100, 25, 2, 50, 2]);
    expect(cols.map((c) => c.opacity)).toEqual([0.7, 0.7, 0.15, 0.7, 0.15]);
    expect(cols.map((c) => c.percentText)).toEqual(["80%", "20%", "0%", "40%", "0%"]);
  });

  it("keeps tiny scores from dividing by almost nothing", () => {
    const cols = scoreBreakdown('{"bark":0.004}')!;
    expect(cols[0].heightPercent).toBeCloseTo(40);
  });

  it.each([null, "", "not json", "[1,2]", "null", "3"])("has no breakdown for %j", (json) => {
    expect(scoreBreakdown(json)).toBeNull();
  });
});

describe("activity strip", () => {
  it("is muted below 5 % of the peak and mixes in the alert colour above", () => {
    expect(stripStop(0.04, 1)).toBe("color-mix(in oklab, var(--color-muted) 100%, transparent)");
    expect(stripStop(0.05, 1)).toBe("color-mix(in oklab, var(--color-alert) 5%, var(--color-muted))");
    expect(stripStop(0.5, 0.5)).toBe("color-mix(in oklab, var(--color-alert) 100%, var(--color-muted))");
  });

  it("has 200 stops from 0 % to 100 % and peaks where the event is", () => {
    const css = stripGradient([25_000], 50);
    const stops = css.slice("linear-gradient(to right, ".length, -1).split(/, (?=color-mix)/);
    expect(stops).toHaveLength(200);
    expect(stops[0]).toMatch(/ 0\.00%$/);
    expect(stops[199]).toMatch(/ 100\.00%$/);
    expect(stops[100]).toContain("var(--color-alert) 100%");
    expect(stops[0]).toContain("var(--color-muted) 100%, transparent");
  });

  it.each([
    { duration: 50, labels: ["0:00"] },
    { duration: 600, labels: ["0:00", "2:00", "4:00", "6:00", "8:00", "10:00"] },
    { duration: 135, labels: ["0:00", "1:08", "2:15"] },
  ])("labels a $duration s session", ({ duration, labels }) => expect(stripLabels(duration)).toEqual(labels));
});

// What a screen reader reads in place of the timeline chart and the strip.
describe("chart text alternatives", () => {
  it("words the timeline's totals and busiest five minutes, and gives each bucket a row", () => {
    const words = timelineText(
      timelineBuckets(
        [
          { session_offset_ms: 10_000, event_type: "bark" },
          { session_offset_ms: 320_000, event_type: "yip" },
          { session_offset_ms: 330_000, event_type: "howl" },
          { session_offset_ms: 340_000, event_type: "growl" },
        ],
        900,
      ),
    );
    expect(words.summary).toBe("Vocalizations per five minutes: 2 barks, 1 howl, 1 whimper in all; the most, 3, in the five minutes from 5m.");
    expect(words.columns).toEqual(["From", "Barks", "Howls", "Whimpers"]);
    expect(words.rows).toEqual([["0m", 1, 0, 0], ["5m", 1, 1, 1], ["10m", 0, 0, 0]]);
  });

  it("says so when the timeline is empty", () => {
    expect(timelineText(timelineBuckets([], 600)).summary).toBe("Vocalizations per five minutes: none.");
  });

  it.each([
    {
      what: "counts between the labels, the end label's stretch holding anything past the length",
      offsetsMs: [0, 30_000, 119_999, 120_000, 600_000, 640_000],
      duration: 600,
      rows: [["0:00–2:00", 3], ["2:00–4:00", 1], ["4:00–6:00", 0], ["6:00–8:00", 0], ["8:00–10:00", 2]],
      summary: "Activity over the session: 6 vocalizations in 10:00; the most, 3, between 0:00 and 2:00.",
    },
    {
      what: "one stretch for a session shorter than a minute",
      offsetsMs: [5_000],
      duration: 40,
      rows: [["0:00–0:40", 1]],
      summary: "Activity over the session: 1 vocalization in 0:40; the most, 1, between 0:00 and 0:40.",
    },
  ])("strip: $what", ({ offsetsMs, duration, rows, summary }) => {
    const words = stripText(offsetsMs, duration);
    expect(words.rows).toEqual(rows);
    expect(words.summary).toBe(summary);
  });
});
