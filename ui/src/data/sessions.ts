import { getDatabase } from "./database";
import type { Session, SessionAndStats, SessionStats, SessionWithStats } from "./types";

export async function createSession(notes?: string | null): Promise<Session> {
  const db = await getDatabase();
  const { lastInsertId } = await db.execute("INSERT INTO sessions (notes) VALUES ($1)", [notes ?? null]);
  const rows = await db.select<Session>("SELECT * FROM sessions WHERE id = $1", [lastInsertId]);
  return rows[0];
}

/** The session row, or undefined when there is none. */
export async function getSession(sessionId: number): Promise<Session | undefined> {
  const db = await getDatabase();
  const rows = await db.select<Session>("SELECT * FROM sessions WHERE id = $1", [sessionId]);
  return rows[0];
}

/**
 * A session was monitored unless it was not listening for more than half its
 * length; a row from before the column (undefined) was.
 */
export function isMonitored(session: Pick<Session, "monitored">): boolean {
  return session.monitored !== 0;
}

/** The SQL that decides `monitored` from the row's stored gap and its length `$1`. */
export const MONITORED_FROM_GAP = "monitored = CASE WHEN unheard_seconds * 2 > $1 THEN 0 ELSE 1 END";

/**
 * Ends the row: its end and length, and whether it was monitored, from the
 * time without listening stored on it (recordListeningGap) against its length.
 */
export async function endSession(sessionId: number, durationSeconds: number): Promise<void> {
  const db = await getDatabase();
  await db.execute(`UPDATE sessions SET ended_at = datetime('now'), duration_seconds = $1, ${MONITORED_FROM_GAP} WHERE id = $2`, [
    durationSeconds,
    sessionId,
  ]);
}

/** The 500 newest sessions, newest first, hidden and unfinished ones included. */
export async function listSessions(): Promise<Session[]> {
  const db = await getDatabase();
  return db.select<Session>("SELECT * FROM sessions ORDER BY started_at DESC LIMIT 500");
}

export async function getSessionWithStats(sessionId: number): Promise<SessionAndStats> {
  const session = await getSession(sessionId);
  const db = await getDatabase();
  const stats = await db.select<SessionStats>("SELECT * FROM session_stats WHERE session_id = $1", [sessionId]);
  return { session, stats: stats[0] ?? null };
}

/**
 * Finished, visible, monitored sessions that have statistics, oldest first:
 * every figure, insight and badge is made of these. The service
 * keeps the later of two equally named columns, so `id` is the stats row's.
 */
export async function listFinishedSessionsWithStats(): Promise<SessionWithStats[]> {
  const db = await getDatabase();
  return db.select<SessionWithStats>(
    "SELECT s.*, st.* FROM sessions s INNER JOIN session_stats st ON s.id = st.session_id " +
      "WHERE s.ended_at IS NOT NULL AND s.hidden = 0 AND s.monitored = 1 ORDER BY s.started_at ASC",
  );
}

/**
 * The same record shape as a row of listFinishedSessionsWithStats, built from
 * the two rows of one session, so the two can be matched by `id`.
 */
export function combineSessionAndStats(session: Session, stats: SessionStats): SessionWithStats {
  return { ...session, ...stats };
}

export async function updateSessionNotes(sessionId: number, notes: string): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE sessions SET notes = $1 WHERE id = $2", [notes, sessionId]);
}

export async function updateSessionTitle(sessionId: number, title: string): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE sessions SET title = $1 WHERE id = $2", [title, sessionId]);
}

/** Removes episodes, motion, sounds, events, then statistics, then the session, without leaning on the cascades. */
export async function deleteSession(sessionId: number): Promise<void> {
  const db = await getDatabase();
  await db.execute("DELETE FROM distress_episodes WHERE session_id = $1", [sessionId]);
  await db.execute("DELETE FROM restless_periods WHERE session_id = $1", [sessionId]);
  await db.execute("DELETE FROM session_motion WHERE session_id = $1", [sessionId]);
  await db.execute("DELETE FROM sound_events WHERE session_id = $1", [sessionId]);
  await db.execute("DELETE FROM vocalization_events WHERE session_id = $1", [sessionId]);
  await db.execute("DELETE FROM session_stats WHERE session_id = $1", [sessionId]);
  await db.execute("DELETE FROM sessions WHERE id = $1", [sessionId]);
}

export async function setSessionHidden(sessionId: number, hidden: boolean): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE sessions SET hidden = $1 WHERE id = $2", [hidden ? 1 : 0, sessionId]);
}
