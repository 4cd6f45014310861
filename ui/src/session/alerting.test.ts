// The live alerts on a stand-in session controller: detections in, the
// commands sent to the core, the episode rows and the phone's banner out.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AlertStatus, EpisodeFacts } from "@/data";
import { Store } from "@/lib/store";
import type { AlertPayload, AlertSettings, SessionEvent } from "@/platform/alerts";
import type { VocalizationResult } from "@/detection/vocalization";
import { SessionAlerting, STATS_PERIOD_MS, type AlertingController, type AlertingDeps } from "./alerting";
import type { EventItem, SessionState } from "./session-controller";

const SETTINGS: AlertSettings = {
  rule: { vocalizations: 3, windowSeconds: 60, cooldownMinutes: 10, quietMode: false, alertOnFirstDetection: false, countActivity: false },
  ntfy: { enabled: true, server: "https://ntfy.sh", topic: "rex", token: "" },
  gotify: { enabled: false, server: "", token: "" },
  webhook: { enabled: false, url: "" },
  mqtt: {
    enabled: false,
    host: "",
    port: 1883,
    tls: false,
    username: "",
    password: "",
    baseTopic: "houndlog",
    discovery: true,
    discoveryPrefix: "homeassistant",
    allowSessionControl: false,
  },
  desktop: { enabled: false },
};

const START = Date.UTC(2026, 11, 19, 20, 0, 0);

/** The controller's state as the alerts read it, driven by hand. */
function standInController() {
  const store = new Store<SessionState>({
    phase: "idle",
    sessionId: null,
    startTime: 0,
    lastEventTime: 0,
    elapsed: 0,
    quiet: 0,
    events: [],
    doubted: [],
    sensitivity: 0.3,
    cameraStream: null,
    recording: false,
    recordingFailure: null,
    recordingStoppedAtSec: null,
    notListening: null,
    unheardMs: 0,
    finished: null,
  });
  const set = (change: Partial<SessionState>) => store.set({ ...store.get(), ...change });
  const controller: AlertingController = {
    getState: store.get,
    subscribe: store.subscribe,
    monitorStatistics: () => ({ timer: "0:00", vocalizations: store.get().events.length, rate: 1.5, quietStreak: 4, notListening: null }),
  };
  return {
    controller,
    start(sessionId: number, camera: MediaStream | null = null) {
      set({ phase: "running", sessionId, startTime: Date.now(), events: [], cameraStream: camera, finished: null });
    },
    /** A detection at `offsetMs` into the session (the clock is moved there first). */
    detect(offsetMs: number, eventType: VocalizationResult["eventType"] = "bark") {
      vi.setSystemTime(store.get().startTime + offsetMs);
      const item: EventItem = {
        id: store.get().events.length,
        detection: { eventType, className: eventType, confidence: 0.8, classScores: [] } as unknown as VocalizationResult,
        timestamp: Date.now(),
        offsetMs,
      };
      set({ events: [...store.get().events, item], lastEventTime: Date.now() });
    },
    /** The session clock's tick at `offsetMs`. */
    tick(offsetMs: number) {
      vi.setSystemTime(store.get().startTime + offsetMs);
      set({ elapsed: Math.floor(offsetMs / 1000) });
    },
    finish(offsetMs: number) {
      vi.setSystemTime(store.get().startTime + offsetMs);
      set({ phase: "finishing" });
    },
    idle(withCard: boolean) {
      const { sessionId } = store.get();
      set({ phase: "idle", sessionId: null, finished: withCard && sessionId !== null ? { sessionId, reelJobId: null } : null });
    },
  };
}

interface Row extends EpisodeFacts {
  id: number;
  sessionId: number;
  alertStatus: AlertStatus | null;
  alertAt: string | null;
}

