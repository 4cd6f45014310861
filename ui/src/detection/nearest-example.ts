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
 * How much nearer (in cosine distance) a false alarm must be than the
 * nearest kept detection. Chosen on the fixtures: see the README's
 * detection measurements.
 */
export const PROBABLY_NOT_MARGIN = 0.1;

/** The smallest distance from `x` to one of `set`; Infinity for an empty set. */
export function nearestDistance(x: ArrayLike<number>, set: readonly ArrayLike<number>[]): number {
  let best = Infinity;
  for (const example of set) best = Math.min(best, cosineDistance(x, example));
  return best;
}

/** True when the detection is probably not a vocalization by the household's examples. */
export function isProbablyNot(
  embedding: ArrayLike<number> | null | undefined,
  examples: HouseholdExamples,
  margin: number = PROBABLY_NOT_MARGIN,
): boolean {
  if (!embedding || examples.falseAlarms.length === 0) return false;
  return nearestDistance(embedding, examples.falseAlarms) + margin < nearestDistance(embedding, examples.kept);
}
