import { getDatabase } from "./database";
import { encodeEmbedding } from "./embedding-codec";
import type { VocalizationEvent, VocalizationType } from "./types";

/** What the detector knows of a detection beyond its type and scores. */
export interface DetectionExtras {
  /** YAMNet's embedding of the chunk; null when none was computed. */
  embedding?: ArrayLike<number> | null;
  /** The household's examples found it probably not a vocalization. */
  probablyNot?: boolean;
}

/** The stored text of an embedding, or null: one that cannot be encoded never holds up its detection. */
function storedEmbedding(embedding: ArrayLike<number> | null | undefined): string | null {
  if (!embedding) return null;
  try {
    return encodeEmbedding(embedding);
  } catch (error) {
    console.warn("Failed to encode the detection's embedding:", error);
    return null;
  }
}

export async function insertVocalizationEvent(
  sessionId: number,
  offsetMs: number,
  eventType: VocalizationType,
  confidence: number,
  clipPath?: string | null,
  scoresJson?: string | null,
  extras: DetectionExtras = {},
): Promise<VocalizationEvent> {
  const db = await getDatabase();
  const { lastInsertId } = await db.execute(
    "INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence, clip_path, scores_json, " +
      "probably_not, embedding_f16) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
    [sessionId, offsetMs, eventType, confidence, clipPath ?? null, scoresJson ?? null, extras.probablyNot ? 1 : 0, storedEmbedding(extras.embedding)],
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
