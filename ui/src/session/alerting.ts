// Distress alerts and the live session's events, for the page's life. It
// follows the page-wide session controller, as the remote session does,
// because alerts matter most while the owner is away from the screen: at a
// session's start it reads the owner's alert rule; each detection is passed
// on (MQTT, the phone) and fed to the episode rule and the alert gate; an
// episode is stored with its session as it starts and again as it ends, and
// its alert goes out through the native core with the camera's picture.
//
// Nothing here may hold up detection or the session: every call to the core
// and the database is fired and forgotten, and a failure is only logged.
// Framework-free; the composition root attaches it.

import type { AlertStatus, EpisodeFacts } from "@/data";
import { AlertGate, DEFAULT_ALERT_RULE, type AlertDecision } from "@/episodes/alert-gate";
import { EpisodeTracker, DEFAULT_EPISODE_RULE, typesOf, type Detection, type Episode, type EpisodeChange, type ActivityType, vocalizationsIn } from "@/episodes/episodes";
import { FailureLog } from "@/lib/failure-log";
import type { AlertPayload, AlertSettings, SessionEvent } from "@/platform/alerts";
import type { BridgeCall } from "@/platform/commands";
import type { CameraPictures } from "./alert-snapshot";
import type { EventItem, SessionController, SessionState } from "./session-controller";

/** How often the running session's figures are published. */
export const STATS_PERIOD_MS = 10_000;

export type AlertingController = Pick<SessionController, "getState" | "subscribe" | "monitorStatistics">;

type AlertingCommand = "get_alert_settings" | "send_alert" | "publish_session_event" | "notify_desktop";

export type LastReport = Omit<Extract<SessionEvent, { kind: "last_report" }>, "kind" | "sessionId">;

/**
 * The phone page's banner: the episode going on, or null when none is.
 * `vocalizing` says whether the entries that started it held a vocalization,
 * as the alert's title does ("is vocalizing" or "may be in distress").
 */
export interface EpisodeBanner {
  publishEpisode(episode: BannerEpisode | null): void;
}

export interface BannerEpisode {
  index: number;
  dog: string;
  vocalizing: boolean;
}

export interface EpisodeRows {
  insertEpisode(sessionId: number, facts: EpisodeFacts, alertStatus: AlertStatus | null): Promise<{ id: number }>;
  endEpisode(episodeId: number, facts: Omit<EpisodeFacts, "startMs"> & { endMs: number }): Promise<void>;
  recordEpisodeAlert(episodeId: number, status: AlertStatus | null, alertAt: string | null): Promise<void>;
}

export interface AlertingDeps {
  call: BridgeCall<AlertingCommand>;
  rows: EpisodeRows;
  banner: EpisodeBanner;
  /** The dog's name as the texts give it. */
  dogName(): Promise<string>;
  /** The camera's pictures while a session films. */
  cameraPictures(stream: MediaStream): CameraPictures;
  /** A finished session's figures once its statistics are stored; null when it has none. */
  lastReport(sessionId: number): Promise<LastReport | null>;
  /** Wall-clock ms. */
  now(): number;
  /** Whether the app's window is in front: then the owner sees the screen, and this computer tells nothing. */
  windowFocused(): boolean;
}

/** No channel is on, nor this computer's notifications: an alert would go nowhere. */
export function noChannelEnabled(settings: AlertSettings): boolean {
  return !settings.ntfy.enabled && !settings.gotify.enabled && !settings.webhook.enabled && !settings.mqtt.enabled && !settings.desktop.enabled;
}

/** What the stored row says of an episode's alert as the gate decided it; null while it is being sent. */
export function decidedStatus(decision: AlertDecision, settings: AlertSettings | null): AlertStatus | null {
  if (!decision.sent) return decision.heldBack === "quiet mode" ? "quiet" : "cooldown";
  return settings && noChannelEnabled(settings) ? "off" : null;
}

const detectionOf = (item: EventItem): Detection => ({
  offsetMs: item.offsetMs,
  type: item.detection.eventType,
  confidence: item.detection.confidence,
});

/** An episode as its row stores it; `open` while it goes on. */
export const episodeFacts = (episode: Episode, open = false): EpisodeFacts => ({
  startMs: episode.startMs,
  endMs: open ? null : episode.endMs,
  vocalizationCount: vocalizationsIn(episode),
  types: typesOf(episode).map(([type]) => type),
  cutBySessionEnd: episode.cutBySessionEnd,
});

interface Tracked {
  index: number;
  /** Decided from the entries that started it, which its alert carries, so the phone and the alert agree. */
  vocalizing: boolean;
  row: Promise<{ id: number } | null>;
}

