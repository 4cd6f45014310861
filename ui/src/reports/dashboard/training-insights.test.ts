import { describe, expect, it } from "vitest";
import {
  allTrainingInsights,
  practiceFrequency,
  rotatingTip,
  trainingInsights,
  TRAINING_TIPS,
  type InsightSession,
} from "./training-insights";

const NAME = "Biscuit";

/**
 * A history whose sessions trigger no rule by themselves: a steady rate, no
 * first vocalization time, short streaks, a middling quiet ratio, few
 * vocalizations, and three days between sessions (neither frequent nor rare).
 */
function history(count: number, change: (index: number) => Partial<InsightSession> = () => ({})): InsightSession[] {
  return Array.from({ length: count }, (_, i) => {
    const start = new Date(Date.UTC(2026, 0, 1) + i * 3 * 86_400_000).toISOString().slice(0, 19).replace("T", " ");
    return {
      started_at: start,
      total_vocalizations: 3,
      vocalizations_per_minute: 1,
      time_to_first_seconds: null,
      longest_quiet_streak_seconds: 60,
      quiet_ratio: 0.7,
      bark_count: 1,
      howl_count: 1,
      whimper_count: 1,
      ...change(i),
    };
  });
}

/** A history whose one column takes the given values in order. */
function series<K extends keyof InsightSession>(key: K, values: InsightSession[K][]): InsightSession[] {
  return history(values.length, (i) => ({ [key]: values[i] }) as Partial<InsightSession>);
}

const ids = (sessions: InsightSession[]) => allTrainingInsights(sessions, NAME).map((i) => i.id);
const find = (sessions: InsightSession[], id: string) => allTrainingInsights(sessions, NAME).find((i) => i.id === id);

