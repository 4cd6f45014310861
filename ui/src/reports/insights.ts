// Coaching insights: the record shared with the dashboard, and the session
// insight shown on a session's report.

import type { SessionWithStats } from "../data";

export type InsightType = "milestone" | "trend" | "tip" | "encouragement";

export interface Insight {
  id: string;
  type: InsightType;
  /** Carried with the record; the insight card draws the type's icon instead. */
  icon: string;
  title: string;
  body: string;
  /** Higher comes first. */
  priority: number;
}

type InsightStats = Pick<SessionWithStats, "id" | "total_vocalizations" | "vocalizations_per_minute" | "quiet_ratio">;

/**
 * The insight for one session, or null. `session` is the session with its
 * statistics laid over it and `finished` the finished, visible sessions with
 * statistics, oldest first. Both carry the statistics row's `id`, which is
 * how the session is found; a session that is not in the list (unfinished,
 * hidden, no statistics) gets no insight.
 */
export function sessionInsight(
  session: Pick<InsightStats, "id">,
  finished: readonly InsightStats[],
  name: string,
): Insight | null {
  const index = finished.findIndex((row) => row.id === session.id);
  if (index < 0) return null;
  const current = finished[index];

  if (current.total_vocalizations === 0) {
    return {
      id: "session-perfect",
      type: "milestone",
      icon: "🤫",
      title: "Perfect silence!",
      body: `${name} didn't make a sound. This is exactly what settling looks like.`,
      priority: 10,
    };
  }

  if (index > 0) {
    const rate = current.vocalizations_per_minute;
    const previousRate = finished[index - 1].vocalizations_per_minute;
    if (rate < previousRate * 0.7) {
      const percentage = Math.round((1 - rate / previousRate) * 100);
      return {
        id: "session-improved",
        type: "trend",
        icon: "📉",
        title: "Better than last time!",
        body: `${name} vocalized ${percentage}% less per minute compared to the previous report card. Keep it up!`,
        priority: 8,
      };
    }
    if (rate > previousRate * 1.5) {
      return {
        id: "session-rougher",
        type: "tip",
        icon: "💛",
        title: "A tougher session",
        body: `${name} had a harder time today. That's normal — progress isn't linear. Try a shorter session tomorrow and end on a positive note.`,
        priority: 7,
      };
    }
  }

  if (current.quiet_ratio > 0.85) {
    return {
      id: "session-calm",
      type: "encouragement",
      icon: "🌿",
      title: "A calm report card",
      body: `${name} was quiet for ${Math.round(current.quiet_ratio * 100)}% of the session. The settling skill is building.`,
      priority: 6,
    };
  }
  return null;
}
