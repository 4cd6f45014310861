import { getDatabase } from "./database";
import type { VocalizationEvent, VocalizationType } from "./types";

export async function insertVocalizationEvent(
  sessionId: number,
  offsetMs: number,
  eventType: VocalizationType,
  confidence: number,
  clipPath?: string | null,
  scoresJson?: string | null,
): Promise<VocalizationEvent> {
  const db = await getDatabase();
  const { lastInsertId } = await db.execute(
    "INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence, clip_path, scores_json) " +
      "VALUES ($1, $2, $3, $4, $5, $6)",
    [sessionId, offsetMs, eventType, confidence, clipPath ?? null, scoresJson ?? null],
  );
  const rows = await db.select<VocalizationEvent>("SELECT * FROM vocalization_events WHERE id = $1", [lastInsertId]);
  return rows[0];
}

/** The session's events, earliest first. */
export async function getSessionEvents(sessionId: number): Promise<VocalizationEvent[]> {
  const db = await getDatabase();
  return db.select<VocalizationEvent>(
    "SELECT * FROM vocalization_events WHERE session_id = $1 ORDER BY session_offset_ms ASC",
    [sessionId],
  );
}

export async function updateEventClipPath(eventId: number, clipPath: string): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE vocalization_events SET clip_path = $1 WHERE id = $2", [clipPath, eventId]);
}
