// A finished session's figures as the live session's last event gives them
// (MQTT's last report, Home Assistant's "Calm score"): the calm score and its
// grade, which a session that was not heard does not have, and its counts.

import type { SessionAndStats } from "@/data";
import type { SessionEvent } from "@/platform/alerts";
import { calculateGrade } from "./grading";
import { isMonitored } from "./monitoring";

export type LastReportFigures = Omit<Extract<SessionEvent, { kind: "last_report" }>, "kind" | "sessionId">;

/** null for a session without statistics (or without a row). */
export function lastReportFigures({ session, stats }: SessionAndStats): LastReportFigures | null {
  if (!session || !stats) return null;
  const grade = isMonitored(session) ? calculateGrade(stats.vocalizations_per_minute, stats.quiet_ratio, stats.time_to_first_seconds) : null;
  return {
    calmScore: grade?.score ?? null,
    grade: grade?.letter ?? null,
    counts: { vocalizations: stats.total_vocalizations, bark: stats.bark_count, howl: stats.howl_count, whimper: stats.whimper_count },
    durationSeconds: session.duration_seconds ?? 0,
  };
}
