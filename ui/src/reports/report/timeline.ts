// The report's timeline chart: five-minute buckets of barks, howls and whimpers.

import type { ChartTextProps } from "@/components/chart";
import type { VocalizationType } from "@/data";

export const BUCKET_SECONDS = 300;

export interface TimelineBucket {
  label: string;
  barks: number;
  howls: number;
  whimpers: number;
}

/** max(1, ceil(duration ÷ 300)); an unfinished session (no duration) has one bucket. */
export function bucketCount(durationSeconds: number | null | undefined): number {
  const d = durationSeconds ?? 0;
  return Math.max(1, Math.ceil((d > 0 ? d : 0) / BUCKET_SECONDS));
}

/** The bucket an offset falls in; anything past the end goes into the last one. */
export function bucketOf(offsetMs: number, count: number): number {
  return Math.max(0, Math.min(Math.floor(offsetMs / 1000 / BUCKET_SECONDS), count - 1));
}

/** Barks and yips are barks, howls are howls, and every other type counts with whimpers. */
export function chartSeriesOf(type: VocalizationType | string): "barks" | "howls" | "whimpers" {
  if (type === "bark" || type === "yip") return "barks";
  if (type === "howl") return "howls";
  return "whimpers";
}

export function timelineBuckets(
  events: readonly { session_offset_ms: number; event_type: string }[],
  durationSeconds: number | null | undefined,
): TimelineBucket[] {
  const count = bucketCount(durationSeconds);
  const buckets = Array.from({ length: count }, (_, b) => ({ label: `${b * 5}m`, barks: 0, howls: 0, whimpers: 0 }));
  for (const e of events) buckets[bucketOf(e.session_offset_ms, count)][chartSeriesOf(e.event_type)] += 1;
  return buckets;
}

const SERIES = ["barks", "howls", "whimpers"] as const;
const SERIES_WORDS = { barks: ["bark", "barks"], howls: ["howl", "howls"], whimpers: ["whimper", "whimpers"] } as const;

/** The timeline chart in words and rows, for screen readers: totals, the busiest stretch, and every bucket. */
export function timelineText(buckets: readonly TimelineBucket[]): ChartTextProps {
  const total = (b: TimelineBucket) => b.barks + b.howls + b.whimpers;
  const sums = SERIES.map((key) => {
    const n = buckets.reduce((acc, b) => acc + b[key], 0);
    return `${n} ${SERIES_WORDS[key][n === 1 ? 0 : 1]}`;
  });
  const busiest = buckets.reduce((best, b) => (total(b) > total(best) ? b : best), buckets[0]);
  const summary =
    busiest && total(busiest) > 0
      ? `Vocalizations per five minutes: ${sums.join(", ")} in all; the most, ${total(busiest)}, in the five minutes from ${busiest.label}.`
      : "Vocalizations per five minutes: none.";
  return {
    summary,
    columns: ["From", "Barks", "Howls", "Whimpers"],
    rows: buckets.map((b) => [b.label, b.barks, b.howls, b.whimpers]),
  };
}
