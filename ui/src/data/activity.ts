// What a session shows beside its vocalizations: its motion from the camera
// (per-second values as stored text, see motion/motion-series, and the
// restless periods found in them, written as the session goes and replaced
// by each write) and the door and destruction sounds heard.
import { getDatabase } from "./database";
import type { RestlessPeriodRow, SessionMotionRow, SoundEventRow, SoundKind } from "./types";

export interface MotionFacts {
  perSecond: string;
  /** null when the session had no door zone. */
  doorZonePerSecond: string | null;
  periods: readonly { startMs: number; endMs: number }[];
}

export async function saveSessionMotion(sessionId: number, facts: MotionFacts): Promise<void> {
  const db = await getDatabase();
  await db.execute(
    "INSERT INTO session_motion (session_id, per_second, door_zone_per_second) VALUES ($1, $2, $3) " +
      "ON CONFLICT (session_id) DO UPDATE SET per_second = excluded.per_second, door_zone_per_second = excluded.door_zone_per_second",
    [sessionId, facts.perSecond, facts.doorZonePerSecond],
  );
  await db.execute("DELETE FROM restless_periods WHERE session_id = $1", [sessionId]);
  for (const period of facts.periods) {
    await db.execute("INSERT INTO restless_periods (session_id, start_ms, end_ms) VALUES ($1, $2, $3)", [
      sessionId,
      Math.round(period.startMs),
      Math.round(period.endMs),
    ]);
  }
}

/** null for a session filmed without a camera (or before motion was measured). */
export async function getSessionMotion(sessionId: number): Promise<SessionMotionRow | null> {
  const db = await getDatabase();
  const rows = await db.select<SessionMotionRow>("SELECT * FROM session_motion WHERE session_id = $1", [sessionId]);
  return rows[0] ?? null;
}

export async function getRestlessPeriods(sessionId: number): Promise<RestlessPeriodRow[]> {
  const db = await getDatabase();
  return db.select<RestlessPeriodRow>("SELECT * FROM restless_periods WHERE session_id = $1 ORDER BY start_ms, id", [sessionId]);
}

/** Restless milliseconds of each finished session that has motion, by session. */
export async function restlessMsBySession(): Promise<Map<number, number>> {
  const db = await getDatabase();
  const rows = await db.select<{ session_id: number; restless_ms: number }>(
    "SELECT m.session_id, COALESCE(SUM(p.end_ms - p.start_ms), 0) AS restless_ms FROM session_motion m " +
      "LEFT JOIN restless_periods p ON p.session_id = m.session_id GROUP BY m.session_id",
  );
  return new Map(rows.map((r) => [r.session_id, r.restless_ms]));
}

export async function insertSoundEvent(sessionId: number, sound: { offsetMs: number; kind: SoundKind; confidence: number }): Promise<void> {
  const db = await getDatabase();
  await db.execute("INSERT INTO sound_events (session_id, offset_ms, kind, confidence) VALUES ($1, $2, $3, $4)", [
    sessionId,
    Math.round(sound.offsetMs),
    sound.kind,
    sound.confidence,
  ]);
}

export async function getSoundEvents(sessionId: number): Promise<SoundEventRow[]> {
  const db = await getDatabase();
  return db.select<SoundEventRow>("SELECT * FROM sound_events WHERE session_id = $1 ORDER BY offset_ms, id", [sessionId]);
}

export interface SessionActivity {
  /** null for a session without a camera. */
  motion: SessionMotionRow | null;
  periods: RestlessPeriodRow[];
  sounds: SoundEventRow[];
}

export async function getSessionActivity(sessionId: number): Promise<SessionActivity> {
  return { motion: await getSessionMotion(sessionId), periods: await getRestlessPeriods(sessionId), sounds: await getSoundEvents(sessionId) };
}