/** One session, from its start until its episodes are closed. */
interface Watch {
  sessionId: number;
  startTime: number;
  /** The session's detections as the controller holds them, while it is this session's. */
  events: readonly EventItem[];
  /** How many of them have been handled. */
  handled: number;
  /** The latest offset fed to the episode rule, which takes them in the order heard. */
  fedMs: number;
  /** Restlessness and door sounds noticed before the rule was read. */
  activity: Array<{ type: ActivityType; offsetMs: number }>;
  /** Set once the rule is read (or given up on): detections wait until then. */
  ready: { settings: AlertSettings | null; tracker: EpisodeTracker; gate: AlertGate; dog: string } | null;
  /** Session offset, ms, at which it stopped running; null while it runs. */
  endedAtMs: number | null;
  episodes: Map<Episode, Tracked>;
  openEpisode: Episode | null;
  camera: CameraPictures | null;
  statsTimer: ReturnType<typeof setInterval> | null;
}

export class SessionAlerting {
  private watch: Watch | null = null;
  /** The finished session whose figures are published once its statistics are stored. */
  private reportFor: { sessionId: number; dog: string } | null = null;
  private unsubscribe: (() => void) | null = null;
  /** A missing service is logged once, not per detection. */
  private readonly failures = new FailureLog();

  constructor(
    private readonly controller: AlertingController,
    private readonly deps: AlertingDeps,
  ) {}

  attach = (): void => {
    if (this.unsubscribe) return;
    this.unsubscribe = this.controller.subscribe(this.follow);
    this.follow();
  };

  detach = (): void => {
    this.unsubscribe?.();
    this.unsubscribe = null;
    if (this.watch) this.stopWatch(this.watch);
    this.watch = null;
  };

  private follow = (): void => {
    const state = this.controller.getState();
    let watch = this.watch;
    if (watch && state.sessionId === watch.sessionId) watch.events = state.events;
    if (watch && watch.endedAtMs === null && (state.phase !== "running" || state.sessionId !== watch.sessionId)) {
      watch.endedAtMs = Math.max(0, this.deps.now() - watch.startTime);
    }
    if (!watch && state.phase === "running" && state.sessionId !== null) watch = this.begin(state, state.sessionId);
    if (watch) this.step(watch);
    this.maybeReport(state);
  };

  private begin(state: SessionState, sessionId: number): Watch {
    const watch: Watch = {
      sessionId,
      startTime: state.startTime,
      events: state.events,
      handled: 0,
      fedMs: 0,
      activity: [],
      ready: null,
      endedAtMs: null,
      episodes: new Map(),
      openEpisode: null,
      camera: state.cameraStream ? this.deps.cameraPictures(state.cameraStream) : null,
      statsTimer: null,
    };
    this.watch = watch;
    this.reportFor = null;
    const settings = this.deps.call("get_alert_settings").catch((error: unknown) => {
      this.log("read the alert settings (the rule's defaults apply)", error);
      return null;
    });
    const dog = this.deps.dogName().catch(() => "");
    void Promise.all([settings, dog]).then(([read, name]) => {
      watch.ready = { settings: read, dog: name, ...this.ruleOf(read) };
      this.publish({ kind: "session", running: true, sessionId, dog: name });
      if (watch.endedAtMs === null) watch.statsTimer = setInterval(() => this.publishStats(watch), STATS_PERIOD_MS);
      this.step(watch);
    });
    return watch;
  }

  /** The tracker and gate of the owner's rule; a rule the pure modules refuse falls back to the defaults. */
  private ruleOf(settings: AlertSettings | null): { tracker: EpisodeTracker; gate: AlertGate } {
    try {
      if (settings) {
        const { vocalizations, windowSeconds, cooldownMinutes, quietMode, alertOnFirstDetection } = settings.rule;
        return {
          tracker: new EpisodeTracker({ vocalizations, windowSeconds }),
          gate: new AlertGate({ cooldownMinutes, quietMode, alertOnFirstDetection }),
        };
      }
    } catch (error) {
      this.log("use the stored alert rule (the defaults apply)", error);
    }
    return { tracker: new EpisodeTracker(DEFAULT_EPISODE_RULE), gate: new AlertGate(DEFAULT_ALERT_RULE) };
  }

