// Recovery of interrupted sessions at start-up. A session whose page or
// process died mid-session (a crash, a power cut, kill -9) leaves its row
// unfinished and its continuous recording on disk; one that died during its
// finish, or during its reel job, has its row ended but its recording still
// there. Each is finished with the best end known, given its statistics, and
// its recording becomes the reel as a finished session's would, and a
// distress episode it left going on is closed at its end. Nothing is
// deleted here: the reel job removes the recording only once the reel is
// stitched, as for any session.
//
// The decisions are pure (`planRecovery`, `bestKnownDurationSeconds`); the
// run takes every collaborator as an argument.

import type { RecordingTiming } from "@/clips/clip-plan";

export const RECOVERED_NOTICE = "Recovered an interrupted report card";

/** The facts of a session that may need recovering (see data's InterruptedSessionRow). */
export interface InterruptedSession {
  id: number;
  ended_at: string | null;
  /** While unfinished: the length so far the running session last stored. */
  duration_seconds: number | null;
  event_count: number;
  /** The latest event's offset, ms; null without events. */
  last_event_ms: number | null;
  /** The session offset, ms, at which its recording began; null or absent when it was not stored. */
  recording_start_ms?: number | null;
}

/** What is on disk of the session's recording. */
export type RecordingFacts =
  | { kind: "none" }
  /** ffmpeg could not read it (for example cut inside its header); it is kept. */
  | { kind: "unreadable" }
  | { kind: "readable"; path: string; durationSec: number };

export interface RecoveryPlan {
  /** Whole seconds to end the unfinished row with; null when the row stays as it is. */
  finishSeconds: number | null;
  /** The recording the reel is cut from; null for no reel job. */
  reelFrom: string | null;
}

/**
 * The session's length as best known: the later of its last stored
 * heartbeat, its latest event and the end of the readable recording (placed
 * where it began when the session stored that, else taken to begin with the
 * session, which never overstates the end). Whole seconds, rounded up so the
 * latest event lies inside the session.
 */
export function bestKnownDurationSeconds(
  session: Pick<InterruptedSession, "duration_seconds" | "last_event_ms" | "recording_start_ms">,
  recording: RecordingFacts,
): number {
  const seconds = [
    session.duration_seconds ?? 0,
    (session.last_event_ms ?? 0) / 1000,
    recording.kind === "readable" ? (session.recording_start_ms ?? 0) / 1000 + recording.durationSec : 0,
  ];
  return Math.max(0, Math.ceil(Math.max(...seconds.map((s) => (Number.isFinite(s) ? s : 0)))));
}

/**
 * What to do for one session. An unfinished row is finished when anything
 * shows that a session ran in it (a heartbeat, an event or a recording); a
 * bare row is left alone, as it may be one another program is still writing.
 * A reel is made when there are events and a recording with something in it.
 */
export function planRecovery(session: InterruptedSession, recording: RecordingFacts): RecoveryPlan {
  const hasEvents = session.event_count > 0;
  const reelFrom = hasEvents && recording.kind === "readable" && recording.durationSec > 0 ? recording.path : null;
  if (session.ended_at !== null) return { finishSeconds: null, reelFrom };
  const ran = session.duration_seconds !== null || hasEvents || recording.kind !== "none";
  if (!ran) return { finishSeconds: null, reelFrom: null };
  return { finishSeconds: bestKnownDurationSeconds(session, recording), reelFrom };
}

/**
 * Where the clips sit in a recovered recording: from where the session
 * stored that its recording began (on a busy machine seconds after the
 * session did), else from the session's start. Each event's sound is placed
 * where the session stored that it began (the reel job reads it with the
 * events), else in the one-second chunk before the event.
 */
export function recoveredTiming(session: Pick<InterruptedSession, "recording_start_ms">): RecordingTiming {
  return { recordingStartMs: session.recording_start_ms ?? 0, chunkStartByOffset: new Map() };
}

/** The rows an open episode is closed from. */
export interface EpisodeClosing {
  listOpenEpisodes(sessionId: number): Promise<{ id: number; start_ms: number }[]>;
  getSessionEvents(sessionId: number): Promise<{ session_offset_ms: number; event_type: string }[]>;
  endEpisode(
    episodeId: number,
    facts: { endMs: number; vocalizationCount: number; types: readonly string[]; cutBySessionEnd: boolean },
  ): Promise<void>;
}

