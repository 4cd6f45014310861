// Whether a planned absence stayed below the dog's threshold. The owner, who
// watched the recording or came home to the dog, knows better than the
// detector: their word, when given, decides. An episode that started at or
// after the session's end (a detection delivered while it finished) is not
// the dog's answer to this absence.

import { formatMinSec } from "@/lib/format";

/** The owner's word on a session: it was fine, or stress signs showed at `atSeconds`. */
export type OwnerVerdict = { kind: "fine" } | { kind: "stress"; atSeconds: number };

export type Outcome =
  | { kind: "no plan" }
  | { kind: "below"; by: "detector" | "owner" }
  | { kind: "over"; atSeconds: number; by: "detector" | "owner" };

export interface OutcomeFacts {
  /** The planned absence; null for a session without a plan. */
  plannedSeconds: number | null;
  /** How long the session ran. */
  durationSeconds: number;
  /** Its distress episodes' starts, ms into the session, any order. */
  episodeStartsMs: readonly number[];
  owner: OwnerVerdict | null;
}

/** The first episode that counts for the session, seconds in; null when none started before its end. */
export function firstEpisodeSeconds(durationSeconds: number, episodeStartsMs: readonly number[]): number | null {
  const counted = episodeStartsMs.filter((ms) => ms < durationSeconds * 1000);
  return counted.length ? Math.min(...counted) / 1000 : null;
}

export function outcomeOf(facts: OutcomeFacts): Outcome {
  if (facts.plannedSeconds === null) return { kind: "no plan" };
  if (facts.owner) return facts.owner.kind === "fine" ? { kind: "below", by: "owner" } : { kind: "over", atSeconds: facts.owner.atSeconds, by: "owner" };
  const first = firstEpisodeSeconds(facts.durationSeconds, facts.episodeStartsMs);
  return first === null ? { kind: "below", by: "detector" } : { kind: "over", atSeconds: first, by: "detector" };
}

/**
 * How long the dog stayed calm: until the first stress sign (the owner's, or
 * the first episode's), or the whole session.
 */
export function calmSecondsOf(facts: OutcomeFacts): number {
  const outcome = outcomeOf(facts);
  if (outcome.kind === "over") return Math.min(outcome.atSeconds, facts.durationSeconds);
  if (outcome.kind === "below") return facts.durationSeconds;
  return firstEpisodeSeconds(facts.durationSeconds, facts.episodeStartsMs) ?? facts.durationSeconds;
}

/** "Below threshold", "Over threshold at 3:10", or "No plan". */
export function outcomeWords(outcome: Outcome): string {
  if (outcome.kind === "no plan") return "No plan";
  if (outcome.kind === "below") return "Below threshold";
  return `Over threshold at ${formatMinSec(outcome.atSeconds)}`;
}

/**
 * When the owner saw the first stress signs, as typed ("3:10", "1:02:03"):
 * within the session, or the reason it is refused.
 */
export function parseStressTime(text: string, durationSeconds: number): { ok: true; seconds: number } | { ok: false; problem: string } {
  const m = /^(?:(\d+):)?(\d+):(\d{2})$/.exec(text.trim());
  if (!m || Number(m[3]) >= 60 || (m[1] !== undefined && Number(m[2]) >= 60))
    return { ok: false, problem: `Write the time as m:ss or h:mm:ss (got "${text.trim()}")` };
  const seconds = Number(m[1] ?? 0) * 3600 + Number(m[2]) * 60 + Number(m[3]);
  if (seconds > durationSeconds) return { ok: false, problem: `The session lasted ${formatMinSec(durationSeconds)} (got ${formatMinSec(seconds)})` };
  return { ok: true, seconds };
}
