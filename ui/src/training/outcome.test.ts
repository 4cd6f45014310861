import { describe, expect, it } from "vitest";
import { calmSecondsOf, outcomeOf, outcomeWords, parseStressTime, type OutcomeFacts, type Outcome } from "./outcome";

const facts = (f: Partial<OutcomeFacts>): OutcomeFacts => ({ plannedSeconds: 600, durationSeconds: 600, episodeStartsMs: [], owner: null, ...f });

describe("a session's outcome", () => {
  it.each<[string, Partial<OutcomeFacts>, Outcome, number]>([
    ["no episode: below threshold, calm for the whole session", {}, { kind: "below", by: "detector" }, 600],
    ["the first episode's start, whatever the rows' order", { episodeStartsMs: [300_000, 190_500] }, { kind: "over", atSeconds: 190.5, by: "detector" }, 190.5],
    ["an episode starting at the finish is after it", { episodeStartsMs: [600_000] }, { kind: "below", by: "detector" }, 600],
    ["an episode after the finish is not counted, one before is", { episodeStartsMs: [650_000, 599_000] }, { kind: "over", atSeconds: 599, by: "detector" }, 599],
    ["the owner saw stress signs the detector missed", { owner: { kind: "stress", atSeconds: 190 } }, { kind: "over", atSeconds: 190, by: "owner" }, 190],
    ["the owner says it was fine despite an episode", { episodeStartsMs: [60_000], owner: { kind: "fine" } }, { kind: "below", by: "owner" }, 600],
    ["the owner's time wins over an earlier episode", { episodeStartsMs: [60_000], owner: { kind: "stress", atSeconds: 300 } }, { kind: "over", atSeconds: 300, by: "owner" }, 300],
    ["no plan: no outcome, even with the owner's word", { plannedSeconds: null, owner: { kind: "fine" } }, { kind: "no plan" }, 600],
    ["no plan: calm until the first episode", { plannedSeconds: null, episodeStartsMs: [120_000] }, { kind: "no plan" }, 120],
  ])("%s", (_name, given, outcome, calm) => {
    expect(outcomeOf(facts(given))).toEqual(outcome);
    expect(calmSecondsOf(facts(given))).toBe(calm);
  });
});

describe("the outcome in words, and the owner's time as typed", () => {
  it.each<[Outcome, string]>([
    [{ kind: "no plan" }, "No plan"],
    [{ kind: "below", by: "owner" }, "Below threshold"],
    [{ kind: "over", atSeconds: 190.9, by: "detector" }, "Over threshold at 3:10"],
    [{ kind: "over", atSeconds: 3723, by: "owner" }, "Over threshold at 62:03"],
  ])("%j reads %j", (outcome, words) => {
    expect(outcomeWords(outcome)).toBe(words);
  });

  it.each([
    ["3:10", 600, { ok: true, seconds: 190 }],
    ["1:00:05", 7200, { ok: true, seconds: 3605 }],
    ["10:00", 600, { ok: true, seconds: 600 }],
    ["10:01", 600, { ok: false, problem: "The session lasted 10:00 (got 10:01)" }],
    ["3:75", 600, { ok: false, problem: 'Write the time as m:ss or h:mm:ss (got "3:75")' }],
    ["soon", 600, { ok: false, problem: 'Write the time as m:ss or h:mm:ss (got "soon")' }],
  ])("%j in a session of %d s", (text, duration, parsed) => {
    expect(parseStressTime(text, duration)).toEqual(parsed);
  });
});
