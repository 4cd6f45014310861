// The household's own examples against a new detection: one closer to a
// sound the owner dismissed than to any detection they kept, by a margin,
// is probably not a vocalization. Pure; the margin is chosen on the shared
// recordings by bench/detection_eval.

import { cosineDistance } from "./embedding";

export interface HouseholdExamples {
  /** Embeddings of events the owner marked "Not a vocalization". */
  falseAlarms: readonly ArrayLike<number>[];
  /** Embeddings of the household's detections that count. */
  kept: readonly ArrayLike<number>[];
}

/**
 * How much nearer (in cosine distance) a dismissed example must be than the
 * nearest kept detection. On the shared recordings (bench/detection_eval,
 * the growl veto on) every dog detection lies at least 0.047 nearer a kept
 * one than a dismissed one, and the false alarms it marks at least 0.178
 * nearer a dismissed one: 0.1 sits between the two.
 */
export const PROBABLY_NOT_MARGIN = 0.1;

/**
 * And how near the dismissed example must be at all: a household with
 * nothing kept yet would otherwise see every detection as its false alarm.
 * On the same recordings every dog detection lies at least 0.295 from the
 * nearest dismissed example, the false alarms marked at most 0.230.
 */
export const PROBABLY_NOT_NEAREST = 0.25;

/** The smallest distance from `x` to one of `set`; Infinity for an empty set. */
export function nearestDistance(x: ArrayLike<number>, set: readonly ArrayLike<number>[]): number {
  let best = Infinity;
  for (const example of set) best = Math.min(best, cosineDistance(x, example));
  return best;
}

/** True when the detection is probably not a vocalization by the household's examples. */
export function judgedProbablyNot(
  embedding: ArrayLike<number> | null | undefined,
  examples: HouseholdExamples,
  margin: number = PROBABLY_NOT_MARGIN,
): boolean {
  if (!embedding || examples.falseAlarms.length === 0) return false;
  const toDismissed = nearestDistance(embedding, examples.falseAlarms);
  return toDismissed <= PROBABLY_NOT_NEAREST && toDismissed + margin < nearestDistance(embedding, examples.kept);
}
