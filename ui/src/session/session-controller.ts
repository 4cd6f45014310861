// The live session: one controller for the whole page. It owns the live
// listener, the session clock and the running session's row id, so a session
// keeps running (and keeps storing its detections) while the owner looks at
// other screens; the live screen only shows it and calls start and finish.
// Framework-free; React binds it through SessionProvider.

import {
  computeSessionStats,
  correctEvent,
  createSession,
  endSession,
  insertVocalizationEvent,
  loadHouseholdExamples,
  type Correction,
  type DetectionExtras,
  type StoredExamples,
  markSessionLive,
  recordListeningGap,
  recordRecordingStart,
  recordSessionHeartbeat,
  recordSoundOffset,
} from "@/data";
import type { DetectionTiming, LiveListener } from "@/detection/listener";
import type { RecordingTiming } from "@/clips/clip-plan";
import { messageYield } from "@/lib/message-yield";
import { Store } from "@/lib/store";
import { DEFAULT_THRESHOLD, scoresJson, type VocalizationResult } from "@/detection/vocalization";
import { judgedProbablyNot } from "@/detection/nearest-example";
import { monitorDetectionEvent, monitorStatistics, quietSeconds, type MonitorDetectionEvent, type MonitorStatistics } from "./monitor-stats";

export const CLOCK_PERIOD_MS = 1000;
/**
 * How often the running session's length so far is stored on its row, so a
 * session whose process dies is recovered at the next start with about the
 * length it had, even without detections or a recording to tell.
 */
export const HEARTBEAT_PERIOD_SEC = 5;

export type SessionPhase = "idle" | "starting" | "running" | "finishing";

export interface EventItem {
  /** From the event counter, 0 for each session's first detection. */
  id: number;
  detection: VocalizationResult;
  /** Wall-clock ms at arrival. */
  timestamp: number;
  /** Arrival minus the session's start, ms. */
  offsetMs: number;
}

export interface SessionState {
  phase: SessionPhase;
  sessionId: number | null;
  /** Wall-clock ms. */
  startTime: number;
  /** Wall-clock ms of this session's latest detection; 0 when none yet. */
  lastEventTime: number;
  /** Session clock, whole seconds, updated every second. */
  elapsed: number;
  /** Whole seconds since the latest detection (or the start), updated every second. */
  quiet: number;
  /** This session's detections, oldest first. */
  events: readonly EventItem[];
  /**
   * This session's detections the household's examples found probably not
   * vocalizations, oldest first: stored and shown dimmed, but counted in no
   * live figure and alerting no one. `counted` once the owner counted one.
   */
  doubted: readonly (EventItem & { counted?: boolean })[];
  /** The detection threshold handed to the listener at each start. */
  sensitivity: number;
  /** The camera stream while the camera is on. */
  cameraStream: MediaStream | null;
  /** The continuous recording runs. */
  recording: boolean;
  /** Why the recording stopped while the session runs on, for the owner; null when it did not. */
  recordingFailure: string | null;
  /** The session clock, whole seconds, when the recording stopped on its own; null while it did not. */
  recordingStoppedAtSec: number | null;
  /**
   * While the running session is not listening (its microphone ended or
   * failed and is being opened again): why, as shown after "Not listening — ".
   */
  notListening: string | null;
  /** The running session's time without listening so far, ms, the gap under way included as of the last tick. */
  unheardMs: number;
  /**
   * The session finished last, whose report card the idle screen offers until
   * the owner opens it or starts another session; null when there is none.
   */
  finished: { sessionId: number; reelJobId: string | null } | null;
}

/** A session is shown as running from the listener's start until its finish is complete. */
export const isActive = (state: SessionState) => state.phase === "running" || state.phase === "finishing";