function harness({
  settings = SETTINGS as AlertSettings | string,
  queued = 1 as number | string,
  picture = null as string | null,
  focused = true,
}: { settings?: AlertSettings | string; queued?: number | string; picture?: string | null; focused?: boolean } = {}) {
  const session = standInController();
  const alerts: AlertPayload[] = [];
  const events: SessionEvent[] = [];
  const banners: ({ index: number; dog: string; vocalizing: boolean } | null)[] = [];
  const rows: Row[] = [];
  const released: string[] = [];
  const notices: Record<string, unknown>[] = [];
  const call = vi.fn(async (name: string, args?: Record<string, unknown>) => {
    if (name === "get_alert_settings") {
      if (typeof settings === "string") throw settings;
      return settings;
    }
    if (name === "send_alert") {
      alerts.push(args!.alert as AlertPayload);
      if (typeof queued === "string") throw queued;
      return { queued, title: "Rex is vocalizing", body: "3 vocalizations in 2 s (bark), 0:00 into the session." };
    }
    if (name === "notify_desktop") {
      notices.push(args!);
      return null;
    }
    if (name === "publish_session_event") {
      events.push(args!.event as SessionEvent);
      return null;
    }
    throw `Command ${name} not found`;
  });
  const deps: AlertingDeps = {
    call: call as unknown as AlertingDeps["call"],
    rows: {
      insertEpisode: async (sessionId, facts, alertStatus) => {
        const row = { id: rows.length + 1, sessionId, ...facts, alertStatus, alertAt: null };
        rows.push(row);
        return { id: row.id };
      },
      endEpisode: async (id, facts) => void Object.assign(rows[id - 1], facts),
      recordEpisodeAlert: async (id, alertStatus, alertAt) => void Object.assign(rows[id - 1], { alertStatus, alertAt }),
    },
    banner: { publishEpisode: (episode) => void banners.push(episode) },
    dogName: async () => "Rex",
    cameraPictures: () => ({ picture: () => picture, release: () => void released.push("camera") }),
    lastReport: async () => ({ calmScore: 72, grade: "B", counts: { bark: 4 }, durationSeconds: 600 }),
    now: () => Date.now(),
    windowFocused: () => focused,
  };
  const alerting = new SessionAlerting(session.controller, deps);
  alerting.attach();
  return { session, alerting, call, alerts, events, banners, rows, released, notices };
}

/** Lets the fired-and-forgotten calls land. */
const settle = () => vi.advanceTimersByTimeAsync(0);

let errors: string[];
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
  errors = [];
  vi.spyOn(console, "error").mockImplementation((text: unknown) => void errors.push(String(text)));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const S = 1000;
const rule = (change: Partial<AlertSettings["rule"]>): AlertSettings => ({ ...SETTINGS, rule: { ...SETTINGS.rule, ...change } });

