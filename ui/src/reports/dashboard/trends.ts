// Trends across sessions: the recent sessions' mean against the early ones'.
// "recent" is the mean of the last 3 values and "early" the mean of the first
// min(3, n - 1), so two sessions already compare the second with the first.

export type TrendDirection = "down" | "up" | "flat";

export interface Trend {
  direction: TrendDirection;
  /** Whole per cent, never negative. */
  percent: number;
}

const mean = (values: readonly number[]) => values.reduce((sum, v) => sum + v, 0) / values.length;

/** Per cent change of recent against early, or null with too few values or an early mean of 0. */
function percentChange(values: readonly number[], minimum: number): number | null {
  if (values.length < minimum) return null;
  const recent = mean(values.slice(-3));
  const early = mean(values.slice(0, Math.min(3, values.length - 1)));
  if (early === 0) return null;
  // Stored figures have few decimals; without this a drop from 2.0 to 1.9
  // would come out as -5.000000000000016 and cross the 5 % line.
  return Math.round(((recent - early) / early) * 100 * 1e6) / 1e6;
}

/** The headline figures' trend: a move of more than 5 % either way counts. */
export function headlineTrend(values: readonly number[]): Trend {
  const change = percentChange(values, 2);
  if (change === null) return { direction: "flat", percent: 0 };
  const direction: TrendDirection = change < -5 ? "down" : change > 5 ? "up" : "flat";
  return { direction, percent: Math.round(Math.abs(change)) };
}

/**
 * The training insights' long-run change in per cent, or null when there is
 * no trend (fewer than 3 values, or an early mean of 0). Callers count only
 * changes beyond ±10.
 */
export function longRunChange(values: readonly number[]): number | null {
  return percentChange(values, 3);
}