/** The camera and its continuous recording. */
export interface SessionRecorder {
  /** Yields the stream, or null when the camera is refused or missing (the recorder tells the user). */
  startCamera(): Promise<MediaStream | null>;
  stopCamera(): void;
  startContinuousRecording(stream: MediaStream, sessionId: number): void;
  /** Yields the path of the session's recording, or null. */
  stopContinuousRecording(): Promise<string | null>;
  /** The recording runs (it may fail to start, or stop on its own). */
  readonly isContinuousRecording: boolean;
  /** Why the recording stopped on its own, for the owner; null while it did not. */
  readonly failure: string | null;
  /** Hears of every change of the camera or the recording. */
  subscribe(subscriber: () => void): () => void;
  /** Wall-clock ms of the recording's time 0, once recording started. */
  recordingStartedAt(): number | null;
  /** The page is going away: stop the recording and the camera at once. */
  dispose(): void;
}

/** The phone monitor. Every call is best effort. */
export interface SessionMonitor {
  setSessionActive(active: boolean): Promise<unknown>;
  publishEvent(event: MonitorDetectionEvent): void;
  /** Whether the session is listening: the reason it is not, or null when it is. */
  publishListening(notListening: string | null): void;
  stopPublishing(): void;
  /** The address phones open, or null while the monitor server is not running. */
  getMonitorUrl(): Promise<string | null>;
}

/** What the session drives beside its listener; the composition root fills each. */
export interface SessionSeams {
  recorder: SessionRecorder;
  monitor: SessionMonitor;
  /**
   * Starts the background job that cuts clips from the recording and stitches
   * the reel. `timing` places each clip on its event's sound.
   */
  startReel: (jobId: string, sessionId: number, recordingPath: string, timing?: RecordingTiming) => void;
}

export interface SessionData {
  createSession: () => Promise<{ id: number }>;
  insertVocalizationEvent: (
    sessionId: number,
    offsetMs: number,
    eventType: VocalizationResult["eventType"],
    confidence: number,
    clipPath: null,
    scoresJson: string,
    extras: DetectionExtras,
  ) => Promise<unknown>;
  /** What the household taught: the decision's examples, read at each start. */
  loadHouseholdExamples: () => Promise<StoredExamples>;
  /** The owner counts a doubted detection after all. */
  correctEvent: (sessionId: number, eventId: number, correction: Correction) => Promise<unknown>;
  endSession: (sessionId: number, durationSeconds: number) => Promise<void>;
  computeSessionStats: (sessionId: number) => Promise<unknown>;
  /** Claims the row for this process, so the recovery of interrupted sessions leaves it alone. */
  markSessionLive: (sessionId: number) => Promise<void>;
  /** Stores the running session's length so far on its unfinished row. */
  recordSessionHeartbeat: (sessionId: number, seconds: number) => Promise<void>;
  /** Stores the running session's time without listening so far, whole seconds, and why it last stopped. */
  recordListeningGap: (sessionId: number, unheardSeconds: number, reason: string | null) => Promise<void>;
  /** Stores the session offset, ms, at which the session's recording begins. */
  recordRecordingStart: (sessionId: number, offsetMs: number) => Promise<void>;
  /** Stores the session offset, ms, at which the sound of the event row `eventId` began. */
  recordSoundOffset: (eventId: number, offsetMs: number) => Promise<void>;
}

export type SessionListener = Pick<
  LiveListener,
  "threshold" | "onDetection" | "startListening" | "stopListening" | "release" | "subscribe" | "getState"
>;

export interface SessionControllerDeps {
  listener: SessionListener;
  data?: Partial<SessionData>;
  seams: SessionSeams;
  /** Wall-clock ms. */
  now?: () => number;
  /** Settles once the tasks already queued (a render of the last change) have run. */
  yieldToPage?: () => Promise<void>;
}

const realData: SessionData = {
  createSession: () => createSession(),
  insertVocalizationEvent,
  loadHouseholdExamples,
  correctEvent,
  endSession,
  computeSessionStats,
  markSessionLive,
  recordSessionHeartbeat,
  recordListeningGap,
  recordRecordingStart,
  recordSoundOffset,
};

