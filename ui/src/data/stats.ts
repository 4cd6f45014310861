import { getDatabase } from "./database";
import type { SessionStats } from "./types";

/** The stored figures of a session's statistics row, without its own id. */
export type SessionStatsFigures = Omit<SessionStats, "id">;

/**
 * Replaces the session's statistics row: delete, insert, read back. There is
 * no transaction, so an insert that fails after the delete leaves the session
 * without statistics until the next computation.
 */
export async function replaceSessionStats(figures: SessionStatsFigures): Promise<SessionStats> {
  const db = await getDatabase();
  await db.execute("DELETE FROM session_stats WHERE session_id = $1", [figures.session_id]);
  await db.execute(
    "INSERT INTO session_stats (session_id, total_vocalizations, vocalizations_per_minute, time_to_first_seconds, " +
      "longest_quiet_streak_seconds, quiet_ratio, bark_count, howl_count, whimper_count) " +
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
    [
      figures.session_id,
      figures.total_vocalizations,
      figures.vocalizations_per_minute,
      figures.time_to_first_seconds,
      figures.longest_quiet_streak_seconds,
      figures.quiet_ratio,
      figures.bark_count,
      figures.howl_count,
      figures.whimper_count,
    ],
  );
  const rows = await db.select<SessionStats>("SELECT * FROM session_stats WHERE session_id = $1", [
    figures.session_id,
  ]);
  return rows[0];
}