describe("which detections send an alert, and what each episode's row says of it", () => {
  it.each([
    { name: "3 within 60 s: one episode, one alert", settings: SETTINGS, at: [0, 20, 40, 50, 55], alerts: ["episode@0"], statuses: ["sent"] },
    { name: "2 within 60 s (N-1): nothing", settings: SETTINGS, at: [0, 30], alerts: [], statuses: [] },
    { name: "3 spread wider than the window: nothing", settings: SETTINGS, at: [0, 31, 62], alerts: [], statuses: [] },
    {
      name: "a second episode within the cool-down is stored, not sent",
      settings: SETTINGS,
      at: [0, 10, 20, 200, 210, 220],
      alerts: ["episode@0"],
      statuses: ["sent", "cooldown"],
    },
    {
      name: "a second episode after the cool-down is sent",
      settings: rule({ cooldownMinutes: 1 }),
      at: [0, 10, 20, 200, 210, 220],
      alerts: ["episode@0", "episode@200000"],
      statuses: ["sent", "sent"],
    },
    { name: "quiet mode stores the episode and sends nothing", settings: rule({ quietMode: true }), at: [0, 10, 20], alerts: [], statuses: ["quiet"] },
    {
      name: "the first detection alerts early, and the episode still does",
      settings: rule({ alertOnFirstDetection: true }),
      at: [5, 10, 20],
      alerts: ["first_detection@5000", "episode@5000"],
      statuses: ["sent"],
    },
    {
      name: "quiet mode holds back the first-detection alert too",
      settings: rule({ alertOnFirstDetection: true, quietMode: true }),
      at: [5],
      alerts: [],
      statuses: [],
    },
    {
      name: "N = 1 and the first-detection rule: only the episode's alert",
      settings: rule({ vocalizations: 1, alertOnFirstDetection: true }),
      at: [5],
      alerts: ["episode@5000"],
      statuses: ["sent"],
    },
    {
      name: "the owner's N and W apply",
      settings: rule({ vocalizations: 2, windowSeconds: 10 }),
      at: [0, 11, 30, 35],
      alerts: ["episode@30000"],
      statuses: ["sent"],
    },
    {
      name: "no channel on: the episode says so and nothing is asked of the core",
      settings: { ...SETTINGS, ntfy: { ...SETTINGS.ntfy, enabled: false } },
      at: [0, 10, 20],
      alerts: [],
      statuses: ["off"],
    },
    {
      name: "an unreadable rule falls back to the defaults",
      settings: "Command get_alert_settings not found",
      at: [0, 10, 20, 30],
      alerts: ["episode@0"],
      statuses: ["sent"],
    },
  ])("$name", async ({ settings, at, alerts, statuses }) => {
    const h = harness({ settings });
    h.session.start(7);
    await settle();
    for (const seconds of at) {
      h.session.detect(seconds * S);
      await settle();
    }
    expect(h.alerts.map((a) => `${a.event}@${a.offsetMs}`)).toEqual(alerts);
    expect(h.rows.map((r) => r.alertStatus)).toEqual(statuses);
    if (typeof settings === "string") expect(errors).toEqual([`Failed to read the alert settings (the rule's defaults apply): ${settings}`]);
  });

  it("sends the episode's detections, the dog, the session and when the alert went out", async () => {
    const h = harness();
    h.session.start(7);
    await settle();
    h.session.detect(4 * S);
    h.session.detect(10 * S, "howl");
    h.session.detect(12 * S);
    await settle();
    expect(h.alerts).toEqual([
      {
        event: "episode",
        dog: "Rex",
        sessionId: 7,
        sessionStartedAt: new Date(START).toISOString(),
        offsetMs: 4000,
        vocalizations: [
          { type: "bark", offsetMs: 4000, confidence: 0.8 },
          { type: "howl", offsetMs: 10000, confidence: 0.8 },
          { type: "bark", offsetMs: 12000, confidence: 0.8 },
        ],
        snapshotJpegBase64: null,
      },
    ]);
    expect(h.rows).toEqual([
      {
        id: 1,
        sessionId: 7,
        startMs: 4000,
        endMs: null,
        vocalizationCount: 3,
        types: ["bark", "howl"],
        cutBySessionEnd: false,
        alertStatus: "sent",
        alertAt: new Date(START + 12000).toISOString(),
      },
    ]);
  });

  it.each([
    { name: "no channel took it", queued: 0, status: "off", logged: [] },
    {
      name: "the core refused it",
      queued: "Command send_alert not found",
      status: null,
      logged: ["Failed to send the episode alert of session 7 at 0 ms: Command send_alert not found"],
    },
  ])("an alert that went nowhere: $name", async ({ queued, status, logged }) => {
    const h = harness({ queued });
    h.session.start(7);
    await settle();
    for (const s of [0, 1, 2]) h.session.detect(s * S);
    await settle();
    expect(h.alerts).toHaveLength(1);
    expect(h.rows.map((r) => [r.alertStatus, r.alertAt])).toEqual([[status, null]]);
    expect(errors).toEqual(logged);
  });
});