/**
 * An episode a dead process left going on, closed as the session's end would
 * have closed it. Every detection from its start on is its own: while it went
 * on, each detection joined it, and it was still going on when the process
 * died. It ends with the session, which cut it.
 */
export function closedEpisodeFacts(
  startMs: number,
  events: readonly { session_offset_ms: number; event_type: string }[],
  sessionEndMs: number,
): { endMs: number; vocalizationCount: number; types: string[]; cutBySessionEnd: boolean } {
  const own = events.filter((e) => e.session_offset_ms >= startMs).sort((a, b) => a.session_offset_ms - b.session_offset_ms);
  const last = own.at(-1)?.session_offset_ms ?? startMs;
  return {
    endMs: Math.max(last, sessionEndMs),
    vocalizationCount: own.length,
    types: [...new Set(own.map((e) => e.event_type))],
    cutBySessionEnd: true,
  };
}

async function closeOpenEpisodes(episodes: EpisodeClosing, sessionId: number, sessionEndMs: number): Promise<void> {
  const open = await episodes.listOpenEpisodes(sessionId);
  if (open.length === 0) return;
  const events = await episodes.getSessionEvents(sessionId);
  for (const episode of open) await episodes.endEpisode(episode.id, closedEpisodeFacts(episode.start_ms, events, sessionEndMs));
}

export interface RecoveryDeps {
  listInterruptedSessions(): Promise<InterruptedSession[]>;
  /** The recording's path and readable seconds, null without one; rejects when ffmpeg cannot read it. */
  probeRecording(sessionId: number): Promise<{ path: string; durationSec: number } | null>;
  /** Ends the unfinished row; answers false when it had been ended meanwhile. */
  finishSession(sessionId: number, durationSeconds: number): Promise<boolean>;
  computeSessionStats(sessionId: number): Promise<unknown>;
  startReel(jobId: string, sessionId: number, recordingPath: string, timing: RecordingTiming): void;
  /** The session this page is running right now, which is never recovered. */
  isLive(sessionId: number): boolean;
  notify(text: string): void;
  episodes: EpisodeClosing;
}

async function recordingFacts(deps: RecoveryDeps, sessionId: number): Promise<RecordingFacts> {
  try {
    const probed = await deps.probeRecording(sessionId);
    return probed ? { kind: "readable", ...probed } : { kind: "none" };
  } catch (error) {
    console.error(`Recording of session ${sessionId} cannot be read:`, error);
    return { kind: "unreadable" };
  }
}

/**
 * Recovers every interrupted session, oldest first, one after another, and
 * tells the owner once when any was recovered. A session that fails is
 * logged and left for the next start. Answers the recovered sessions' ids.
 */
export async function recoverInterruptedSessions(deps: RecoveryDeps): Promise<number[]> {
  const recovered: number[] = [];
  const sessions = [...(await deps.listInterruptedSessions())].sort((a, b) => a.id - b.id);
  for (const session of sessions) {
    if (deps.isLive(session.id)) continue;
    try {
      const plan = planRecovery(session, await recordingFacts(deps, session.id));
      let done = false;
      if (plan.finishSeconds !== null && (await deps.finishSession(session.id, plan.finishSeconds))) {
        await deps.computeSessionStats(session.id);
        done = true;
      }
      // A row someone else ended meanwhile is theirs, reel included.
      if (plan.reelFrom !== null && (done || plan.finishSeconds === null)) {
        deps.startReel(`recovered-${session.id}`, session.id, plan.reelFrom, recoveredTiming(session));
        done = true;
      }
      if (done) {
        const seconds = plan.finishSeconds ?? session.duration_seconds ?? 0;
        await closeOpenEpisodes(deps.episodes, session.id, seconds * 1000).catch((error: unknown) =>
          console.error(`Failed to close the episodes of session ${session.id}:`, error),
        );
        recovered.push(session.id);
      }
    } catch (error) {
      console.error(`Failed to recover session ${session.id}:`, error);
    }
  }
  if (recovered.length > 0) deps.notify(RECOVERED_NOTICE);
  return recovered;
}