export class SessionController {
  readonly listener: SessionListener;
  private readonly data: SessionData;
  private readonly seams: SessionSeams;
  private readonly now: () => number;
  private readonly yieldToPage: () => Promise<void>;
  private readonly store = new Store<SessionState>({
    phase: "idle",
    sessionId: null,
    startTime: 0,
    lastEventTime: 0,
    elapsed: 0,
    quiet: 0,
    events: [],
    doubted: [],
    sensitivity: DEFAULT_THRESHOLD,
    cameraStream: null,
    recording: false,
    recordingFailure: null,
    recordingStoppedAtSec: null,
    notListening: null,
    unheardMs: 0,
    finished: null,
  });
  private clock: ReturnType<typeof setInterval> | null = null;
  private eventCounter = 0;
  /** The household's examples for this session's decisions; null until read (or when they cannot be). */
  private examples: StoredExamples | null = null;
  /** The stored row of each doubted detection, by its item id, for counting it after all. */
  private doubtedRows = new Map<number, Promise<number | null>>();
  /** Event rows still being stored, so the statistics never miss one. */
  private readonly pendingInserts = new Set<Promise<unknown>>();
  private insertsStarted = 0;
  /** For each detection of the running session, by its offset: the session offset at which its chunk began. */
  private chunkStarts = new Map<number, number>();
  /** The start under way, so a close can wait for the session it yields. */
  private starting: Promise<void> | null = null;
  /** The finish under way, so a close can wait for it instead of cutting it short. */
  private finishing: Promise<void> | null = null;
  /** The session length last stored by the heartbeat, s. */
  private lastHeartbeat = 0;
  /** The recording's start as last stored on the running session's row, a session offset in ms. */
  private storedRecordingStart: number | null = null;
  /** Wall-clock ms since which the running session has not been listening; null while it listens. */
  private gapSince: number | null = null;
  /** The running session's ended gaps, ms. */
  private closedGapsMs = 0;
  /** Wall-clock ms when listening last came back (0: it has listened since the start). */
  private heardSince = 0;
  /** Why it last stopped listening. */
  private gapReason: string | null = null;
  /** The gap as last stored on the row, whole seconds. */
  private storedGap = 0;

  constructor({ listener, data = {}, seams, now = () => Date.now(), yieldToPage = messageYield() }: SessionControllerDeps) {
    this.listener = listener;
    this.data = { ...realData, ...data };
    this.seams = seams;
    this.now = now;
    this.yieldToPage = yieldToPage;
    listener.onDetection = this.onDetection;
    listener.subscribe(this.followListening);
    // The badge shows the recording as it is: one that failed to start or stopped on its own is off.
    seams.recorder.subscribe(() => {
      if (!this.state.cameraStream) return;
      const failure = this.seams.recorder.failure;
      const stoppedAt =
        failure === null
          ? null
          : (this.state.recordingStoppedAtSec ?? Math.max(0, Math.floor((this.now() - this.state.startTime) / 1000)));
      this.set({ recording: this.recordingNow(), recordingFailure: failure, recordingStoppedAtSec: stoppedAt });
    });
  }

  private recordingNow(): boolean {
    return this.seams.recorder.isContinuousRecording;
  }

  getState = this.store.get;

  subscribe = this.store.subscribe;

  private get state(): SessionState {
    return this.store.get();
  }

  private set(change: Partial<SessionState>): void {
    this.store.set({ ...this.state, ...change });
  }

  /** The phone monitor's address, or null without a monitor or before its server runs. */
  monitorUrl = (): Promise<string | null> => this.seams.monitor.getMonitorUrl();

  /** The monitor statistics object of the running session, as of now. */
  monitorStatistics = (): MonitorStatistics => {
    const { startTime, lastEventTime, elapsed, events, notListening } = this.state;
    return monitorStatistics({ now: this.now(), startTime, lastEventTime: this.quietSince(lastEventTime), elapsed, count: events.length, notListening });
  };

