// The dashboard's chart data: one point per session, and how many points a
// chart of a given width can show legibly.
//
// With hundreds of sessions on a narrow window a point per session leaves a
// pixel or two per session: dots merge into a smear and bars vanish. So when
// the sessions outnumber what the plot can hold, consecutive sessions are
// averaged into groups of equal size, counted back from the newest so the
// latest sessions keep the finest grouping; the tooltip names the dates and
// how many report cards a point stands for. Dots are drawn only while they
// have room to stand apart, and the x axis drops labels that would collide.

import type { SessionWithStats } from "@/data";
import { formatShortDate, type LocalTimeOptions } from "@/lib/timestamps";

export interface ChartPoint {
  /** The x axis label: the (newest) session's local short date. */
  date: string;
  perMinute: number;
  timeToFirst: number | null;
  quietStreak: number;
  /** Whole per cent. */
  quietRatio: number;
  barks: number;
  howls: number;
  whimpers: number;
  /** Restless minutes from the camera, 1 decimal; null for a session without measured motion. */
  restlessMinutes: number | null;
  /** How many sessions the point stands for: 1 unless sessions were grouped. */
  sessions: number;
  /** The tooltip's heading: the date, or "<first> – <last>" for a group. */
  label: string;
}

export type ChartRow = Pick<
  SessionWithStats,
  | "started_at"
  | "vocalizations_per_minute"
  | "time_to_first_seconds"
  | "longest_quiet_streak_seconds"
  | "quiet_ratio"
  | "bark_count"
  | "howl_count"
  | "whimper_count"
>;

export function chartPoint(row: ChartRow, options?: LocalTimeOptions, restlessMs?: number): ChartPoint {
  const date = formatShortDate(row.started_at, options);
  return {
    date,
    perMinute: row.vocalizations_per_minute,
    timeToFirst: row.time_to_first_seconds,
    quietStreak: row.longest_quiet_streak_seconds,
    quietRatio: Math.round(row.quiet_ratio * 100),
    barks: row.bark_count,
    howls: row.howl_count,
    whimpers: row.whimper_count,
    restlessMinutes: restlessMs === undefined ? null : Math.round(restlessMs / 6000) / 10,
    sessions: 1,
    label: date,
  };
}

/** Horizontal room a point needs to be told apart from its neighbours. */
export const MIN_POINT_SPACING_PX = 8;
/** Room a dot (radius 4 with a 2 px outline) needs to stand clear of the next. */
export const MIN_DOT_SPACING_PX = 14;

/** The most points a plot `plotWidth` pixels wide shows; never fewer than 2. */
export function maxPointsFor(plotWidth: number): number {
  return Math.max(2, Math.floor(Math.max(0, plotWidth) / MIN_POINT_SPACING_PX));
}

/** Sessions per point: 1 while they fit, else the smallest group size that fits. */
export function groupSize(sessionCount: number, maxPoints: number): number {
  return sessionCount <= maxPoints ? 1 : Math.ceil(sessionCount / maxPoints);
}

/** Whether the dots of `pointCount` points on a plot `plotWidth` wide have room. */
export function showDots(pointCount: number, plotWidth: number): boolean {
  return pointCount <= 1 || plotWidth / pointCount >= MIN_DOT_SPACING_PX;
}

const round2 = (n: number) => Math.round(n * 100) / 100;
const mean = (values: readonly number[]) => values.reduce((s, v) => s + v, 0) / values.length;

/** The mean session of a group: figures averaged, times to first and restless minutes over the sessions that have one. */
export function mergePoints(group: readonly ChartPoint[]): ChartPoint {
  if (group.length === 1) return group[0];
  const times = group.map((p) => p.timeToFirst).filter((t): t is number => t !== null);
  const restless = group.map((p) => p.restlessMinutes).filter((t): t is number => t !== null);
  const first = group[0];
  const last = group[group.length - 1];
  return {
    date: last.date,
    perMinute: round2(mean(group.map((p) => p.perMinute))),
    timeToFirst: times.length > 0 ? round2(mean(times)) : null,
    quietStreak: round2(mean(group.map((p) => p.quietStreak))),
    quietRatio: Math.round(mean(group.map((p) => p.quietRatio))),
    barks: round2(mean(group.map((p) => p.barks))),
    howls: round2(mean(group.map((p) => p.howls))),
    whimpers: round2(mean(group.map((p) => p.whimpers))),
    restlessMinutes: restless.length > 0 ? round2(mean(restless)) : null,
    sessions: group.reduce((n, p) => n + p.sessions, 0),
    label: first.date === last.date ? last.date : `${first.date} – ${last.date}`,
  };
}

/**
 * At most `maxPoints` points from `points` (oldest first): unchanged when they
 * fit, else groups of equal size counted back from the newest, the oldest
 * group taking the remainder.
 */
export function fitPoints(points: readonly ChartPoint[], maxPoints: number): ChartPoint[] {
  const size = groupSize(points.length, maxPoints);
  if (size === 1) return [...points];
  const out: ChartPoint[] = [];
  for (let end = points.length; end > 0; end -= size) {
    out.push(mergePoints(points.slice(Math.max(0, end - size), end)));
  }
  return out.reverse();
}