  /**
   * Restlessness or a door or destruction sound noticed live in `sessionId`
   * at `offsetMs`: it counts toward an episode when the owner's rule says so,
   * and is nothing to the vocalizations (not published, no first-detection
   * alert).
   */
  countActivity = (sessionId: number, type: ActivityType, offsetMs: number): void => {
    const watch = this.watch;
    if (!watch || watch.sessionId !== sessionId || watch.endedAtMs !== null) return;
    if (!watch.ready) {
      watch.activity.push({ type, offsetMs });
      return;
    }
    if (!watch.ready.settings?.rule.countActivity) return;
    // Restlessness is recognized seconds after it began, after detections since.
    const at = Math.max(offsetMs, watch.fedMs);
    watch.fedMs = at;
    const changes = watch.ready.tracker.add({ offsetMs: at, type, confidence: 1 });
    this.apply(watch, changes.filter((c) => c.kind === "ended"));
    const started = changes.find((c) => c.kind === "started")?.episode;
    if (started) this.episodeStarted(watch, started, watch.ready.gate.episode(at));
  };

  /** Handles the detections not handled yet, the quiet since, and the session's end. */
  private step(watch: Watch): void {
    const ready = watch.ready;
    if (!ready || this.watch !== watch) return;
    for (; watch.handled < watch.events.length; watch.handled++) {
      const item = watch.events[watch.handled];
      // A detection delivered while the session finishes comes after its end.
      if (watch.endedAtMs !== null && item.offsetMs > watch.endedAtMs) continue;
      this.detection(watch, detectionOf(item));
    }
    for (const { type, offsetMs } of watch.activity.splice(0)) this.countActivity(watch.sessionId, type, offsetMs);
    if (watch.endedAtMs === null) {
      this.apply(watch, ready.tracker.advance(this.deps.now() - watch.startTime));
      return;
    }
    this.apply(watch, ready.tracker.finish(watch.endedAtMs));
    this.publish({ kind: "session", running: false, sessionId: watch.sessionId, dog: ready.dog });
    this.stopWatch(watch);
    this.watch = null;
    this.reportFor = { sessionId: watch.sessionId, dog: ready.dog };
  }

  private detection(watch: Watch, detection: Detection): void {
    const ready = watch.ready!;
    this.publish({ kind: "vocalization", sessionId: watch.sessionId, type: detection.type, confidence: detection.confidence, offsetMs: detection.offsetMs });
    watch.fedMs = Math.max(watch.fedMs, detection.offsetMs);
    const changes = ready.tracker.add(detection);
    const started = changes.find((c) => c.kind === "started")?.episode ?? null;
    this.apply(watch, changes.filter((c) => c.kind === "ended"));
    const decisions = ready.gate.detection(detection.offsetMs, started !== null);
    for (const decision of decisions) {
      if (decision.kind === "episode" && started) this.episodeStarted(watch, started, decision);
      else if (decision.kind === "first detection" && decision.sent) this.sendAlert(watch, "first_detection", detection.offsetMs, [detection], null);
    }
  }

  private apply(watch: Watch, changes: EpisodeChange[]): void {
    for (const change of changes) if (change.kind === "ended") this.episodeEnded(watch, change.episode);
  }

  private episodeStarted(watch: Watch, episode: Episode, decision: AlertDecision): void {
    const ready = watch.ready!;
    const index = watch.episodes.size + 1;
    const status = decidedStatus(decision, ready.settings);
    const row = this.deps.rows.insertEpisode(watch.sessionId, episodeFacts(episode, true), status).catch((error: unknown) => {
      this.log(`store episode ${index} of session ${watch.sessionId}`, error);
      return null;
    });
    const vocalizing = vocalizationsIn(episode) > 0;
    watch.episodes.set(episode, { index, vocalizing, row });
    watch.openEpisode = episode;
    this.publish(this.episodeEvent(watch, episode, index, "start"));
    this.banner({ index, dog: ready.dog, vocalizing });
    if (decision.sent && status === null) this.sendAlert(watch, "episode", episode.startMs, episode.detections, row);
  }

  private episodeEnded(watch: Watch, episode: Episode): void {
    const tracked = watch.episodes.get(episode);
    if (!tracked) return;
    const facts = episodeFacts(episode);
    void tracked.row.then((row) => {
      if (!row) return;
      this.deps.rows
        .endEpisode(row.id, { ...facts, endMs: episode.endMs })
        .catch((error: unknown) => this.log(`store the end of episode ${tracked.index} of session ${watch.sessionId}`, error));
    });
    this.publish(this.episodeEvent(watch, episode, tracked.index, "end"));
    if (watch.openEpisode === episode) {
      watch.openEpisode = null;
      this.banner(null);
    }
  }

