// A session's figures, grade and milestones after the owner's corrections:
// the same pure steps the stored row and the report take, from the events
// as corrected.
import { describe, expect, it } from "vitest";
import { correctedColumns, countedEvents, sessionFigures, type Correction, type VocalizationEvent, type VocalizationType } from "@/data";
import { calculateGrade } from "./grading";
import { milestonesEarned } from "./milestones";

type Row = Pick<VocalizationEvent, "id" | "session_offset_ms" | "event_type" | "corrected_type" | "dismissed" | "probably_not">;

const row = (id: number, seconds: number, event_type: VocalizationType, probably_not = 0): Row => ({
  id,
  session_offset_ms: seconds * 1000,
  event_type,
  corrected_type: null,
  dismissed: 0,
  probably_not,
});

// Ten minutes: a bark at 0:30, then the dog's snoring heard as growls at 3:20 and 9:50.
const SESSION: readonly Row[] = [row(1, 30, "bark"), row(2, 200, "growl"), row(3, 590, "growl")];
const DURATION = 600;

function apply(events: readonly Row[], corrections: readonly (readonly [number, Correction])[]): Row[] {
  let out = [...events];
  for (const [id, correction] of corrections) out = out.map((e) => (e.id === id ? { ...e, ...correctedColumns(e, correction) } : e));
  return out;
}

function outcome(events: readonly Row[]) {
  const f = sessionFigures(countedEvents(events), DURATION);
  const grade = calculateGrade(f.vocalizations_per_minute, f.quiet_ratio, f.time_to_first_seconds);
  // Two earlier sessions, so the records against them are judged too.
  const others = [
    { longest_quiet_streak_seconds: 300, vocalizations_per_minute: 1, time_to_first_seconds: 60, total_vocalizations: 10 },
    { longest_quiet_streak_seconds: 450, vocalizations_per_minute: 1, time_to_first_seconds: 60, total_vocalizations: 10 },
  ];
  return {
    total: f.total_vocalizations,
    first: f.time_to_first_seconds,
    quiet: f.longest_quiet_streak_seconds,
    barks: f.bark_count,
    whimpers: f.whimper_count,
    score: grade.score,
    grade: grade.letter,
    milestones: milestonesEarned({ ...f }, others).map((m) => m.id),
  };
}

const DISMISS = { kind: "dismiss" } as const;
const RESTORE = { kind: "restore" } as const;
const COUNT = { kind: "count" } as const;
const retype = (type: VocalizationType) => ({ kind: "retype", type }) as const;

describe("figures, grade and milestones from corrected events", () => {
  it.each([
    // name, corrections in order, expected
    ["as detected", [], { total: 3, first: 30, quiet: 390, barks: 1, whimpers: 2, score: 75, grade: "B+" }],
    ["a snore dismissed", [[2, DISMISS]], { total: 2, first: 30, quiet: 560, barks: 1, whimpers: 1, score: 75, grade: "B+" }],
    ["the first vocalization dismissed moves the first-bark time", [[1, DISMISS]], { total: 2, first: 200, quiet: 390, score: 85, grade: "A" }],
    [
      "the last vocalization of the session dismissed: silent, quiet all through, a perfect session",
      [[1, DISMISS], [2, DISMISS], [3, DISMISS]],
      { total: 0, first: null, quiet: 600, barks: 0, whimpers: 0, score: 85, grade: "A" },
    ],
    ["a growl retyped as a bark", [[2, retype("bark")]], { total: 3, barks: 2, whimpers: 1, score: 75 }],
    ["a dismissed event given a type counts again", [[2, DISMISS], [2, retype("howl")]], { total: 3, barks: 1, whimpers: 1 }],
    ["restoring a dismissal gives the detector's figures back", [[1, DISMISS], [3, DISMISS], [1, RESTORE], [3, RESTORE]], { total: 3, first: 30, quiet: 390, score: 75, grade: "B+" }],
    ["restoring a retype gives the detector's type back", [[2, retype("bark")], [2, RESTORE]], { barks: 1, whimpers: 2 }],
  ] as const)("%s", (_name, corrections, expected) => {
    expect(outcome(apply(SESSION, corrections))).toMatchObject(expected);
  });

  it.each([
    // name, corrections of the doubted snore at 3:20, expected
    ["a detection the household's examples doubt is not counted", [], { total: 2, first: 30, whimpers: 1 }],
    ["counted after all", [[2, COUNT]], { total: 3, whimpers: 2 }],
    ["given a type, it counts", [[2, retype("whimper")]], { total: 3, whimpers: 2 }],
    ["dismissed, it stays out", [[2, DISMISS]], { total: 2 }],
    ["restored, the detector's doubt is back", [[2, retype("bark")], [2, RESTORE]], { total: 2, barks: 1 }],
  ] as const)("%s", (_name, corrections, expected) => {
    const doubted = [row(1, 30, "bark"), row(2, 200, "growl", 1), row(3, 590, "growl")];
    expect(outcome(apply(doubted, corrections))).toMatchObject(expected);
  });

  it("earns the perfect session and the best quiet streak only once the last vocalization is dismissed", () => {
    expect(outcome(SESSION).milestones).not.toContain("perfect-session");
    const silent = outcome(apply(SESSION, [[1, DISMISS], [2, DISMISS], [3, DISMISS]]));
    expect(silent.milestones).toEqual(expect.arrayContaining(["perfect-session", "best-quiet-streak"]));
  });
});

describe("correctedColumns", () => {
  it.each([
    ["dismiss", "growl", 0, DISMISS, { corrected_type: null, dismissed: 1 }],
    ["another type", "growl", 0, retype("whimper"), { corrected_type: "whimper", dismissed: 0 }],
    ["the detector's own type clears the correction", "growl", 0, retype("growl"), { corrected_type: null, dismissed: 0 }],
    ["the detector's own type, named for a doubted one, counts it", "growl", 1, retype("growl"), { corrected_type: "growl", dismissed: 0 }],
    ["restore", "bark", 0, RESTORE, { corrected_type: null, dismissed: 0 }],
    ["counting a doubted one names its own type", "bark", 1, COUNT, { corrected_type: "bark", dismissed: 0 }],
  ] as const)("%s", (_name, detected, doubted, correction, expected) => {
    expect(correctedColumns({ event_type: detected, corrected_type: null, probably_not: doubted }, correction)).toEqual(expected);
  });

  it("counts a retyped event under its new type and leaves the row's own type as detected", () => {
    const [retyped] = apply([row(1, 5, "growl")], [[1, retype("bark")]]);
    expect(countedEvents([retyped])[0].event_type).toBe("bark");
    expect(retyped.event_type).toBe("growl");
  });
});