  /**
   * Starts a session. Only from idle: a second request while a start (for
   * example the model load) or a finish is under way does nothing.
   */
  start = (): Promise<void> => {
    if (this.state.phase !== "idle") return Promise.resolve();
    // Claimed before the first await, so a request in the same tick is refused too.
    this.set({ phase: "starting" });
    const starting = this.runStart().finally(() => {
      if (this.starting === starting) this.starting = null;
    });
    this.starting = starting;
    return starting;
  };

  private async runStart(): Promise<void> {
    const recorder = this.seams.recorder;
    let stream: MediaStream | null = null;
    try {
      stream = await recorder.startCamera();
      this.listener.threshold = this.state.sensitivity;
      // Never rejects. One capture for the session: the listener hears the
      // camera's own microphone. A session that cannot listen is never made:
      // it would be graded on silence it did not hear.
      await this.listener.startListening(stream);
      if (!this.listener.getState().isListening) {
        this.abandonStart(stream);
        return;
      }
      const session = await this.data.createSession();
      // Claimed before its first heartbeat: a row with neither is not taken
      // for an interrupted one by a recovery looking at this moment.
      await this.data.markSessionLive(session.id).catch((error: unknown) => console.error("Failed to claim session:", error));
      this.storedRecordingStart = null;
      this.gapSince = null;
      this.closedGapsMs = 0;
      this.heardSince = 0;
      this.gapReason = null;
      this.storedGap = 0;
      this.heartbeat(session.id, 0);
      this.eventCounter = 0;
      this.chunkStarts = new Map();
      this.examples = null;
      this.doubtedRows = new Map();
      // Best effort: without them every detection counts, as before any was dismissed.
      void this.data
        .loadHouseholdExamples()
        .then((examples) => {
          if (this.state.sessionId === session.id) this.examples = examples;
        })
        .catch((error: unknown) => console.error("Failed to read what the household taught:", error));
      this.set({
        sessionId: session.id,
        events: [],
        doubted: [],
        startTime: this.now(),
        recordingFailure: null,
        recordingStoppedAtSec: null,
        notListening: null,
        unheardMs: 0,
        finished: null,
      });
      if (stream) {
        this.set({ cameraStream: stream });
        recorder.startContinuousRecording(stream, session.id);
        this.set({ recording: this.recordingNow() });
      }
    } catch (error) {
      console.error("Failed to start session:", error);
      this.listener.stopListening();
      this.abandonStart(stream);
      return;
    }

    this.set({ phase: "running", elapsed: 0, quiet: 0, lastEventTime: 0 });
    this.seams.monitor.setSessionActive(true).catch(() => {});
    // A capture lost while the row was being made counts from the start.
    this.followListening();
    this.startClock();
  }

  private abandonStart(stream: MediaStream | null): void {
    if (stream) this.seams.recorder.stopCamera();
    this.set({ phase: "idle", sessionId: null, cameraStream: null, recording: false });
  }

  /**
   * Where the quiet streak counts from: the last detection, or when listening
   * last came back if that is later. Time not heard is never quiet, so a
   * lost microphone ends the streak and the streak starts again at 0.
   */
  private quietSince(lastEventTime: number): number {
    return Math.max(lastEventTime, this.heardSince);
  }

  /** The running session's time without listening as of `now`, ms. */
  private unheardAt(now: number): number {
    return this.closedGapsMs + (this.gapSince === null ? 0 : Math.max(0, now - this.gapSince));
  }

