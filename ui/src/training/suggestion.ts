// The next practice absence, from the sessions so far (oldest first).
//
// The rule, as trainers grade absences below the dog's threshold:
// - no session with a plan yet: 1 min, or, when there are sessions without a
//   plan, 0.8 × the median of their calm lengths (until the first episode, or
//   the whole session), at least 30 s;
// - after a session over threshold at t (the owner's word, or the first
//   episode): at most 0.8 × t, at least 30 s;
// - after a session below threshold planned at P: between P and 1.2 × P,
//   stepping from the current level instead when P was below it (a calm easy
//   session does not lower the level); but every third suggestion of a run of
//   calm sessions is an easy one, 50–70 % of the current level;
// - never more than 1.2 × the longest planned absence ever below threshold,
//   nor more than 8 h;
// - rounded: from 10 min to whole minutes, from 1 min to 15 s, below to 5 s.
//   The caps ("at most", "never more") win over the range, and the range's
//   lower end over its upper one when no rounded length fits between them.
// The current level is the longest planned absence below threshold since the
// last session over it. Where the rule gives a range, the history itself
// picks the point in it, so lengths vary from session to session but every
// screen shows the same suggestion.
import type { Outcome } from "./outcome";
import { MAX_PLAN_SECONDS, MIN_PLAN_SECONDS } from "./plan-length";

export interface PastSession {
  id: number;
  plannedSeconds: number | null;
  outcome: Outcome;
  /** Until the first stress sign, or the whole session. */
  calmSeconds: number;
}

export type SuggestionReason = "first" | "from unplanned sessions" | "step up" | "easy" | "step back";

export interface Suggestion {
  seconds: number;
  reason: SuggestionReason;
}

const FIRST_PLAN_SECONDS = 60;

const stepOf = (seconds: number): number => (seconds >= 600 ? 60 : seconds >= 60 ? 15 : 5);

// The grid's boundaries (1 min, 10 min) are multiples of every smaller step,
// so each of these lands on the grid.
export const roundPlan = (s: number): number => Math.round(s / stepOf(s)) * stepOf(s);
const floorPlan = (s: number): number => Math.floor(s / stepOf(s)) * stepOf(s);
const ceilPlan = (s: number): number => Math.ceil(s / stepOf(s)) * stepOf(s);

/** A rounded length inside [lo, hi] at `at` (0–1) of the way, or the lower end's when none fits. */
function within(lo: number, hi: number, at: number): number {
  const r = roundPlan(lo + at * (hi - lo));
  if (r > hi) return Math.max(floorPlan(hi), ceilPlan(lo));
  if (r < lo) return ceilPlan(lo);
  return r;
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const planned = (history: readonly PastSession[]) =>
  history.filter((s): s is PastSession & { plannedSeconds: number } => s.plannedSeconds !== null && s.outcome.kind !== "no plan");

/** The longest planned absence below threshold since the last one over it; null when there is none. */
export function currentLevel(history: readonly PastSession[]): number | null {
  let level: number | null = null;
  for (const s of planned(history)) {
    if (s.outcome.kind === "over") level = null;
    else level = Math.max(level ?? 0, s.plannedSeconds);
  }
  return level;
}

/** A fraction 0–1 that the history alone decides (a hash of its planned sessions). */
export function variationOf(history: readonly PastSession[]): number {
  let h = 0x811c9dc5;
  for (const s of planned(history)) {
    for (const n of [s.id, s.plannedSeconds]) {
      h ^= n >>> 0;
      h = Math.imul(h, 0x01000193) >>> 0;
    }
  }
  h ^= h >>> 15;
  h = Math.imul(h, 0x2c1b3c6d) >>> 0;
  h ^= h >>> 12;
  return (h >>> 0) / 2 ** 32;
}

export function suggestNext(history: readonly PastSession[], variation: number = variationOf(history)): Suggestion {
  const plans = planned(history);
  if (plans.length === 0) {
    const unplanned = history.filter((s) => s.plannedSeconds === null).map((s) => s.calmSeconds);
    if (unplanned.length === 0) return { seconds: FIRST_PLAN_SECONDS, reason: "first" };
    const seconds = Math.min(MAX_PLAN_SECONDS, Math.max(MIN_PLAN_SECONDS, roundPlan(0.8 * median(unplanned))));
    return { seconds, reason: "from unplanned sessions" };
  }

  const calm = plans.filter((s) => s.outcome.kind === "below").map((s) => s.plannedSeconds);
  const cap = Math.min(MAX_PLAN_SECONDS, calm.length ? floorPlan(1.2 * Math.max(...calm)) : MAX_PLAN_SECONDS);
  const last = plans[plans.length - 1];
  const limited = (seconds: number, reason: SuggestionReason): Suggestion => ({
    seconds: Math.max(MIN_PLAN_SECONDS, Math.min(cap, seconds)),
    reason,
  });

  if (last.outcome.kind === "over") return limited(floorPlan(0.8 * last.outcome.atSeconds), "step back");

  let run = 0;
  for (let i = plans.length - 1; i >= 0 && plans[i].outcome.kind === "below"; i--) run++;
  const level = currentLevel(history) ?? last.plannedSeconds;
  if (run % 3 === 0) return limited(within(0.5 * level, 0.7 * level, variation), "easy");
  const base = Math.max(last.plannedSeconds, level);
  return limited(within(base, 1.2 * base, variation), "step up");
}
