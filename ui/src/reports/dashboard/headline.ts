// The dashboard's three headline figures with their trend marks and captions.

import type { SessionWithStats } from "@/data";
import { formatHeadlineDuration } from "@/lib/format";
import { headlineTrend, type Trend } from "./trends";

export type HeadlineKind = "rate" | "quiet" | "timeToFirst";

export interface HeadlineFigure {
  kind: HeadlineKind;
  title: string;
  figure: string;
  trend: Trend;
  /** The mark's colour; absent when the trend is flat and no mark is drawn. */
  mark?: "calm" | "alert";
  caption: string;
}

export type HeadlineRow = Pick<SessionWithStats, "vocalizations_per_minute" | "quiet_ratio" | "time_to_first_seconds">;

const mean = (values: readonly number[]) => (values.length ? values.reduce((s, v) => s + v, 0) / values.length : 0);

/** Calm for the good direction, alert for the bad one, nothing when flat. */
function markFor(trend: Trend, good: "up" | "down"): HeadlineFigure["mark"] {
  if (trend.direction === "flat") return undefined;
  return trend.direction === good ? "calm" : "alert";
}

/** The figures for `rows` (oldest first, at least one) and the display name. */
export function headlineFigures(rows: readonly HeadlineRow[], name: string): HeadlineFigure[] {
  const rates = rows.map((r) => r.vocalizations_per_minute);
  const rateTrend = headlineTrend(rates);
  const ratios = rows.map((r) => r.quiet_ratio);
  const quietTrend = headlineTrend(ratios);
  const meanRatio = mean(ratios);
  const times = rows.map((r) => r.time_to_first_seconds).filter((t): t is number => t !== null);
  const timeTrend = headlineTrend(times);
  const latest = rows.at(-1)?.time_to_first_seconds ?? null;

  return [
    {
      kind: "rate",
      title: "Avg Vocalizations/min",
      figure: mean(rates).toFixed(1),
      trend: rateTrend,
      mark: markFor(rateTrend, "down"),
      caption:
        rateTrend.direction === "down"
          ? `${name} is getting calmer!`
          : rateTrend.direction === "up"
            ? "Keep practicing, it takes time"
            : `${name} is holding steady`,
    },
    {
      kind: "quiet",
      title: "Avg Quiet Ratio",
      figure: `${Math.round(meanRatio * 100)}%`,
      trend: quietTrend,
      mark: markFor(quietTrend, "up"),
      caption: meanRatio > 0.8 ? `${name} is doing great!` : `${name} is learning, be patient`,
    },
    {
      kind: "timeToFirst",
      title: "Latest Time to First",
      figure: latest === null ? "N/A" : formatHeadlineDuration(latest),
      trend: timeTrend,
      mark: markFor(timeTrend, "up"),
      caption: timeTrend.direction === "up" ? `${name} waits longer now!` : "Short departures help build confidence",
    },
  ];
}