describe("this computer's notification of an alert", () => {
  const desktop = (enabled: boolean, channels = true): AlertSettings => ({
    ...SETTINGS,
    ntfy: { ...SETTINGS.ntfy, enabled: channels },
    desktop: { enabled },
  });
  it.each([
    { name: "asked for, the window behind others: told in the core's words", settings: desktop(true), focused: false, notices: 1, status: "sent" },
    { name: "asked for, the window in front: the owner sees the screen", settings: desktop(true), focused: true, notices: 0, status: "sent" },
    { name: "not asked for", settings: desktop(false), focused: false, notices: 0, status: "sent" },
    { name: "the only way out: the episode's alert is sent by it", settings: desktop(true, false), focused: false, notices: 1, status: "sent" },
    { name: "the only way out, the window in front: it went nowhere", settings: desktop(true, false), focused: true, notices: 0, status: "off" },
    { name: "quiet mode tells nothing here either", settings: { ...desktop(true), rule: { ...SETTINGS.rule, quietMode: true } }, focused: false, notices: 0, status: "quiet" },
  ])("$name", async ({ settings, focused, notices, status }) => {
    const h = harness({ settings, focused, queued: settings.ntfy.enabled ? 1 : 0 });
    h.session.start(7);
    await settle();
    for (const s of [0, 1, 2]) h.session.detect(s * S);
    await settle();
    expect(h.notices).toHaveLength(notices);
    if (notices)
      expect(h.notices[0]).toEqual({ title: "Rex is vocalizing", body: "3 vocalizations in 2 s (bark), 0:00 into the session.", openPath: "/" });
    expect(h.rows.map((r) => r.alertStatus)).toEqual([status]);
  });
});

describe("the camera's picture", () => {
  it.each([
    { name: "a filmed session sends the camera's picture", camera: true, picture: "/9j/4AAQ", sent: "/9j/4AAQ" },
    { name: "a camera still without a picture sends none", camera: true, picture: null, sent: null },
    { name: "a session without a camera sends none", camera: false, picture: "/9j/4AAQ", sent: null },
  ])("$name", async ({ camera, picture, sent }) => {
    const h = harness({ picture });
    h.session.start(7, camera ? ({} as MediaStream) : null);
    await settle();
    for (const s of [0, 1, 2]) h.session.detect(s * S);
    await settle();
    expect(h.alerts.map((a) => a.snapshotJpegBase64)).toEqual([sent]);
    h.session.finish(10 * S);
    expect(h.released).toEqual(camera ? ["camera"] : []);
  });
});

describe("episodes as they start and end", () => {
  const episodeEvents = (events: SessionEvent[]) =>
    events.filter((e) => e.kind === "episode").map((e) => e.kind === "episode" && [e.phase, e.index, e.startMs, e.endMs, e.count, e.types.join()]);

  it("an episode ends a window after its last detection: row, event and banner", async () => {
    const h = harness();
    h.session.start(7);
    await settle();
    for (const s of [0, 10, 20, 50]) h.session.detect(s * S);
    await settle();
    expect(h.banners).toEqual([{ index: 1, dog: "Rex", vocalizing: true }]);
    h.session.tick(110 * S);
    await settle();
    expect(h.rows[0].endMs).toBeNull();
    h.session.tick(111 * S);
    await settle();
    expect(h.rows.map((r) => [r.startMs, r.endMs, r.vocalizationCount, r.cutBySessionEnd])).toEqual([[0, 50000, 4, false]]);
    expect(episodeEvents(h.events)).toEqual([
      ["start", 1, 0, null, 3, "bark"],
      ["end", 1, 0, 50000, 4, "bark"],
    ]);
    expect(h.banners).toEqual([{ index: 1, dog: "Rex", vocalizing: true }, null]);
  });

  it("a session finishing inside an episode closes it at the session's end", async () => {
    const h = harness();
    h.session.start(7);
    await settle();
    for (const s of [0, 10, 20]) h.session.detect(s * S);
    await settle();
    h.session.finish(30 * S);
    // A detection delivered while the session finishes lies after its end.
    h.session.detect(31 * S);
    await settle();
    expect(h.rows.map((r) => [r.endMs, r.vocalizationCount, r.cutBySessionEnd])).toEqual([[30000, 3, true]]);
    expect(episodeEvents(h.events)).toEqual([
      ["start", 1, 0, null, 3, "bark"],
      ["end", 1, 0, 30000, 3, "bark"],
    ]);
    expect(h.banners.at(-1)).toBeNull();
    expect(h.events.filter((e) => e.kind === "session")).toEqual([
      { kind: "session", running: true, sessionId: 7, dog: "Rex" },
      { kind: "session", running: false, sessionId: 7, dog: "Rex" },
    ]);
    expect(h.events.filter((e) => e.kind === "vocalization")).toHaveLength(3);
  });

  it("detections heard before the rule is read wait for it, in order", async () => {
    const h = harness();
    h.session.start(7);
    for (const s of [0, 10, 20]) h.session.detect(s * S);
    expect(h.call.mock.calls.map(([name]) => name)).toEqual(["get_alert_settings"]);
    await settle();
    expect(h.alerts.map((a) => a.offsetMs)).toEqual([0]);
    expect(h.events.map((e) => e.kind)).toEqual(["session", "vocalization", "vocalization", "vocalization", "episode"]);
  });
});

