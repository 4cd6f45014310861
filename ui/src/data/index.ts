// The UI layer's only way to the database: named operations over the SQL
// service. Nothing else in the UI writes SQL; the statistics are computed
// from the counted events (figures.ts) and stored through computeSessionStats,
// or with an owner's correction through correctEvent.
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
export { replaceSessionStats, computeSessionStats } from "./stats";
export { sessionFigures, heardSeconds } from "./figures";
export { correctEvent } from "./corrections";
export type { CorrectionOutcome } from "./corrections";
export { effectiveType, isDismissed, isProbablyNot, isCounted, isCorrected, countedEvents, correctedColumns } from "./event-corrections";
export { loadHouseholdExamples, countTaughtExamples, forgetLearnedExamples } from "./household";
export type { StoredExamples } from "./household";
export type { DetectionExtras } from "./events";
export type { Correction } from "./event-corrections";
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
  EMPTY_CONTEXT,
  EXERCISES,
  contextOfRow,
  setSessionPlan,
  setSessionContext,
  lastSessionContext,
  setOwnerVerdict,
  listTrainingRows,
  listEventsOfSessions,
  listEpisodesOfSessions,
} from "./training";
export type { SessionContext, TrainingRow } from "./training";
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
