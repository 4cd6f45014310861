// A session's distress episodes. The live session inserts each as it starts,
// with no end, so a process killed inside one leaves the row for the start-up
// recovery to close; its end, count and types are written when it ends.
import { getDatabase } from "./database";
import type { AlertStatus, DistressEpisode } from "./types";

export interface EpisodeFacts {
  startMs: number;
  /** null while the episode goes on. */
  endMs: number | null;
  vocalizationCount: number;
  /** In the order first heard. */
  types: readonly string[];
  cutBySessionEnd: boolean;
}

/** Stored as text, in the order first heard: "bark,howl". */
export const typesText = (types: readonly string[]): string => types.join(",");

/** The episode's types as stored; none for an empty text. */
export const typesOfRow = (row: Pick<DistressEpisode, "types">): string[] => (row.types ? row.types.split(",") : []);

export async function insertEpisode(sessionId: number, facts: EpisodeFacts, alertStatus: AlertStatus | null = null): Promise<{ id: number }> {
  const db = await getDatabase();
  const { lastInsertId } = await db.execute(
    "INSERT INTO distress_episodes (session_id, start_ms, end_ms, vocalization_count, types, alert_status, cut_by_session_end) " +
      "VALUES ($1, $2, $3, $4, $5, $6, $7)",
    [
      sessionId,
      Math.round(facts.startMs),
      facts.endMs === null ? null : Math.round(facts.endMs),
      facts.vocalizationCount,
      typesText(facts.types),
      alertStatus,
      facts.cutBySessionEnd ? 1 : 0,
    ],
  );
  return { id: lastInsertId };
}

/** Writes an episode's end: where, with how many vocalizations of which types, and whether the session's end cut it. */
export async function endEpisode(episodeId: number, facts: Omit<EpisodeFacts, "startMs"> & { endMs: number }): Promise<void> {
  const db = await getDatabase();
  await db.execute(
    "UPDATE distress_episodes SET end_ms = $1, vocalization_count = $2, types = $3, cut_by_session_end = $4 WHERE id = $5",
    [Math.round(facts.endMs), facts.vocalizationCount, typesText(facts.types), facts.cutBySessionEnd ? 1 : 0, episodeId],
  );
}

/** Whether and when the episode's alert went out; `alertAt` is ISO 8601, null when none was sent. */
export async function recordEpisodeAlert(episodeId: number, status: AlertStatus | null, alertAt: string | null): Promise<void> {
  const db = await getDatabase();
  await db.execute("UPDATE distress_episodes SET alert_status = $1, alert_at = $2 WHERE id = $3", [status, alertAt, episodeId]);
}

/** The session's episodes, earliest first. */
export async function getSessionEpisodes(sessionId: number): Promise<DistressEpisode[]> {
  const db = await getDatabase();
  return db.select<DistressEpisode>("SELECT * FROM distress_episodes WHERE session_id = $1 ORDER BY start_ms, id", [sessionId]);
}

/** The session's episodes without an end: those a process left going on when it died. */
export async function listOpenEpisodes(sessionId: number): Promise<DistressEpisode[]> {
  const db = await getDatabase();
  return db.select<DistressEpisode>("SELECT * FROM distress_episodes WHERE session_id = $1 AND end_ms IS NULL ORDER BY start_ms, id", [
    sessionId,
  ]);
}
