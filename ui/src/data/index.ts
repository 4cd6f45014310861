// The UI layer's only way to the database: named operations over the SQL
// service. Nothing else in the UI writes SQL; the statistics are computed in
// session/stats and stored through replaceSessionStats.
export { getDatabase, DATABASE_IDENTIFIER } from "./database";
export {
  createSession,
  getSession,
  endSession,
  isMonitored,
  listSessions,
  getSessionWithStats,
  listFinishedSessionsWithStats,
  combineSessionAndStats,
  updateSessionNotes,
  updateSessionTitle,
  deleteSession,
  setSessionHidden,
} from "./sessions";
export { insertVocalizationEvent, getSessionEvents, updateEventClipPath } from "./events";
export { replaceSessionStats } from "./stats";
export {
  saveSessionMotion,
  getSessionMotion,
  getRestlessPeriods,
  restlessMsBySession,
  insertSoundEvent,
  getSoundEvents,
  getSessionActivity,
} from "./activity";
export type { MotionFacts, SessionActivity } from "./activity";
export {
  insertEpisode,
  endEpisode,
  recordEpisodeAlert,
  getSessionEpisodes,
  listOpenEpisodes,
  typesOfRow,
} from "./episodes";
export type { EpisodeFacts } from "./episodes";
export {
  markSessionLive,
  recordSessionHeartbeat,
  recordListeningGap,
  recordRecordingStart,
  recordSoundOffset,
  listInterruptedSessions,
  finishInterruptedSession,
} from "./recovery";
export type { InterruptedSessionRow } from "./recovery";
export type { SessionStatsFigures } from "./stats";
export { getPetProfile, savePetProfile, setTelemetryEnabled, isTelemetryEnabled } from "./profile";
export type * from "./types";