describe("training insight rules", () => {
  it("gives a plain history only the rotating tip", () => {
    expect(ids(history(3))).toEqual(["tip-safe-space"]);
  });

  it.each([
    ["a falling rate", series("vocalizations_per_minute", [2, 2, 1]), "rate-improving"],
    ["a rising rate", series("vocalizations_per_minute", [1, 1, 2]), "rate-declining"],
    ["a change within 10 %", series("vocalizations_per_minute", [1, 1, 1.2]), null],
    ["two sessions of falling rate (too few)", series("vocalizations_per_minute", [2, 1]), null],
    ["a falling rate from an early mean of 0", series("vocalizations_per_minute", [0, 0, 1]), null],
  ])("rate rule: %s", (_name, sessions, expected) => {
    const found = ids(sessions).filter((id) => id.startsWith("rate-"));
    expect(found).toEqual(expected ? [expected] : []);
  });

  it.each([
    ["40, 50, 90 s", [40, 50, 90], "ttf-improving"],
    ["90, 50, 40 s", [90, 50, 40], "ttf-declining"],
    ["40, none, 50, none, 90 s (silent sessions skipped)", [40, null, 50, null, 90], "ttf-improving"],
    ["only two times among four sessions", [null, 40, null, 90], null],
  ])("time to first rule: %s", (_name, times, expected) => {
    const found = ids(series("time_to_first_seconds", times)).filter((id) => id.startsWith("ttf-"));
    expect(found).toEqual(expected ? [expected] : []);
  });

  it("names the mean of the last three times to first in seconds", () => {
    const insight = find(series("time_to_first_seconds", [40, 50, 90]), "ttf-improving");
    expect(insight?.title).toBe("Biscuit waits longer before vocalizing");
    expect(insight?.body).toBe(
      "Biscuit is now waiting about 60 seconds on average before the first bark. This is real progress! Try extending your absences by a few minutes.",
    );
    expect(find(series("time_to_first_seconds", [90, 50, 40]), "ttf-declining")?.body).toBe(
      'Biscuit is starting to vocalize earlier in sessions. Practice very short "departures" (30 seconds to 2 minutes) to rebuild the habit of staying calm when you leave.',
    );
  });

  it.each([
    [0.95, "quiet-excellent", "Biscuit was quiet 95% of the last session"],
    [0.9, null, null],
    [0.5, null, null],
    [0.45, "quiet-low", "Last session was mostly vocal"],
  ])("last quiet ratio %s", (ratio, id, title) => {
    // Only the newest session counts: the earlier one is the opposite extreme.
    const sessions = series("quiet_ratio", [ratio > 0.7 ? 0.1 : 1, ratio]);
    const found = allTrainingInsights(sessions, NAME).filter((i) => i.id.startsWith("quiet-"));
    expect(found.map((i) => [i.id, i.title])).toEqual(id ? [[id, title]] : []);
  });

  it.each([
    [[300, 100], null, null],
    [[301, 100], "streak-good", "5 minute quiet streak"],
    [[100, 600], "streak-good", "10 minute quiet streak"],
    [[601, 100], "streak-milestone", "10 minute quiet streak!"],
    [[100, 1500], "streak-milestone", "25 minute quiet streak!"],
  ])("longest streak over all sessions %j", (streaks, id, title) => {
    const found = allTrainingInsights(series("longest_quiet_streak_seconds", streaks), NAME).filter((i) =>
      i.id.startsWith("streak-"),
    );
    expect(found.map((i) => [i.id, i.title])).toEqual(id ? [[id, title]] : []);
  });

  it("words the streak bodies with the rounded minutes", () => {
    expect(find(series("longest_quiet_streak_seconds", [600]), "streak-good")?.body).toBe(
      "Biscuit managed 10 minutes of quiet time. This shows the ability to self-soothe. Keep building on this foundation.",
    );
    expect(find(series("longest_quiet_streak_seconds", [750]), "streak-milestone")?.body).toBe(
      "Biscuit's longest quiet period was 13 minutes. That's a sign of genuine settling. Celebrate the small wins!",
    );
  });

  it.each([
    ["howls 6 over barks 5", { bark_count: 5, howl_count: 6, whimper_count: 0 }, ["howl-dominant"]],
    ["howls 5 over no barks (not more than 5)", { bark_count: 0, howl_count: 5, whimper_count: 0 }, []],
    ["howls equal to barks", { bark_count: 7, howl_count: 7, whimper_count: 0 }, []],
    ["whimpers 6 over barks 3 + howls 2", { bark_count: 3, howl_count: 2, whimper_count: 6 }, ["whimper-dominant"]],
    ["whimpers 6 against barks 4 + howls 2", { bark_count: 4, howl_count: 2, whimper_count: 6 }, []],
    ["both rules at once", { bark_count: 0, howl_count: 6, whimper_count: 7 }, ["howl-dominant", "whimper-dominant"]],
  ])("type mix summed over all sessions: %s", (_name, totals, expected) => {
    // The totals are split over two sessions to show the rule sums them.
    const half = (n: number) => Math.floor(n / 2);
    const sessions = history(2, (i) => ({
      bark_count: i === 0 ? half(totals.bark_count) : totals.bark_count - half(totals.bark_count),
      howl_count: i === 0 ? half(totals.howl_count) : totals.howl_count - half(totals.howl_count),
      whimper_count: i === 0 ? half(totals.whimper_count) : totals.whimper_count - half(totals.whimper_count),
    }));
    expect(ids(sessions).filter((id) => id.endsWith("-dominant"))).toEqual(expected);
  });

  it.each([
    ["five sessions on one day", ["2026-03-01 08:00:00", "2026-03-01 10:00:00", "2026-03-01 12:00:00", "2026-03-01 14:00:00", "2026-03-01 16:00:00"], "freq-great", "You're practicing about 5.0 times per day. Consistent, short sessions are the gold standard for separation anxiety training."],
    ["one session only", ["2026-03-01 08:00:00"], null, null],
    ["two sessions a day apart", ["2026-03-01 08:00:00", "2026-03-02 08:00:00"], "freq-great", "You're practicing about 2.0 times per day. Consistent, short sessions are the gold standard for separation anxiety training."],
    ["three sessions over 20 days", ["2026-03-01 08:00:00", "2026-03-11 08:00:00", "2026-03-21 08:00:00"], "freq-low", "Biscuit has had 3 sessions over 20 days. Separation anxiety improves faster with daily practice, even if sessions are very short (5-10 minutes)."],
    ["two sessions 30 days apart (rare, but too few)", ["2026-03-01 08:00:00", "2026-03-31 08:00:00"], null, null],
  ])("frequency: %s", (_name, starts, id, body) => {
    const found = allTrainingInsights(series("started_at", starts), NAME).filter((i) => i.id.startsWith("freq-"));
    expect(found.map((i) => [i.id, i.body])).toEqual(id ? [[id, body]] : []);
  });

  it.each([
    ["six sessions, last three under half the first three", [4, 4, 4, 1, 1, 1.9], true],
    ["exactly half is not enough", [4, 4, 4, 2, 2, 2], false],
    ["four sessions are too few", [4, 4, 1, 1], false],
  ])("overall improvement: %s", (_name, rates, expected) => {
    expect(ids(series("vocalizations_per_minute", rates)).includes("overall-major-improvement")).toBe(expected);
  });

  it.each([
    [[0, 3], false],
    [[3, 0], true],
  ])("zero vocalizations in the newest of %j", (totals, expected) => {
    expect(find(series("total_vocalizations", totals), "zero-vocs") !== undefined).toBe(expected);
  });
});

