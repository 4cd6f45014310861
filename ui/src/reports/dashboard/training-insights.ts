// Training insights drawn from the whole history of finished, visible
// sessions (oldest first): the rules in a fixed order, then the rotating tip,
// then the four with the highest priority.

import type { SessionWithStats } from "@/data";
import { parseUtcTimestamp } from "@/lib/timestamps";
import type { Insight } from "../insights";
import { longRunChange } from "./trends";

export type InsightSession = Pick<
  SessionWithStats,
  | "started_at"
  | "total_vocalizations"
  | "vocalizations_per_minute"
  | "time_to_first_seconds"
  | "longest_quiet_streak_seconds"
  | "quiet_ratio"
  | "bark_count"
  | "howl_count"
  | "whimper_count"
>;

export const MAX_TRAINING_INSIGHTS = 4;
const DAY_MS = 24 * 60 * 60 * 1000;

const mean = (values: readonly number[]) => values.reduce((sum, v) => sum + v, 0) / values.length;
const sum = (values: readonly number[]) => values.reduce((total, v) => total + v, 0);

type TipText = Pick<Insight, "id" | "icon" | "title"> & { body: (name: string) => string };

/** The rotating tips, in order; one of them is always among the insights. */
export const TRAINING_TIPS: readonly TipText[] = [
  {
    id: "tip-departure-cues",
    icon: "🔑",
    title: "Desensitize departure cues",
    body: (name) =>
      `Pick up your keys, put on your shoes, grab your bag — then sit back down. Do this randomly throughout the day so ${name} stops associating these actions with you leaving.`,
  },
  {
    id: "tip-calm-returns",
    icon: "🏠",
    title: "Keep arrivals low-key",
    body: (name) =>
      `When you come home, wait until ${name} is calm before giving attention. Dramatic reunions teach dogs that your absence is a big deal.`,
  },
  {
    id: "tip-exercise",
    icon: "🏃",
    title: "Exercise before practice",
    body: (name) =>
      `A tired dog is a calmer dog. Try a walk or play session before recording a report card. ${name} will find it easier to settle with less pent-up energy.`,
  },
  {
    id: "tip-safe-space",
    icon: "🛋️",
    title: "Create a comfort zone",
    body: (name) =>
      `Make ${name}'s alone-time spot the coziest place in the house. A comfortable bed, a safe chew toy, and maybe a piece of clothing with your scent.`,
  },
  {
    id: "tip-graduated",
    icon: "📈",
    title: "Graduate slowly",
    body: () =>
      "Increase absence duration by small increments (2-5 minutes). If a session goes badly, drop back to a shorter duration for the next few sessions before trying again.",
  },
];

/** The tip for a history of `sessionCount` sessions: position count mod 5. */
export function rotatingTip(sessionCount: number, name: string): Insight {
  const tip = TRAINING_TIPS[sessionCount % TRAINING_TIPS.length];
  return { id: tip.id, type: "tip", icon: tip.icon, title: tip.title, body: tip.body(name), priority: 2 };
}

/**
 * Days from the first to the last session's start, fractional, at least 1,
 * and the sessions per day over that span.
 */
export function practiceFrequency(sessions: readonly Pick<InsightSession, "started_at">[]): {
  days: number;
  perDay: number;
} {
  if (sessions.length === 0) return { days: 1, perDay: 0 };
  const first = parseUtcTimestamp(sessions[0].started_at).getTime();
  const last = parseUtcTimestamp(sessions[sessions.length - 1].started_at).getTime();
  const span = (last - first) / DAY_MS;
  const days = Number.isFinite(span) ? Math.max(1, span) : 1;
  return { days, perDay: sessions.length / days };
}

