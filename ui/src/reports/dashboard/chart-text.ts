// The progress charts in words and rows, for screen readers: for each series
// where it started and ended over the points shown and its lowest and highest,
// then every point. The points are the ones the chart draws (grouped when the
// sessions outnumber its room), so the table and the picture agree.

import type { ChartTextProps } from "@/components/chart";
import type { ChartPoint } from "./chart-series";

type NumericKey = "perMinute" | "timeToFirst" | "quietStreak" | "quietRatio" | "barks" | "howls" | "whimpers" | "restlessMinutes";

export interface SeriesWords {
  key: NumericKey;
  name: string;
  format: (value: number) => string;
}

function seriesSentence(points: readonly ChartPoint[], { key, name, format }: SeriesWords): string {
  const known = points.filter((p) => p[key] !== null) as (ChartPoint & Record<NumericKey, number>)[];
  if (known.length === 0) return `${name}: none yet`;
  const first = known[0];
  const last = known[known.length - 1];
  const low = known.reduce((best, p) => (p[key] < best[key] ? p : best));
  const high = known.reduce((best, p) => (p[key] > best[key] ? p : best));
  if (known.length === 1) return `${name} ${format(first[key])} on ${first.label}`;
  return `${name} from ${format(first[key])} on ${first.label} to ${format(last[key])} on ${last.label}, lowest ${format(low[key])} on ${low.label}, highest ${format(high[key])} on ${high.label}`;
}

/** `title` and each series' course over `points` (oldest first), and the points as rows. */
export function progressChartText(title: string, points: readonly ChartPoint[], series: readonly SeriesWords[]): ChartTextProps {
  const summary =
    points.length === 0
      ? `${title}: no report cards yet.`
      : `${title}, over ${points.length === 1 ? "1 point" : `${points.length} points`}: ${series.map((s) => seriesSentence(points, s)).join("; ")}.`;
  return {
    summary,
    columns: ["Date", ...series.map((s) => s.name)],
    rows: points.map((p) => [p.label, ...series.map(({ key, format }) => (p[key] === null ? "none" : format(p[key] as number)))]),
  };
}