describe("figures while the session runs, and after it", () => {
  it("publishes the figures every 10 s while running, the phone's banner with them, and nothing once finished", async () => {
    const h = harness();
    h.session.start(7);
    await settle();
    for (const s of [0, 1, 2]) h.session.detect(s * S);
    h.session.tick(9 * S);
    await vi.advanceTimersByTimeAsync(STATS_PERIOD_MS);
    const stats = () => h.events.filter((e) => e.kind === "stats");
    expect(stats()).toEqual([{ kind: "stats", sessionId: 7, elapsed: 9, vocalizations: 3, rate: 1.5, quietStreak: 4 }]);
    expect(h.banners).toEqual([
      { index: 1, dog: "Rex", vocalizing: true },
      { index: 1, dog: "Rex", vocalizing: true },
    ]);
    h.session.finish(20 * S);
    await vi.advanceTimersByTimeAsync(3 * STATS_PERIOD_MS);
    expect(stats()).toHaveLength(1);
  });

  it.each([
    { name: "with its report card", card: true, reports: [{ kind: "last_report", sessionId: 7, calmScore: 72, grade: "B", counts: { bark: 4 }, durationSeconds: 600 }] },
    { name: "without one (the page went away)", card: false, reports: [] },
  ])("publishes the finished session's figures once its statistics are stored: $name", async ({ card, reports }) => {
    const h = harness();
    h.session.start(7);
    await settle();
    h.session.finish(20 * S);
    await settle();
    expect(h.events.filter((e) => e.kind === "last_report")).toEqual([]);
    h.session.idle(card);
    await settle();
    expect(h.events.filter((e) => e.kind === "last_report")).toEqual(reports);
  });

  it("logs a missing service once, and goes on with the session", async () => {
    const h = harness();
    h.call.mockImplementation(async (name: string) => {
      if (name === "get_alert_settings") return SETTINGS;
      throw `Command ${name} not found`;
    });
    h.session.start(7);
    await settle();
    for (const s of [0, 1, 2, 3]) h.session.detect(s * S);
    await settle();
    expect(errors).toEqual([
      "Failed to publish a session event: Command publish_session_event not found",
      "Failed to send the episode alert of session 7 at 0 ms: Command send_alert not found",
    ]);
    expect(h.rows).toHaveLength(1);
  });
});

