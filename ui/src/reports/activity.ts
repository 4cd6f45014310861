// Where in a session the vocalizations fell: event counts in equal bins over
// the duration, smoothed with a triangular window. The report's activity
// strip and the report card image both draw from these.

export const ACTIVITY_BIN_COUNT = 200;

/**
 * Counts offsets (milliseconds) into `binCount` equal bins over the duration,
 * each bin closed at its start and open at its end. An offset at or past the
 * end, or before the start, falls in no bin.
 */
export function activityBins(offsetsMs: readonly number[], durationSeconds: number, binCount = ACTIVITY_BIN_COUNT): number[] {
  const counts = new Array<number>(binCount).fill(0);
  const durationMs = durationSeconds * 1000;
  if (!(durationMs > 0)) return counts;
  for (const offset of offsetsMs) {
    if (!(offset >= 0) || offset >= durationMs) continue;
    // Floating error must not move an offset across a bin edge: check the
    // edges the same way they are defined.
    let bin = Math.floor((offset * binCount) / durationMs);
    if (bin > 0 && (bin * durationMs) / binCount > offset) bin -= 1;
    else if (bin < binCount - 1 && ((bin + 1) * durationMs) / binCount <= offset) bin += 1;
    counts[Math.min(bin, binCount - 1)] += 1;
  }
  return counts;
}

/**
 * Weighted mean of each bin and its `radius` neighbours on each side (clipped
 * at the ends), with weights 1 − |distance| ÷ (radius + 1), divided by the sum
 * of the weights actually used.
 */
export function smoothBins(counts: readonly number[], radius: number): number[] {
  const n = counts.length;
  return counts.map((_, i) => {
    let sum = 0;
    let weights = 0;
    for (let j = Math.max(0, i - radius); j <= Math.min(n - 1, i + radius); j++) {
      const w = 1 - Math.abs(j - i) / (radius + 1);
      sum += counts[j] * w;
      weights += w;
    }
    return sum / weights;
  });
}

/** The largest value, at least 0.001, so that an all-zero strip never divides by zero. */
export function activityPeak(values: readonly number[]): number {
  return Math.max(0.001, ...values);
}

export interface TimeLabel {
  /** Whole seconds from the session start. */
  seconds: number;
  /** 0 at the left edge, 1 at the right. */
  fraction: number;
}

/**
 * Evenly spread time labels under a strip: min(maxLabels, whole minutes + 1)
 * of them; a session under a minute gets the single label at 0.
 */
export function activityTimeLabels(durationSeconds: number, maxLabels: number): TimeLabel[] {
  const k = Math.min(maxLabels, Math.floor(Math.max(0, durationSeconds) / 60) + 1);
  if (k <= 1) return [{ seconds: 0, fraction: 0 }];
  return Array.from({ length: k }, (_, j) => ({
    seconds: Math.round((j / (k - 1)) * durationSeconds),
    fraction: j / (k - 1),
  }));
}