describe("rotating tip", () => {
  it.each([
    [1, "tip-calm-returns", "Keep arrivals low-key"],
    [2, "tip-exercise", "Exercise before practice"],
    [3, "tip-safe-space", "Create a comfort zone"],
    [4, "tip-graduated", "Graduate slowly"],
    [5, "tip-departure-cues", "Desensitize departure cues"],
    [13, "tip-safe-space", "Create a comfort zone"],
  ])("with %i sessions", (count, id, title) => {
    const tip = rotatingTip(count, NAME);
    expect([tip.id, tip.title, tip.type, tip.priority]).toEqual([id, title, "tip", 2]);
    expect(ids(history(count)).at(-1)).toBe(id);
  });

  it("puts the name into the bodies that carry it", () => {
    expect(rotatingTip(1, NAME).body).toBe(
      "When you come home, wait until Biscuit is calm before giving attention. Dramatic reunions teach dogs that your absence is a big deal.",
    );
    expect(TRAINING_TIPS.map((t) => t.icon)).toEqual(["🔑", "🏠", "🏃", "🛋️", "📈"]);
  });
});

describe("choosing the insights to show", () => {
  it("one finished session: at most the last-session rules plus the tip at position 1", () => {
    const single = history(1, () => ({
      total_vocalizations: 0,
      vocalizations_per_minute: 0,
      quiet_ratio: 1,
      longest_quiet_streak_seconds: 400,
    }));
    expect(trainingInsights(single, NAME).map((i) => i.id)).toEqual([
      "zero-vocs",
      "quiet-excellent",
      "streak-good",
      "tip-calm-returns",
    ]);
  });

  it("keeps the four of highest priority, the earlier rule first among equals", () => {
    // Rate and time to first improve (10, 10), the newest session is silent and
    // quiet (10, 7), howls dominate (7), the streak is long (6), the tip (2).
    const sessions = history(3, (i) => ({
      vocalizations_per_minute: [3, 3, 0][i],
      time_to_first_seconds: [40, 50, 200][i],
      total_vocalizations: [9, 9, 0][i],
      quiet_ratio: [0.6, 0.6, 0.95][i],
      longest_quiet_streak_seconds: [100, 100, 700][i],
      bark_count: 1,
      howl_count: 4,
      whimper_count: 0,
    }));
    expect(ids(sessions)).toEqual([
      "rate-improving",
      "ttf-improving",
      "quiet-excellent",
      "streak-milestone",
      "howl-dominant",
      "zero-vocs",
      "tip-safe-space",
    ]);
    expect(trainingInsights(sessions, NAME).map((i) => [i.id, i.priority])).toEqual([
      ["rate-improving", 10],
      ["ttf-improving", 10],
      ["zero-vocs", 10],
      ["quiet-excellent", 7],
    ]);
  });

  it("still gives the tip for an empty history", () => {
    expect(trainingInsights([], NAME).map((i) => i.id)).toEqual(["tip-departure-cues"]);
  });
});

describe("practiceFrequency", () => {
  it.each([
    ["same moment", ["2026-03-01 08:00:00", "2026-03-01 08:00:00"], 1, 2],
    ["half a day apart counts as one day", ["2026-03-01 08:00:00", "2026-03-01 20:00:00"], 1, 2],
    ["36 hours apart", ["2026-03-01 08:00:00", "2026-03-02 20:00:00"], 1.5, 2 / 1.5],
    ["ten days across a month end", ["2026-02-25 00:00:00", "2026-03-04 00:00:00", "2026-03-07 00:00:00"], 10, 0.3],
  ])("%s", (_name, starts, days, perDay) => {
    const result = practiceFrequency(starts.map((started_at) => ({ started_at })));
    expect(result.days).toBeCloseTo(days, 9);
    expect(result.perDay).toBeCloseTo(perDay, 9);
  });
});
