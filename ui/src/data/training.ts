// A session's practice plan, the owner's word on how it went, and the context
// the owner gave (who left, exercise, meal, medication, a note), all stored
// on the session's row (migration "add training plan and session context
// columns").
import { getDatabase } from "./database";
import type { DistressEpisode, Exercise, OwnerVerdictText, Session, VocalizationEvent } from "./types";

export const EXERCISES: readonly Exercise[] = ["none", "walk", "play", "training"];

export interface SessionContext {
  whoLeft: string;
  exercise: Exercise | null;
  meal: boolean | null;
  medication: string;
  note: string;
}

export const EMPTY_CONTEXT: SessionContext = { whoLeft: "", exercise: null, meal: null, medication: "", note: "" };

export function contextOfRow(row: Pick<Session, "context_who_left" | "context_exercise" | "context_meal" | "context_medication" | "context_note">): SessionContext {
  return {
    whoLeft: row.context_who_left ?? "",
    exercise: row.context_exercise ?? null,
    meal: row.context_meal === null || row.context_meal === undefined ? null : row.context_meal === 1,
    medication: row.context_medication ?? "",
    note: row.context_note ?? "",
  };
}

const orNull = (text: string): string | null => (text.trim() === "" ? null : text.trim());

export async function setSessionPlan(sessionId: number, plannedSeconds: number | null): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE sessions SET planned_seconds = $1 WHERE id = $2", [plannedSeconds === null ? null : Math.round(plannedSeconds), sessionId]);
}

export async function setSessionContext(sessionId: number, context: SessionContext): Promise<void> {
  const db = await getDatabase();
  await db.execute(
    "UPDATE sessions SET context_who_left = $1, context_exercise = $2, context_meal = $3, context_medication = $4, context_note = $5 WHERE id = $6",
    [orNull(context.whoLeft), context.exercise, context.meal === null ? null : context.meal ? 1 : 0, orNull(context.medication), orNull(context.note), sessionId],
  );
}

/** The context of the newest session that has any, for the next start to offer again; empty when none has. */
export async function lastSessionContext(): Promise<SessionContext> {
  const db = await getDatabase();
  const rows = await db.select<Session>(
    "SELECT * FROM sessions WHERE COALESCE(context_who_left, context_exercise, context_meal, context_medication, context_note) IS NOT NULL " +
      "ORDER BY started_at DESC, id DESC LIMIT 1",
  );
  return rows[0] ? contextOfRow(rows[0]) : { ...EMPTY_CONTEXT };
}

/** The owner's word: "fine", stress signs at `stressSeconds`, or null to leave it to the detector. */
export async function setOwnerVerdict(sessionId: number, verdict: OwnerVerdictText | null, stressSeconds: number | null = null): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE sessions SET owner_verdict = $1, owner_stress_seconds = $2 WHERE id = $3", [
    verdict,
    verdict === "stress" ? Math.round(stressSeconds ?? 0) : null,
    sessionId,
  ]);
}

export interface TrainingRow {
  id: number;
  started_at: string;
  duration_seconds: number;
  planned_seconds: number | null;
  owner_verdict: OwnerVerdictText | null;
  owner_stress_seconds: number | null;
  /** The session's episodes' starts, ms, comma-separated; null without any. */
  episode_starts: string | null;
}

/** What the training rule reads of every finished, visible, monitored session, oldest first. */
export async function listTrainingRows(): Promise<TrainingRow[]> {
  const db = await getDatabase();
  return db.select<TrainingRow>(
    "SELECT s.id, s.started_at, s.duration_seconds, s.planned_seconds, s.owner_verdict, s.owner_stress_seconds, " +
      "(SELECT group_concat(e.start_ms) FROM distress_episodes e WHERE e.session_id = s.id) AS episode_starts " +
      "FROM sessions s WHERE s.ended_at IS NOT NULL AND s.hidden = 0 AND s.monitored = 1 AND s.duration_seconds IS NOT NULL " +
      "ORDER BY s.started_at ASC, s.id ASC",
  );
}

/** Every detection of the given sessions, by session and time: the trainer's JSON export. */
export async function listEventsOfSessions(sessionIds: readonly number[]): Promise<VocalizationEvent[]> {
  if (sessionIds.length === 0) return [];
  const db = await getDatabase();
  return db.select<VocalizationEvent>(
    "SELECT * FROM vocalization_events WHERE session_id IN (SELECT value FROM json_each($1)) ORDER BY session_id, session_offset_ms, id",
    [JSON.stringify(sessionIds)],
  );
}

/** Every distress episode of the given sessions, by session and start. */
export async function listEpisodesOfSessions(sessionIds: readonly number[]): Promise<DistressEpisode[]> {
  if (sessionIds.length === 0) return [];
  const db = await getDatabase();
  return db.select<DistressEpisode>(
    "SELECT * FROM distress_episodes WHERE session_id IN (SELECT value FROM json_each($1)) ORDER BY session_id, start_ms, id",
    [JSON.stringify(sessionIds)],
  );
}
