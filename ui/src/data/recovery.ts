// The rows the recovery of interrupted sessions works on. Sessions run by a
// page of this process are listed in a table of the database connection's
// own (TEMP: it lives as long as the process's one connection), so a process
// never takes a session it runs itself, in this page or another, for one
// that a dead process left behind.
import { getDatabase } from "./database";
import { MONITORED_FROM_GAP } from "./sessions";

/** A session that may need recovering: its row's facts and its events' summary. */
export interface InterruptedSessionRow {
  id: number;
  ended_at: string | null;
  /** While unfinished, the length so far as last stored by the running session. */
  duration_seconds: number | null;
  event_count: number;
  /** The latest event's offset, ms; null without events. */
  last_event_ms: number | null;
  /** The session offset, ms, at which its recording began, when the session stored it. */
  recording_start_ms: number | null;
}

const CLAIMS_TABLE = "CREATE TEMP TABLE IF NOT EXISTS live_sessions (session_id INTEGER PRIMARY KEY)";

/** Marks the session as run by this process. */
export async function markSessionLive(sessionId: number): Promise<void> {
  const db = await getDatabase();
  await db.execute(CLAIMS_TABLE);
  await db.execute("INSERT OR IGNORE INTO temp.live_sessions (session_id) VALUES ($1)", [sessionId]);
}

/** Stores where the running session's recording begins, as a session offset in ms. */
export async function recordRecordingStart(sessionId: number, offsetMs: number): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE sessions SET recording_start_ms = $1 WHERE id = $2", [Math.round(offsetMs), sessionId]);
}

/** Stores where a detected sound began, as a session offset in ms. */
export async function recordSoundOffset(eventId: number, offsetMs: number): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE vocalization_events SET sound_offset_ms = $1 WHERE id = $2", [Math.round(offsetMs), eventId]);
}

/** Stores the running session's length so far; a finished row keeps its own. */
export async function recordSessionHeartbeat(sessionId: number, seconds: number): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE sessions SET duration_seconds = $1 WHERE id = $2 AND ended_at IS NULL", [seconds, sessionId]);
}

/**
 * Stores how long the running session has not been listening so far, whole
 * seconds, and why it last stopped; the row's end decides from it whether the
 * session was monitored.
 */
export async function recordListeningGap(sessionId: number, unheardSeconds: number, reason: string | null): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE sessions SET unheard_seconds = $1, unheard_reason = $2 WHERE id = $3", [
    Math.max(0, Math.round(unheardSeconds)),
    reason,
    sessionId,
  ]);
}

/**
 * Sessions no page of this process runs that are unfinished, or finished
 * with events and either events still waiting for their clips or their
 * recording still on disk (`recordedSessionIds`; the reel job removes it only
 * once the reel is stitched): the reel job never ran to its end. Newest
 * first, at most `limit`.
 */
export async function listInterruptedSessions(recordedSessionIds: readonly number[] = [], limit = 50): Promise<InterruptedSessionRow[]> {
  const db = await getDatabase();
  await db.execute(CLAIMS_TABLE);
  return db.select<InterruptedSessionRow>(
    "SELECT s.id, s.ended_at, s.duration_seconds, s.recording_start_ms, " +
      "(SELECT COUNT(*) FROM vocalization_events e WHERE e.session_id = s.id) AS event_count, " +
      "(SELECT MAX(e.session_offset_ms) FROM vocalization_events e WHERE e.session_id = s.id) AS last_event_ms " +
      "FROM sessions s WHERE s.id NOT IN (SELECT session_id FROM temp.live_sessions) AND (s.ended_at IS NULL OR " +
      "EXISTS (SELECT 1 FROM vocalization_events e WHERE e.session_id = s.id AND e.clip_path IS NULL) OR " +
      "(s.id IN (SELECT value FROM json_each($1)) AND EXISTS (SELECT 1 FROM vocalization_events e WHERE e.session_id = s.id))) " +
      "ORDER BY s.id DESC LIMIT $2",
    [JSON.stringify(recordedSessionIds), limit],
  );
}

/**
 * Ends an unfinished row at its start plus `durationSeconds`, the best known
 * end, rather than now: the process died long before. A row ended meanwhile
 * keeps its own end. Answers whether this call ended it.
 */
export async function finishInterruptedSession(sessionId: number, durationSeconds: number): Promise<boolean> {
  const db = await getDatabase();
  const { rowsAffected } = await db.execute(
    `UPDATE sessions SET ended_at = datetime(started_at, printf('+%d seconds', $1)), duration_seconds = $1, ${MONITORED_FROM_GAP} ` +
      "WHERE id = $2 AND ended_at IS NULL",
    [durationSeconds, sessionId],
  );
  return rowsAffected > 0;
}