  /**
   * Follows the listener while the session runs: a lost capture opens a gap
   * (shown, sent to the phones and stored), listening again closes it.
   */
  private followListening = (): void => {
    if (this.state.phase !== "running" || this.state.sessionId === null) return;
    const { isListening, interruption } = this.listener.getState();
    const now = this.now();
    if (!isListening) {
      const reason = interruption ?? "the microphone stopped";
      if (this.gapSince === null) this.gapSince = now;
      if (reason === this.state.notListening) return;
      this.gapReason = reason;
      this.set({ notListening: reason, unheardMs: this.unheardAt(now), quiet: 0 });
    } else {
      if (this.gapSince === null) return;
      this.closedGapsMs += Math.max(0, now - this.gapSince);
      this.gapSince = null;
      this.heardSince = now;
      this.set({ notListening: null, unheardMs: this.closedGapsMs, quiet: 0 });
    }
    this.storeGap(this.state.sessionId, now, true);
    try {
      this.seams.monitor.publishListening(this.state.notListening);
    } catch {
      // The phone hears it with the next figures.
    }
  };

  /** Best effort, like the heartbeat: the row's end stores the final figure. */
  private storeGap(sessionId: number, now: number, force = false): void {
    const seconds = Math.round(this.unheardAt(now) / 1000);
    if (!force && seconds === this.storedGap) return;
    this.storedGap = seconds;
    void this.data.recordListeningGap(sessionId, seconds, this.gapReason).catch(() => {});
  }

  /**
   * Finishes the running session: stops everything, ends its row and computes
   * its statistics. While a finish is under way, yields that finish.
   */
  finish = (): Promise<void> => {
    if (this.state.phase !== "running") return this.finishing ?? Promise.resolve();
    // The session ends when Finish is pressed, not once a slow recording has stopped.
    const endedAt = this.now();
    this.set({ phase: "finishing" });
    const finishing = this.runFinish(endedAt).finally(() => {
      if (this.finishing === finishing) this.finishing = null;
    });
    this.finishing = finishing;
    return finishing;
  };

  private async runFinish(endedAt: number): Promise<void> {
    this.stopClock();
    if (this.state.sessionId !== null) this.storeRecordingStart(this.state.sessionId);
    this.listener.stopListening();
    const { recorder, monitor } = this.seams;
    monitor.stopPublishing();
    monitor.setSessionActive(false).catch(() => {});

    let recordingPath: string | null = null;
    try {
      recordingPath = await recorder.stopContinuousRecording();
    } catch (error) {
      console.error("Failed to stop recording:", error);
    }
    this.set({ cameraStream: null, recording: false });
    // The screen lets go of the camera's picture when it draws the change
    // just made; the tracks stop after that, never under a playing picture
    // (WebKitGTK can lock the page when a played stream ends beneath it).
    await this.yieldToPage();
    recorder.stopCamera();

    const { sessionId, startTime } = this.state;
    if (sessionId !== null) {
      const duration = Math.floor((endedAt - startTime) / 1000);
      const unheard = Math.round(this.unheardAt(endedAt) / 1000);
      this.gapSince = null;
      try {
        // The row's end decides from the gap whether the session was monitored.
        if (unheard > 0 || this.gapReason !== null) await this.data.recordListeningGap(sessionId, unheard, this.gapReason);
        await this.data.endSession(sessionId, duration);
        await this.computeStatsAfterInserts(sessionId);
      } catch (error) {
        console.error("Failed to end session:", error);
      }
    }

    const hadEvents = this.state.events.length > 0;
    const timing = this.recordingTiming(startTime);
    const reel = sessionId !== null && hadEvents && recordingPath ? `live-${sessionId}` : null;
    if (reel !== null && sessionId !== null && recordingPath) this.seams.startReel(reel, sessionId, recordingPath, timing);
    this.set({
      phase: "idle",
      sessionId: null,
      notListening: null,
      finished: sessionId === null ? null : { sessionId, reelJobId: reel },
    });
  }

