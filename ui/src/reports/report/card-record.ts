// The report card image's record, built from what the report has loaded.

import type { Session, SessionStats, VocalizationEvent } from "@/data";
import { formatReportDuration } from "@/lib/format";
import type { CardRecord } from "../card-image/layout";
import { parseUtcTimestamp } from "@/lib/timestamps";
import { cardDate } from "./dates";

export function buildCardRecord(
  name: string,
  grade: string,
  session: Pick<Session, "started_at" | "duration_seconds">,
  stats: SessionStats,
  events: readonly Pick<VocalizationEvent, "session_offset_ms" | "event_type">[],
  locale?: string,
): CardRecord {
  return {
    petName: name,
    grade,
    date: cardDate(parseUtcTimestamp(session.started_at), locale),
    duration: formatReportDuration(session.duration_seconds),
    totalVocalizations: stats.total_vocalizations,
    vocalizationsPerMinute: stats.vocalizations_per_minute,
    timeToFirstSeconds: stats.time_to_first_seconds,
    longestQuietStreak: stats.longest_quiet_streak_seconds ?? 0,
    quietRatio: stats.quiet_ratio,
    barkCount: stats.bark_count,
    howlCount: stats.howl_count,
    whimperCount: stats.whimper_count,
    events: events.map((e) => ({ offsetMs: e.session_offset_ms, type: e.event_type })),
    durationSeconds: session.duration_seconds ?? 0,
  };
}

/** "<name>s_report_card.png", as the save dialog proposes it. */
export const cardFileName = (name: string) => `${name}s_report_card.png`;
/** "<name>s_reel.mp4". */
export const reelFileName = (name: string) => `${name}s_reel.mp4`;

/** The reel's poster: its path with the final ".mp4" replaced by "_thumb.jpg". */
export function reelPosterPath(reelPath: string): string | null {
  return reelPath.endsWith(".mp4") ? `${reelPath.slice(0, -4)}_thumb.jpg` : null;
}
