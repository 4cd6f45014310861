// Everything the report reads when it opens, in one pass. The reel lookup is
// separate: it runs in the background and may arrive after the rest.

import {
  combineSessionAndStats,
  getSessionEpisodes,
  getSessionEvents,
  getSessionWithStats,
  getSessionActivity,
  listFinishedSessionsWithStats,
  type DistressEpisode,
  type SessionActivity,
  type Session,
  type SessionStats,
  type SessionWithStats,
  type VocalizationEvent,
} from "@/data";
import { sessionInsight, type Insight } from "../insights";
import { isMonitored } from "../monitoring";
import { milestonesEarned, type Milestone } from "../milestones";

export interface ReportData {
  /** undefined: no such session ("Report card not found"). */
  session?: Session;
  stats: SessionStats | null;
  events: VocalizationEvent[];
  /** The session's distress episodes, earliest first; null when they could not be read. */
  episodes: DistressEpisode[] | null;
  /** Motion, restless periods and door sounds; null when they could not be read. */
  activity: SessionActivity | null;
  insight: Insight | null;
  milestones: Milestone[];
  /** The most recently started other finished session, for change figures. */
  baseline: SessionWithStats | null;
}

export interface ReportSources {
  getSessionWithStats: typeof getSessionWithStats;
  getSessionEvents: typeof getSessionEvents;
  getSessionEpisodes: typeof getSessionEpisodes;
  getSessionActivity: typeof getSessionActivity;
  listFinishedSessionsWithStats: typeof listFinishedSessionsWithStats;
}

const DATA_SOURCES: ReportSources = { getSessionWithStats, getSessionEvents, getSessionEpisodes, getSessionActivity, listFinishedSessionsWithStats };

export const EMPTY_REPORT: ReportData = { stats: null, events: [], episodes: null, activity: null, insight: null, milestones: [], baseline: null };
const EMPTY = EMPTY_REPORT;

/**
 * Loads one report. A failure to read the session or its events ends in the
 * not-found state (logged as "Failed to load session:"); a failure while
 * reading the other sessions only leaves out the insight, the milestones and
 * the baseline.
 */
export async function loadReport(sessionId: number, name: string, sources: ReportSources = DATA_SOURCES): Promise<ReportData> {
  let session: Session | undefined;
  let stats: SessionStats | null;
  let events: VocalizationEvent[];
  try {
    ({ session, stats } = await sources.getSessionWithStats(sessionId));
    events = await sources.getSessionEvents(sessionId);
  } catch (e) {
    console.error("Failed to load session:", e);
    return EMPTY;
  }
  if (!session) return { ...EMPTY };

  // The episodes are a figure among others: without them the report still stands.
  const episodes = await sources.getSessionEpisodes(sessionId).catch((e: unknown) => {
    console.error("Failed to load episodes:", e);
    return null;
  });
  const activity = await sources.getSessionActivity(sessionId).catch((e: unknown) => {
    console.error("Failed to load activity:", e);
    return null;
  });
  const data: ReportData = { session, stats, events, episodes, activity, insight: null, milestones: [], baseline: null };
  // A session that was not heard earns nothing and is compared with nothing.
  if (!stats || !isMonitored(session)) return data;
  try {
    const finished = await sources.listFinishedSessionsWithStats();
    const insight = sessionInsight(combineSessionAndStats(session, stats), finished, name);
    const others = finished.filter((row) => row.session_id !== session.id);
    data.insight = insight;
    data.milestones = milestonesEarned(stats, others);
    data.baseline = others.at(-1) ?? null;
  } catch {
    // These parts are extras: without them the report still stands.
  }
  return data;
}