  /**
   * A classification still running when the finish began may deliver one more
   * detection while the row is being ended; the statistics are computed once
   * every row stored so far has landed, and again if another arrived meanwhile.
   */
  private async computeStatsAfterInserts(sessionId: number): Promise<void> {
    let seen: number;
    do {
      seen = this.insertsStarted;
      await Promise.allSettled([...this.pendingInserts]);
      await this.data.computeSessionStats(sessionId);
    } while (seen !== this.insertsStarted);
  }

  /** Where the recording and each detected sound sit on the session's time line. */
  private recordingTiming(startTime: number): RecordingTiming | undefined {
    const recordingStartedAt = this.seams.recorder.recordingStartedAt();
    if (recordingStartedAt === null) return undefined;
    return { recordingStartMs: recordingStartedAt - startTime, chunkStartByOffset: this.chunkStarts };
  }

  private onDetection = (result: VocalizationResult, timing?: DetectionTiming): void => {
    const { sessionId, startTime } = this.state;
    if (sessionId === null) return;
    const now = this.now();
    const offsetMs = now - startTime;
    const soundOffsetMs = timing ? timing.chunkStartedAt - startTime : null;
    if (soundOffsetMs !== null) this.chunkStarts.set(offsetMs, soundOffsetMs);
    const item: EventItem = { id: this.eventCounter++, detection: result, timestamp: now, offsetMs };
    const probablyNot = this.examples !== null && judgedProbablyNot(result.embedding, this.examples);
    if (probablyNot) {
      this.set({ doubted: [...this.state.doubted, item] });
    } else {
      this.set({ lastEventTime: now, events: [...this.state.events, item] });
      try {
        this.seams.monitor.publishEvent(monitorDetectionEvent(result, offsetMs, timing?.chunkEndedAt));
      } catch {
        // The phone misses this entry; the session does not.
      }
    }
    // Where the sound began goes on the row too, for the clips of a session recovered after a crash.
    const stored = this.data
      .insertVocalizationEvent(sessionId, offsetMs, result.eventType, result.confidence, null, scoresJson(result.classScores), {
        embedding: result.embedding,
        probablyNot,
      })
      .then(async (row) => {
        const id = (row as { id?: unknown } | null)?.id;
        if (typeof id !== "number") return null;
        if (soundOffsetMs !== null) await this.data.recordSoundOffset(id, soundOffsetMs);
        return id;
      });
    if (probablyNot) this.doubtedRows.set(item.id, stored.catch(() => null));
    const insert = stored.catch((error: unknown) => console.error("Failed to insert event:", error));
    this.insertsStarted++;
    this.pendingInserts.add(insert);
    void insert.finally(() => this.pendingInserts.delete(insert));
  };

  /**
   * The owner counts a doubted detection of the running session after all:
   * its row counts in the session's figures when it ends. The live figures
   * and alerts, which have moved on, leave it out.
   */
  countDoubted = (itemId: number): void => {
    const { sessionId } = this.state;
    const row = this.doubtedRows.get(itemId);
    if (sessionId === null || !row) return;
    this.set({ doubted: this.state.doubted.map((d) => (d.id === itemId ? { ...d, counted: true } : d)) });
    const counting = row
      .then((id) => {
        if (id === null) throw new Error("its row was not stored");
        return this.data.correctEvent(sessionId, id, { kind: "count" });
      })
      .catch((error: unknown) => console.error("Failed to count the detection:", error));
    this.pendingInserts.add(counting);
    void counting.finally(() => this.pendingInserts.delete(counting));
  };

  private startClock(): void {
    this.stopClock();
    this.clock = setInterval(() => {
      const { startTime, lastEventTime, sessionId } = this.state;
      const now = this.now();
      const elapsed = Math.floor((now - startTime) / 1000);
      // Measured, not counted: a busy page runs fewer ticks than seconds pass.
      if (sessionId !== null && elapsed - this.lastHeartbeat >= HEARTBEAT_PERIOD_SEC) {
        this.heartbeat(sessionId, elapsed);
        this.storeGap(sessionId, now);
      }
      const quiet = this.gapSince === null ? quietSeconds(now, startTime, this.quietSince(lastEventTime)) : 0;
      this.set({ elapsed, quiet, unheardMs: this.unheardAt(now) });
    }, CLOCK_PERIOD_MS);
  }