/** Every insight the rules give, in rule order, before sorting and cutting. */
export function allTrainingInsights(sessions: readonly InsightSession[], name: string): Insight[] {
  const out: Insight[] = [];
  const add = (insight: Insight) => out.push(insight);
  const last = sessions.at(-1);

  const rateChange = longRunChange(sessions.map((s) => s.vocalizations_per_minute));
  if (rateChange !== null && rateChange < -10) {
    add({
      id: "rate-improving",
      type: "trend",
      icon: "📉",
      title: `${name} is barking less`,
      body: `Vocalization rate is trending down. ${name} is learning that being alone is okay. Keep sessions consistent and gradually extend the duration.`,
      priority: 10,
    });
  } else if (rateChange !== null && rateChange > 10) {
    add({
      id: "rate-declining",
      type: "tip",
      icon: "💡",
      title: "Vocalizations are increasing",
      body: `${name} might be getting more anxious. Try shorter sessions to rebuild confidence, and make sure departures are calm and low-key. Avoid dramatic goodbyes.`,
      priority: 9,
    });
  }

  const times = sessions.map((s) => s.time_to_first_seconds).filter((t): t is number => t !== null);
  const timeChange = longRunChange(times);
  if (timeChange !== null && timeChange > 10) {
    const recentMean = Math.round(mean(times.slice(-3)));
    add({
      id: "ttf-improving",
      type: "milestone",
      icon: "⏱️",
      title: `${name} waits longer before vocalizing`,
      body: `${name} is now waiting about ${recentMean} seconds on average before the first bark. This is real progress! Try extending your absences by a few minutes.`,
      priority: 10,
    });
  } else if (timeChange !== null && timeChange < -10) {
    add({
      id: "ttf-declining",
      type: "tip",
      icon: "🚪",
      title: "First bark is coming sooner",
      body: `${name} is starting to vocalize earlier in sessions. Practice very short "departures" (30 seconds to 2 minutes) to rebuild the habit of staying calm when you leave.`,
      priority: 8,
    });
  }

  if (last && last.quiet_ratio > 0.9) {
    add({
      id: "quiet-excellent",
      type: "encouragement",
      icon: "🌟",
      title: `${name} was quiet ${Math.round(last.quiet_ratio * 100)}% of the last session`,
      body: "That's excellent! Mostly quiet sessions mean the training is working. Consider trying a slightly longer absence next time.",
      priority: 7,
    });
  } else if (last && last.quiet_ratio < 0.5) {
    add({
      id: "quiet-low",
      type: "tip",
      icon: "🧘",
      title: "Last session was mostly vocal",
      body: `${name} was vocalizing more than half the session. Try leaving a frozen Kong or puzzle toy to create a positive association with alone time. Keep the next session shorter.`,
      priority: 8,
    });
  }

  const longestStreak = Math.max(0, ...sessions.map((s) => s.longest_quiet_streak_seconds ?? 0));
  const streakMinutes = Math.round(longestStreak / 60);
  if (longestStreak > 600) {
    add({
      id: "streak-milestone",
      type: "milestone",
      icon: "🏆",
      title: `${streakMinutes} minute quiet streak!`,
      body: `${name}'s longest quiet period was ${streakMinutes} minutes. That's a sign of genuine settling. Celebrate the small wins!`,
      priority: 6,
    });
  } else if (longestStreak > 300) {
    add({
      id: "streak-good",
      type: "encouragement",
      icon: "🎉",
      title: `${streakMinutes} minute quiet streak`,
      body: `${name} managed ${streakMinutes} minutes of quiet time. This shows the ability to self-soothe. Keep building on this foundation.`,
      priority: 5,
    });
  }

  const barks = sum(sessions.map((s) => s.bark_count));
  const howls = sum(sessions.map((s) => s.howl_count));
  const whimpers = sum(sessions.map((s) => s.whimper_count));
  if (howls > barks && howls > 5) {
    add({
      id: "howl-dominant",
      type: "tip",
      icon: "🐺",
      title: `${name} howls more than barks`,
      body: "Howling often indicates distress or loneliness rather than alerting. Try leaving a worn t-shirt with your scent near the crate, and consider calming music or white noise.",
      priority: 7,
    });
  }
  if (whimpers > barks + howls && whimpers > 5) {
    add({
      id: "whimper-dominant",
      type: "tip",
      icon: "🥺",
      title: `${name} whimpers a lot`,
      body: "Frequent whimpering suggests anxiety rather than frustration. Focus on building positive associations: treat-dispensing toys, calm departures, and practicing very short separations throughout the day.",
      priority: 7,
    });
  }

  const { days, perDay } = practiceFrequency(sessions);
  if (sessions.length >= 2 && perDay >= 1) {
    add({
      id: "freq-great",
      type: "encouragement",
      icon: "📅",
      title: "Great consistency!",
      body: `You're practicing about ${perDay.toFixed(1)} times per day. Consistent, short sessions are the gold standard for separation anxiety training.`,
      priority: 4,
    });
  } else if (perDay < 0.3 && sessions.length >= 3) {
    add({
      id: "freq-low",
      type: "tip",
      icon: "📆",
      title: "Try more frequent sessions",
      body: `${name} has had ${sessions.length} sessions over ${Math.round(days)} days. Separation anxiety improves faster with daily practice, even if sessions are very short (5-10 minutes).`,
      priority: 6,
    });
  }

  if (sessions.length >= 5) {
    const rates = sessions.map((s) => s.vocalizations_per_minute);
    if (mean(rates.slice(-3)) < mean(rates.slice(0, 3)) / 2) {
      add({
        id: "overall-major-improvement",
        type: "milestone",
        icon: "🌈",
        title: `${name} has improved dramatically`,
        body: `Vocalization rate has dropped by more than half compared to the first few sessions. ${name} is making real progress learning to settle. You're doing amazing work together!`,
        priority: 10,
      });
    }
  }

  if (last && last.total_vocalizations === 0) {
    add({
      id: "zero-vocs",
      type: "milestone",
      icon: "🤫",
      title: "A perfectly quiet session!",
      body: `${name} didn't vocalize at all during the last report card. This is a huge milestone! Consider gradually extending the duration of your absences.`,
      priority: 10,
    });
  }

  add(rotatingTip(sessions.length, name));
  return out;
}

/** Highest priority first, ties in rule order (the sort is stable); at most four. */
export function trainingInsights(sessions: readonly InsightSession[], name: string): Insight[] {
  return [...allTrainingInsights(sessions, name)]
    .sort((a, b) => b.priority - a.priority)
    .slice(0, MAX_TRAINING_INSIGHTS);
}
