// The owner's correction of one detection and the session's statistics made
// again from the corrected events, stored together or not at all.

import { getDatabase } from "./database";
import { correctedColumns, countedEvents, type Correction } from "./event-corrections";
import { getSessionEvents } from "./events";
import { heardSeconds, sessionFigures } from "./figures";
import { getSession } from "./sessions";
import { readSessionStats, REPLACE_STATS_SQL, statsValues } from "./stats";
import type { SessionStats, VocalizationEvent } from "./types";

/** The event's correction columns from `$first` on; the session is always `$1`. */
const setCorrection = (first: number) =>
  `UPDATE vocalization_events SET corrected_type = $${first}, dismissed = $${first + 1} WHERE id = $${first + 2} AND session_id = $1;`;

export interface CorrectionOutcome {
  /** The session's events as stored now, earliest first. */
  events: VocalizationEvent[];
  /** Its statistics row as stored now; null for a session not finished yet, which gets its row at the end. */
  stats: SessionStats | null;
}

/**
 * Applies `correction` to event `eventId` of session `sessionId` and, for a
 * finished session, replaces its statistics row with figures of the
 * corrected events, in one transaction: a failure leaves the event and the
 * old figures as they were. An unknown session or an event not in it fails
 * before anything is written.
 */
export async function correctEvent(sessionId: number, eventId: number, correction: Correction): Promise<CorrectionOutcome> {
  const session = await getSession(sessionId);
  if (!session) throw new Error(`Session ${sessionId} not found`);
  const events = await getSessionEvents(sessionId);
  const index = events.findIndex((e) => e.id === eventId);
  if (index < 0) throw new Error(`Event ${eventId} not found in session ${sessionId}`);

  const columns = correctedColumns(events[index], correction);
  const corrected = events.map((e, i) => (i === index ? { ...e, ...columns } : e));
  const db = await getDatabase();
  const correctionValues = [columns.corrected_type, columns.dismissed, eventId];
  if (session.ended_at === null) {
    await db.execute(setCorrection(2), [sessionId, ...correctionValues]);
  } else {
    const figures = { session_id: sessionId, ...sessionFigures(countedEvents(corrected), heardSeconds(session)) };
    const values = statsValues(figures);
    await db.execute(`BEGIN;\n${setCorrection(values.length + 1)}\n${REPLACE_STATS_SQL}\nCOMMIT;`, [...values, ...correctionValues]);
  }
  return { events: await getSessionEvents(sessionId), stats: await readSessionStats(sessionId) };
}
