import { getDatabase } from "./database";
import { countedEvents } from "./event-corrections";
import { heardSeconds, sessionFigures } from "./figures";
import { getSessionEvents } from "./events";
import { getSession } from "./sessions";
import type { SessionStats } from "./types";

/** The stored figures of a session's statistics row, without its own id. */
export type SessionStatsFigures = Omit<SessionStats, "id">;

/**
 * Deletes the session's statistics row and inserts `figures` in its place;
 * the session's id is `$1` and the figures follow from `$2` in
 * `statsValues` order, so the text joins others in one transaction.
 */
export const REPLACE_STATS_SQL =
  "DELETE FROM session_stats WHERE session_id = $1;\n" +
  "INSERT INTO session_stats (session_id, total_vocalizations, vocalizations_per_minute, time_to_first_seconds, " +
  "longest_quiet_streak_seconds, quiet_ratio, bark_count, howl_count, whimper_count) " +
  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9);";

export function statsValues(figures: SessionStatsFigures): (number | null)[] {
  return [
    figures.session_id,
    figures.total_vocalizations,
    figures.vocalizations_per_minute,
    figures.time_to_first_seconds,
    figures.longest_quiet_streak_seconds,
    figures.quiet_ratio,
    figures.bark_count,
    figures.howl_count,
    figures.whimper_count,
  ];
}

export async function readSessionStats(sessionId: number): Promise<SessionStats | null> {
  const db = await getDatabase();
  const rows = await db.select<SessionStats>("SELECT * FROM session_stats WHERE session_id = $1", [sessionId]);
  return rows[0] ?? null;
}

/**
 * Replaces the session's statistics row in one transaction (a failed insert
 * keeps the old row) and reads it back.
 */
export async function replaceSessionStats(figures: SessionStatsFigures): Promise<SessionStats> {
  const db = await getDatabase();
  await db.execute(`BEGIN;\n${REPLACE_STATS_SQL}\nCOMMIT;`, statsValues(figures));
  return (await readSessionStats(figures.session_id)) as SessionStats;
}

/**
 * Computes and stores the session's statistics row from the events that
 * count, as the owner corrected them, replacing any earlier one, and returns
 * it as stored. Fails, changing nothing, for an unknown session.
 */
export async function computeSessionStats(sessionId: number): Promise<SessionStats> {
  const session = await getSession(sessionId);
  if (!session) throw new Error(`Session ${sessionId} not found`);
  const events = await getSessionEvents(sessionId);
  return replaceSessionStats({ session_id: sessionId, ...sessionFigures(countedEvents(events), heardSeconds(session)) });
}