  private episodeEvent(watch: Watch, episode: Episode, index: number, phase: "start" | "end"): SessionEvent {
    return {
      kind: "episode",
      phase,
      sessionId: watch.sessionId,
      index,
      startMs: episode.startMs,
      endMs: phase === "end" ? episode.endMs : null,
      // What the figures call vocalizations: the activity the rule may count is in `types` alone.
      count: vocalizationsIn(episode),
      types: typesOf(episode).map(([type]) => type),
    };
  }

  /**
   * Asks the core to send the alert, with the camera's picture when it films,
   * and stores on the episode's row (when there is one) how it went.
   */
  private sendAlert(
    watch: Watch,
    event: AlertPayload["event"],
    offsetMs: number,
    detections: readonly Detection[],
    row: Promise<{ id: number } | null> | null,
  ): void {
    const ready = watch.ready!;
    const decidedAt = new Date(this.deps.now()).toISOString();
    let snapshot: string | null = null;
    try {
      snapshot = watch.camera?.picture() ?? null;
    } catch (error) {
      this.log("take the camera's picture for the alert", error);
    }
    const alert: AlertPayload = {
      event,
      dog: ready.dog,
      sessionId: watch.sessionId,
      sessionStartedAt: new Date(watch.startTime).toISOString(),
      offsetMs,
      vocalizations: detections.map(({ type, offsetMs: at, confidence }) => ({ type, offsetMs: at, confidence })),
      snapshotJpegBase64: snapshot,
    };
    const sent = this.deps.call("send_alert", { alert: { ...alert } }).then(
      ({ queued, title, body }) => {
        // In the core's words, on this computer too when the owner asked for it and is not looking at the app.
        const told = (ready.settings?.desktop.enabled ?? false) && !this.deps.windowFocused();
        if (told)
          this.deps
            .call("notify_desktop", { title, body, openPath: "/" })
            .catch((error: unknown) => this.log(`notify this computer of the ${event} alert of session ${watch.sessionId}`, error));
        return (queued > 0 || told ? "sent" : "off") satisfies AlertStatus;
      },
      (error: unknown) => {
        this.log(`send the ${event} alert of session ${watch.sessionId} at ${offsetMs} ms`, error);
        return null;
      },
    );
    if (!row) return;
    void Promise.all([sent, row]).then(([status, stored]) => {
      if (!stored || status === null) return;
      this.deps.rows
        .recordEpisodeAlert(stored.id, status, status === "sent" ? decidedAt : null)
        .catch((error: unknown) => this.log(`store the alert of session ${watch.sessionId}`, error));
    });
  }

  private publishStats(watch: Watch): void {
    if (this.watch !== watch || watch.endedAtMs !== null) return;
    const state = this.controller.getState();
    if (state.sessionId !== watch.sessionId) return;
    const { vocalizations, rate, quietStreak } = this.controller.monitorStatistics();
    this.publish({ kind: "stats", sessionId: watch.sessionId, elapsed: state.elapsed, vocalizations, rate, quietStreak });
    // A phone that opened its page after the episode began hears of it too.
    const open = watch.openEpisode && watch.episodes.get(watch.openEpisode);
    if (open && watch.ready) this.banner({ index: open.index, dog: watch.ready.dog, vocalizing: open.vocalizing });
  }

  /** Once the finished session's statistics are stored (the controller is idle with its card), its figures go out. */
  private maybeReport(state: SessionState): void {
    const pending = this.reportFor;
    if (!pending || state.phase !== "idle") return;
    this.reportFor = null;
    if (state.finished?.sessionId !== pending.sessionId) return;
    void this.deps.lastReport(pending.sessionId).then(
      (report) => {
        if (report) this.publish({ kind: "last_report", sessionId: pending.sessionId, ...report });
      },
      (error: unknown) => this.log(`read the figures of session ${pending.sessionId}`, error),
    );
  }

  private stopWatch(watch: Watch): void {
    if (watch.statsTimer !== null) clearInterval(watch.statsTimer);
    watch.statsTimer = null;
    watch.camera?.release();
    watch.camera = null;
    if (watch.openEpisode) this.banner(null);
    watch.openEpisode = null;
  }

  private banner(episode: BannerEpisode | null): void {
    try {
      this.deps.banner.publishEpisode(episode);
    } catch {
      // The phone hears of it with the next figures.
    }
  }

  private publish(event: SessionEvent): void {
    this.deps.call("publish_session_event", { event: { ...event } }).catch((error: unknown) => this.log("publish a session event", error));
  }

  private log(what: string, error: unknown): void {
    this.failures.log(what, error);
  }
}