  /** Best effort: a missed beat only makes a recovered session a few seconds shorter. */
  private heartbeat(sessionId: number, seconds: number): void {
    this.lastHeartbeat = seconds;
    void this.data.recordSessionHeartbeat(sessionId, seconds).catch(() => {});
    this.storeRecordingStart(sessionId);
  }

  /**
   * Stores where this session's recording began, once known and whenever the
   * recorder knows it better (its own recorder learns it only once the
   * camera's pictures and sound flow, on a busy machine seconds after the
   * session began): the clips of a session recovered after a crash are cut
   * from there. Best effort, like the heartbeat.
   */
  private storeRecordingStart(sessionId: number): void {
    if (!this.state.recording || this.state.sessionId !== sessionId) return;
    const startedAt = this.seams.recorder.recordingStartedAt();
    if (typeof startedAt !== "number") return;
    const offsetMs = Math.round(startedAt - this.state.startTime);
    if (offsetMs === this.storedRecordingStart) return;
    this.storedRecordingStart = offsetMs;
    void this.data.recordRecordingStart(sessionId, offsetMs).catch(() => {});
  }

  /** The owner opened (or put away) the finished session's report card. */
  dismissFinished = (): void => {
    if (this.state.finished) this.set({ finished: null });
  };

  /** A report was opened, from any screen: when it is the finished session's, its card has done its job. */
  reportOpened = (sessionId: number): void => {
    if (this.state.finished?.sessionId === sessionId) this.set({ finished: null });
  };

  /** Whether `sessionId` is the row of the session this controller is running or finishing. */
  ownsSession = (sessionId: number): boolean => this.state.sessionId === sessionId && this.state.phase !== "idle";

  private stopClock(): void {
    if (this.clock !== null) clearInterval(this.clock);
    this.clock = null;
  }

  /**
   * The session's screens are gone but the page lives on (a drawing error
   * replaced them): a session that is starting, running or finishing is
   * finished in full, recording and reel job included, as the owner's own
   * Finish would, and the microphone and camera are closed after it.
   */
  close = async (): Promise<void> => {
    await this.starting;
    await this.finish();
    this.stopClock();
    this.listener.release();
    this.seams.monitor.stopPublishing();
    this.seams.recorder.dispose();
  };

  /**
   * The page is going away and nothing awaited will complete: close the
   * microphone, the camera and its recording at once, and send the running
   * session's end (duration and statistics) so its row is not left unfinished.
   * The recording stays on disk; no reel job can run in a page that is gone.
   */
  dispose = (): void => {
    this.stopClock();
    this.listener.release();
    const { recorder, monitor } = this.seams;
    monitor.stopPublishing();
    const { phase, sessionId, startTime } = this.state;
    if (sessionId !== null && phase !== "idle") {
      monitor.setSessionActive(false).catch(() => {});
      const now = this.now();
      this.endRowAtOnce(sessionId, Math.floor((now - startTime) / 1000), Math.round(this.unheardAt(now) / 1000));
      // A finish under way goes on and ends the row again with the same figures.
      if (phase === "running") this.set({ phase: "idle", sessionId: null, cameraStream: null, recording: false });
    }
    recorder.dispose();
  };

  private endRowAtOnce(sessionId: number, duration: number, unheard: number): void {
    const gap = unheard > 0 || this.gapReason !== null ? this.data.recordListeningGap(sessionId, unheard, this.gapReason) : Promise.resolve();
    void gap
      .catch(() => {})
      .then(() => this.data.endSession(sessionId, duration))
      .then(() => this.data.computeSessionStats(sessionId))
      .catch((error: unknown) => console.error("Failed to end session:", error));
  }
}
