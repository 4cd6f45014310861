import { describe, expect, it } from "vitest";
import { MILESTONE_CATALOGUE, milestonesEarned, type MilestoneStats, type OtherSession } from "./milestones";

// An ordinary session: earns nothing against two ordinary others.
const base: MilestoneStats = {
  total_vocalizations: 10,
  vocalizations_per_minute: 1,
  time_to_first_seconds: 30,
  longest_quiet_streak_seconds: 100,
  quiet_ratio: 0.5,
};
const stats = (changes: Partial<MilestoneStats> = {}): MilestoneStats => ({ ...base, ...changes });
const others = (...rates: number[]): OtherSession[] =>
  rates.map((r) => ({ vocalizations_per_minute: r, longest_quiet_streak_seconds: 200 }));

const ids = (s: MilestoneStats, o: readonly OtherSession[]) => milestonesEarned(s, o).map((m) => m.id);

describe("milestonesEarned", () => {
  it.each([
    // name, this session, other sessions, expected ids in order
    ["first session, however good", stats({ quiet_ratio: 1, time_to_first_seconds: 900, longest_quiet_streak_seconds: 5000 }), [], ["first-session"]],
    ["first session, silent", stats({ total_vocalizations: 0, vocalizations_per_minute: 0, time_to_first_seconds: null, quiet_ratio: 1 }), [], ["first-session", "perfect-session"]],
    ["an ordinary session", stats(), others(1, 1), []],
    ["silent, later on", stats({ total_vocalizations: 0, vocalizations_per_minute: 0, time_to_first_seconds: null, quiet_ratio: 1, longest_quiet_streak_seconds: 100 }), others(1), ["perfect-session", "quiet-ratio-90"]],
    ["best quiet streak needs two others", stats({ longest_quiet_streak_seconds: 300 }), others(1), []],
    ["best quiet streak beats all others", stats({ longest_quiet_streak_seconds: 300 }), others(1, 1), ["best-quiet-streak"]],
    ["a tie is no record", stats({ longest_quiet_streak_seconds: 200 }), others(1, 1), []],
    ["missing quiet streaks count as 0", stats({ longest_quiet_streak_seconds: 1 }), [{ vocalizations_per_minute: 1 }, { vocalizations_per_minute: 1, longest_quiet_streak_seconds: null }], ["best-quiet-streak"]],
    ["lowest rate needs three others", stats({ vocalizations_per_minute: 0.5 }), others(1, 1), []],
    ["lowest rate", stats({ vocalizations_per_minute: 0.5 }), others(1, 1, 2), ["lowest-rate"]],
    ["quiet ratio 0.9", stats({ quiet_ratio: 0.9 }), others(1), ["quiet-ratio-90"]],
    ["first vocalization at 300 s", stats({ time_to_first_seconds: 300 }), others(1), ["waited-5-min"]],
    ["first vocalization at 600 s", stats({ time_to_first_seconds: 600 }), others(1), ["waited-5-min", "waited-10-min"]],
    ["an hour implied by the statistics", stats({ total_vocalizations: 60, vocalizations_per_minute: 1 }), others(1), ["long-session"]],
    ["just under an hour", stats({ total_vocalizations: 59, vocalizations_per_minute: 1 }), others(1), []],
    ["a silent two-hour session", stats({ total_vocalizations: 0, vocalizations_per_minute: 0, time_to_first_seconds: null, quiet_ratio: 0.5 }), others(1), ["perfect-session"]],
    ["three falling rates", stats({ vocalizations_per_minute: 1 }), others(3, 2), ["back-to-back-improve"]],
    ["a flat step breaks the roll", stats({ vocalizations_per_minute: 1 }), others(2, 2), []],
    ["the fifth session", stats(), others(1, 1, 1, 1), ["session-count-5"]],
    ["the sixth session", stats(), others(1, 1, 1, 1, 1), []],
    ["the tenth session", stats(), others(...Array(9).fill(1)), ["session-count-10"]],
  ] as const)("%s", (_name, s, o, expected) => {
    expect(ids(s, o)).toEqual(expected);
  });

  it("keeps the award order when many are earned at once", () => {
    const s = stats({
      total_vocalizations: 65,
      vocalizations_per_minute: 1,
      time_to_first_seconds: 650,
      longest_quiet_streak_seconds: 303,
      quiet_ratio: 0.92,
    });
    const o = others(3, 3, 3, 3, 2, 2, 1.8, 1.6, 1.4);
    expect(ids(s, o)).toEqual([
      "best-quiet-streak",
      "lowest-rate",
      "rate-down-30",
      "quiet-ratio-90",
      "waited-5-min",
      "waited-10-min",
      "long-session",
      "back-to-back-improve",
      "session-count-10",
    ]);
  });

  describe("rate-down-30", () => {
    it.each([
      // name, other sessions' rates, earned
      ["needs eight others", [2, 2, 1, 1, 1, 1, 1], false],
      ["eight others, earlier 2 → recent 1", [2, 2, 2, 1, 1, 1, 1, 1], true],
      ["exactly 30 %", [1, 1, 1, 0.7, 0.7, 0.7, 0.7, 0.7], true],
      ["earlier means only the five before the recent five", [10, 10, 2, 2, 2, 2, 2, 1.5, 1.5, 1.5, 1.5, 1.5], false],
      ["an earlier rate of 0", [0, 0, 0, 0, 0, 0, 0, 0], false],
    ] as const)("%s", (_name, rates, earned) => {
      expect(ids(stats(), others(...rates)).includes("rate-down-30")).toBe(earned);
    });

    it("ignores the session itself", () => {
      const o = others(2, 2, 2, 1, 1, 1, 1, 1);
      expect(ids(stats({ vocalizations_per_minute: 50 }), o)).toContain("rate-down-30");
      expect(ids(stats({ vocalizations_per_minute: 0.1 }), others(1, 1, 1, 1, 1, 1, 1, 1))).not.toContain("rate-down-30");
    });
  });

  it("writes figures and durations into the award texts", () => {
    const s = stats({ longest_quiet_streak_seconds: 303.4, vocalizations_per_minute: 0.25, time_to_first_seconds: 345.6, quiet_ratio: 0.926 });
    const earned = milestonesEarned(s, others(2, 2, 2, 1, 1, 1, 1, 1));
    const description = (id: string) => earned.find((m) => m.id === id)?.description;
    expect(description("best-quiet-streak")).toBe("5m 3s — a new personal best.");
    expect(description("lowest-rate")).toBe("Only 0.3/min — the calmest session yet.");
    expect(description("rate-down-30")).toBe("Average rate dropped from 2.0 to 1.0/min. Real progress.");
    expect(description("quiet-ratio-90")).toBe("93% of the session was calm. Excellent.");
    expect(description("waited-5-min")).toBe("Waited 5m 46s before first bark.");
    const count = milestonesEarned(stats(), others(1, 1, 1, 1)).find((m) => m.id === "session-count-5");
    expect(count).toMatchObject({ title: "5 sessions!", type: "streak" });
  });

  it("awards only milestones of the catalogue, with the catalogue's type", () => {
    const catalogue = new Map(MILESTONE_CATALOGUE.map((m) => [m.id, m.type]));
    const samples = [
      milestonesEarned(stats({ total_vocalizations: 0, vocalizations_per_minute: 0, time_to_first_seconds: null, quiet_ratio: 1 }), []),
      milestonesEarned(
        stats({ total_vocalizations: 65, vocalizations_per_minute: 1, time_to_first_seconds: 650, longest_quiet_streak_seconds: 303, quiet_ratio: 0.92 }),
        others(3, 3, 3, 3, 2, 2, 1.8, 1.6, 1.4),
      ),
      ...[4, 24, 49].map((n) => milestonesEarned(stats(), others(...Array(n).fill(1)))),
    ].flat();
    expect(new Set(samples.map((m) => m.id)).size).toBe(MILESTONE_CATALOGUE.length);
    for (const m of samples) expect(catalogue.get(m.id), m.id).toBe(m.type);
  });
});