describe("restlessness and door sounds, counted only when the rule says so", () => {
  type Step = [seconds: number, what: "bark" | "knock" | "door" | "restless"];
  const on = (change: Partial<AlertSettings["rule"]> = {}) => rule({ countActivity: true, ...change });
  it.each([
    { name: "off: sounds and restlessness alone start nothing", settings: SETTINGS, steps: [[0, "knock"], [5, "door"], [10, "restless"], [15, "restless"]], alerts: [], types: [], banners: [] },
    { name: "off: barks with sounds between still need N barks", settings: SETTINGS, steps: [[0, "bark"], [5, "knock"], [10, "bark"]], alerts: [], types: [], banners: [] },
    { name: "on: a sound alone is one of N", settings: on(), steps: [[0, "knock"]], alerts: [], types: [], banners: [] },
    { name: "on, N = 1: a sound alone starts an episode", settings: on({ vocalizations: 1 }), steps: [[4, "door"]], alerts: ["episode@4000"], types: [["door"]], banners: [false] },
    {
      name: "on: sounds and barks reaching N within W",
      settings: on(),
      steps: [[0, "bark"], [20, "knock"], [40, "bark"]],
      alerts: ["episode@0"],
      types: [["bark", "knock"]],
      banners: [true],
    },
    { name: "on: sounds and barks spread wider than W", settings: on(), steps: [[0, "knock"], [31, "bark"], [62, "door"]], alerts: [], types: [], banners: [] },
    {
      name: "on: three restless periods within W",
      settings: on(),
      steps: [[0, "restless"], [20, "restless"], [45, "restless"]],
      alerts: ["episode@0"],
      types: [["restless"]],
      banners: [false],
    },
    {
      name: "on: a sound is no first detection, the bark after it is",
      settings: on({ alertOnFirstDetection: true }),
      steps: [[0, "knock"], [100, "bark"]],
      alerts: ["first_detection@100000"],
      types: [],
      banners: [],
    },
  ] as Array<{ name: string; settings: AlertSettings; steps: Step[]; alerts: string[]; types: string[][]; banners: boolean[] }>)("$name", async ({ settings, steps, alerts, types, banners }) => {
    const h = harness({ settings });
    h.session.start(7);
    await settle();
    for (const [seconds, what] of steps) {
      if (what === "bark") h.session.detect(seconds * S);
      else {
        h.session.tick(seconds * S);
        h.alerting.countActivity(7, what, seconds * S);
      }
      await settle();
    }
    expect(h.alerts.map((a) => `${a.event}@${a.offsetMs}`)).toEqual(alerts);
    expect(h.rows.map((r) => r.types)).toEqual(types);
    // Only the barks are vocalizations: on the phone and MQTT, and in the episode's count.
    const barks = steps.filter(([, what]) => what === "bark").length;
    expect(h.events.filter((e) => e.kind === "vocalization")).toHaveLength(barks);
    for (const row of h.rows) expect(row.vocalizationCount).toBe(row.types.includes("bark") ? barks : 0);
    const episodeCounts = h.events.flatMap((e) => (e.kind === "episode" ? [e.count] : []));
    expect(episodeCounts).toEqual(h.rows.map((r) => r.vocalizationCount));
    // The phone's banner words it as the alert's title does: vocalizing only when a vocalization started it.
    expect(h.banners.filter((b) => b !== null).map((b) => b.vocalizing)).toEqual(banners);
  });

  it("counts what was noticed before the rule was read, and nothing of another or a finished session", async () => {
    const h = harness({ settings: on({ vocalizations: 2 }) });
    h.session.start(7);
    h.alerting.countActivity(7, "scratch", 1 * S);
    h.alerting.countActivity(8, "knock", 2 * S);
    await settle();
    h.session.tick(3 * S);
    h.alerting.countActivity(7, "restless", 0);
    await settle();
    // The restless period began before the scratch but was recognized after it.
    expect(h.rows.map((r) => [r.startMs, r.types])).toEqual([[1 * S, ["scratch", "restless"]]]);

    h.session.finish(10 * S);
    await settle();
    h.alerting.countActivity(7, "knock", 11 * S);
    h.alerting.countActivity(7, "knock", 12 * S);
    await settle();
    expect(h.rows).toHaveLength(1);
  });
});
