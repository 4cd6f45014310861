// Milestones (badges): which ones a session earns against other sessions, the
// fixed catalogue of all of them, and how each kind is drawn.

import { Flame, TrendingDown, Trophy, type LucideIcon } from "lucide-react";
import type { SessionStats } from "../data";
import { formatMilestoneDuration } from "../lib/format";

export type MilestoneType = "record" | "improvement" | "streak";

export interface Milestone {
  id: string;
  title: string;
  description: string;
  type: MilestoneType;
}

export type MilestoneStats = Pick<
  SessionStats,
  | "total_vocalizations"
  | "vocalizations_per_minute"
  | "time_to_first_seconds"
  | "longest_quiet_streak_seconds"
  | "quiet_ratio"
>;

export interface OtherSession {
  vocalizations_per_minute: number;
  longest_quiet_streak_seconds?: number | null;
}

const SESSION_COUNT_MILESTONES = [5, 10, 25, 50];

const mean = (values: readonly number[]) => values.reduce((sum, v) => sum + v, 0) / values.length;

/**
 * The milestones `stats` earns against `others` (oldest first), in award
 * order. Callers choose `others`: the report passes every other finished
 * session, the profile only those before this one. A first session earns only
 * "first-session", and "perfect-session" when silent.
 */
export function milestonesEarned(stats: MilestoneStats, others: readonly OtherSession[]): Milestone[] {
  const earned: Milestone[] = [];
  const rate = stats.vocalizations_per_minute;
  const tff = stats.time_to_first_seconds;

  if (others.length === 0) {
    earned.push({
      id: "first-session",
      title: "First report card!",
      description: "You've started tracking. Every session builds a clearer picture.",
      type: "streak",
    });
  }
  if (stats.total_vocalizations === 0) {
    earned.push({
      id: "perfect-session",
      title: "Perfect session!",
      description: "Zero vocalizations — your dog was completely calm the entire time.",
      type: "record",
    });
  }
  if (others.length === 0) return earned;

  if (others.length >= 2) {
    const best = Math.max(...others.map((o) => o.longest_quiet_streak_seconds ?? 0));
    if (stats.longest_quiet_streak_seconds > best) {
      earned.push({
        id: "best-quiet-streak",
        title: "Best quiet streak ever!",
        description: `${formatMilestoneDuration(stats.longest_quiet_streak_seconds)} — a new personal best.`,
        type: "record",
      });
    }
  }
  if (others.length >= 3 && rate < Math.min(...others.map((o) => o.vocalizations_per_minute))) {
    earned.push({
      id: "lowest-rate",
      title: "Lowest vocalization rate!",
      description: `Only ${rate.toFixed(1)}/min — the calmest session yet.`,
      type: "record",
    });
  }
  if (others.length >= 8) {
    const rates = others.map((o) => o.vocalizations_per_minute);
    const recent = mean(rates.slice(-5));
    const earlier = mean(rates.slice(Math.max(0, rates.length - 10), -5));
    if (earlier > 0 && ((earlier - recent) / earlier) * 100 >= 30) {
      earned.push({
        id: "rate-down-30",
        title: "Vocalization rate down 30%+!",
        description: `Average rate dropped from ${earlier.toFixed(1)} to ${recent.toFixed(1)}/min. Real progress.`,
        type: "improvement",
      });
    }
  }
  if (stats.quiet_ratio >= 0.9) {
    earned.push({
      id: "quiet-ratio-90",
      title: "90% quiet!",
      description: `${Math.round(stats.quiet_ratio * 100)}% of the session was calm. Excellent.`,
      type: "record",
    });
  }
  if (tff !== null && tff >= 300) {
    earned.push({
      id: "waited-5-min",
      title: "Patient pup!",
      description: `Waited ${formatMilestoneDuration(tff)} before first bark.`,
      type: "record",
    });
  }
  if (tff !== null && tff >= 600) {
    earned.push({
      id: "waited-10-min",
      title: "Super patient!",
      description: "Waited over 10 minutes before first bark. Amazing progress.",
      type: "record",
    });
  }
  // Vocalizations ÷ rate is the session's length in minutes as the statistics
  // imply it; a silent session has no rate and never qualifies.
  if (rate > 0 && stats.total_vocalizations / rate >= 60) {
    earned.push({
      id: "long-session",
      title: "Marathon session!",
      description: "Over an hour of monitoring. That's dedication.",
      type: "streak",
    });
  }
  if (others.length >= 2) {
    const secondLast = others[others.length - 2].vocalizations_per_minute;
    const last = others[others.length - 1].vocalizations_per_minute;
    if (secondLast > last && last > rate) {
      earned.push({
        id: "back-to-back-improve",
        title: "On a roll!",
        description: "Vocalization rate improved 3 sessions in a row.",
        type: "improvement",
      });
    }
  }
  const count = others.length + 1;
  if (SESSION_COUNT_MILESTONES.includes(count)) {
    earned.push({
      id: `session-count-${count}`,
      title: `${count} sessions!`,
      description: "Consistency is the key to progress. Keep going.",
      type: "streak",
    });
  }
  return earned;
}

/** Every milestone, in the order the profile's badge grid shows them. */
export const MILESTONE_CATALOGUE: readonly Milestone[] = [
  { id: "first-session", title: "First Report Card", description: "Complete your first session", type: "streak" },
  { id: "perfect-session", title: "Perfect Session", description: "Complete a session with zero vocalizations", type: "record" },
  { id: "best-quiet-streak", title: "Best Quiet Streak", description: "Set a new personal best for longest quiet period", type: "record" },
  { id: "lowest-rate", title: "Lowest Rate", description: "Achieve the lowest vocalization rate ever", type: "record" },
  { id: "rate-down-30", title: "Rate Down 30%", description: "Reduce average vocalization rate by 30%+", type: "improvement" },
  { id: "quiet-ratio-90", title: "90% Quiet", description: "Achieve 90%+ quiet ratio in a session", type: "record" },
  { id: "waited-5-min", title: "Patient Pup", description: "Dog waited 5+ minutes before first bark", type: "record" },
  { id: "waited-10-min", title: "Super Patient", description: "Dog waited 10+ minutes before first bark", type: "record" },
  { id: "long-session", title: "Marathon Session", description: "Complete a session longer than 1 hour", type: "streak" },
  { id: "back-to-back-improve", title: "On a Roll", description: "Improve vocalization rate 3 sessions in a row", type: "improvement" },
  { id: "session-count-5", title: "5 Sessions", description: "Complete 5 report cards", type: "streak" },
  { id: "session-count-10", title: "10 Sessions", description: "Complete 10 report cards", type: "streak" },
  { id: "session-count-25", title: "25 Sessions", description: "Complete 25 report cards", type: "streak" },
  { id: "session-count-50", title: "50 Sessions", description: "Complete 50 report cards", type: "streak" },
];

export interface MilestoneTypeStyle {
  icon: LucideIcon;
  /** Background of the report's pill and the profile's badge. */
  fill: string;
  /** Colour of the profile badge's shadow. */
  glow: string;
}

export const MILESTONE_TYPE_STYLES: Readonly<Record<MilestoneType, MilestoneTypeStyle>> = {
  record: { icon: Trophy, fill: "linear-gradient(135deg, #fbbf24, #f59e0b)", glow: "rgba(251,191,36,0.5)" },
  improvement: { icon: TrendingDown, fill: "linear-gradient(135deg, #34d399, #10b981)", glow: "rgba(52,211,153,0.5)" },
  streak: { icon: Flame, fill: "linear-gradient(135deg, #f97316, #ea580c)", glow: "rgba(249,115,22,0.5)" },
};
