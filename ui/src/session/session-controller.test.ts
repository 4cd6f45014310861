// The session controller with a real LiveListener whose classifier,
// microphone and audio graph are stand-ins, and data operations that record
// their calls. The real database path runs in the browser end-to-end test.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkletMessage } from "@/capture/capture-graph";
import { CAPTURE_CHECK_MS, CAPTURE_LOST, LiveListener, REOPEN_DELAY_MS } from "@/detection/listener";
import type { VocalizationResult } from "@/detection/vocalization";
import { SessionController, type SessionData, type SessionSeams } from "./session-controller";
import { standInMonitor, standInRecorder, standInSeams } from "./testing/stand-in-seams";

const T = 1_700_000_000_000;

function deferred<V = void>() {
  let resolve!: (value: V) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<V>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function bark(confidence = 0.8, eventType: VocalizationResult["eventType"] = "bark"): VocalizationResult {
  return {
    detected: confidence >= 0.3,
    eventType,
    confidence,
    className: eventType,
    classScores: { bark: confidence, howl: 0.05, whimper: 0, yip: 0.125, growl: 0 },
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

/**
 * A controller on a real listener. `log` lists the data calls and seam calls
 * in order; `modelLoad` and `classify` decide what the stand-ins answer.
 */
function harness({ data = {}, seams = {} }: { data?: Partial<SessionData>; seams?: Partial<SessionSeams> } = {}) {
  const log: string[] = [];
  /** Claims and heartbeats, apart from `log`: "live <id>", "beat <id> <seconds>". */
  const beats: string[] = [];
  /** Timing stored for the recovery: "recording <session id> <ms>", "sound <event id> <ms>". */
  const timings: string[] = [];
  const inserts: unknown[][] = [];
  /** How the listener got its sound: "opened" the microphone, or "shared" a stream it was handed. */
  const captures: Array<"opened" | ["shared", MediaStream]> = [];
  let nextId = 41;
  let onMessage: ((m: WorkletMessage) => void) | null = null;
  /** Each microphone track the listener opened; `end` ends it as an unplugged device does, without an event. */
  const mics: Array<{ readyState: MediaStreamTrackState; end: () => void }> = [];
  const gaps: string[] = [];
  const stands = {
    modelLoad: (): Promise<void> => Promise.resolve(),
    classify: (): Promise<VocalizationResult> => Promise.resolve(bark()),
    /** Whether the microphone opens; a refusal is what it throws. */
    micOpens: (): true | Error => true,
  };
  const micStream = () => {
    const track = Object.assign(new EventTarget(), {
      readyState: "live" as MediaStreamTrackState,
      stop: () => log.push("mic stopped"),
      end() {
        track.readyState = "ended";
      },
    });
    mics.push(track);
    return { getTracks: () => [track], getAudioTracks: () => [track] } as unknown as MediaStream;
  };
  const listener = new LiveListener(
    {},
    {
      classifier: {
        initYamnet: () => stands.modelLoad(),
        isYamnetLoaded: () => false,
        classifyAudio: (_samples, _rate, threshold) => {
          log.push(`classify@${threshold}`);
          return stands.classify();
        },
      },
      openMicrophone: async () => {
        const opens = stands.micOpens();
        if (opens !== true) throw opens;
        captures.push("opened");
        return micStream();
      },
      shareSound: (from) => {
        captures.push(["shared", from]);
        return micStream();
      },
      buildGraph: async (_stream, handler) => {
        onMessage = handler;
        return { sampleRate: 48000, close: async () => void log.push("graph closed") };
      },
      forwardChunk: () => {},
    },
  );
  const controller = new SessionController({
    listener,
    seams: standInSeams(seams),
    data: {
      createSession: async () => {
        log.push("createSession");
        return { id: ++nextId };
      },
      insertVocalizationEvent: async (...args) => {
        log.push("insert");
        inserts.push(args);
        return { id: 100 + inserts.length };
      },
      endSession: async (id, duration) => void log.push(`endSession ${id} ${duration}`),
      computeSessionStats: async (id) => void log.push(`stats ${id}`),
      markSessionLive: async (id) => void beats.push(`live ${id}`),
      recordSessionHeartbeat: async (id, seconds) => void beats.push(`beat ${id} ${seconds}`),
      recordRecordingStart: async (id, ms) => void timings.push(`recording ${id} ${ms}`),
      recordSoundOffset: async (id, ms) => void timings.push(`sound ${id} ${ms}`),
      recordListeningGap: async (id, seconds, reason) => void gaps.push(`gap ${id} ${seconds} ${reason}`),
      // No dismissed event yet: every detection counts.
      loadHouseholdExamples: async () => ({ falseAlarms: [], kept: [] }),
      correctEvent: async (...args) => void log.push(`correct ${JSON.stringify(args)}`),
      ...data,
    },
  });
  /** One second of audio from the microphone. */
  const chunk = async () => {
    onMessage?.({ type: "audio_chunk", samples: new Float32Array(48000), sourceSampleRate: 48000 });
    await settle();
  };
  return { controller, listener, log, inserts, stands, chunk, beats, captures, timings, mics, gaps };
}

beforeEach(() => {
  vi.useFakeTimers({ now: T });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a live session from start to finish", () => {
  it("creates the row, listens, stores each detection with its offset and ends with duration and statistics", async () => {
    const { controller, listener, log, inserts, chunk } = harness();
    await controller.start();
    let state = controller.getState();
    expect(state).toMatchObject({ phase: "running", sessionId: 42, startTime: T, elapsed: 0, quiet: 0, events: [] });
    expect(listener.getState().isListening).toBe(true);

    await vi.advanceTimersByTimeAsync(12_500);
    expect(controller.getState()).toMatchObject({ elapsed: 12, quiet: 12 });

    await chunk();
    state = controller.getState();
    expect(state.events).toHaveLength(1);
    expect(state.events[0]).toMatchObject({ id: 0, offsetMs: 12_500, timestamp: T + 12_500 });
    expect(state.lastEventTime).toBe(T + 12_500);
    expect(inserts).toEqual([
      [42, 12_500, "bark", 0.8, null, '{"bark":0.8,"howl":0.05,"whimper":0,"yip":0.125,"growl":0}', { embedding: undefined, probablyNot: false }],
    ]);

    // The quiet streak restarts at the detection; the count follows the clock.
    await vi.advanceTimersByTimeAsync(2_600);
    expect(controller.getState()).toMatchObject({ elapsed: 15, quiet: 2 });
    expect(controller.monitorStatistics()).toEqual({ timer: "0:15", vocalizations: 1, rate: 4, quietStreak: 2, notListening: null });

    // After the cool-down the next detection gets the next id.
    await vi.advanceTimersByTimeAsync(2_000);
    await chunk();
    expect(controller.getState().events.map((e) => [e.id, e.offsetMs])).toEqual([
      [0, 12_500],
      [1, 17_100],
    ]);

    await vi.advanceTimersByTimeAsync(900);
    await controller.finish();
    state = controller.getState();
    expect(state).toMatchObject({ phase: "idle", sessionId: null });
    expect(state.events).toHaveLength(2);
    expect(listener.getState()).toMatchObject({ isListening: false, audioLevel: 0, lastDetection: null });
    expect(log.filter((l) => !l.startsWith("classify"))).toEqual([
      "createSession",
      "insert",
      "insert",
      "mic stopped",
      "graph closed",
      "endSession 42 18",
      "stats 42",
    ]);
    expect(log.filter((l) => l.startsWith("classify"))).toEqual(["classify@0.3", "classify@0.3"]);

    // The clock has stopped with the session.
    await vi.advanceTimersByTimeAsync(5_000);
    expect(controller.getState().elapsed).toBe(18);
  });

  it("a second start while the first is still loading the model does not create a second session", async () => {
    const { controller, stands, log } = harness();
    const model = deferred();
    stands.modelLoad = () => model.promise;

    const first = controller.start();
    const second = controller.start();
    await settle();
    expect(controller.getState().phase).toBe("starting");
    const third = controller.start();
    // Finishing is refused until the session runs.
    await controller.finish();
    await Promise.all([second, third]);
    // No row until the session listens.
    expect(log).toEqual([]);

    model.resolve();
    await first;
    expect(controller.getState()).toMatchObject({ phase: "running", sessionId: 42 });
    await controller.start();
    expect(log).toEqual(["createSession"]);

    await Promise.all([controller.finish(), controller.finish()]);
    expect(log.filter((l) => l.startsWith("endSession"))).toEqual(["endSession 42 0"]);
  });

  it("makes no session when the listener cannot start, and keeps the error for the idle view", async () => {
    const { controller, listener, log, stands } = harness();
    vi.spyOn(console, "error").mockImplementation(() => {});
    stands.modelLoad = () => Promise.reject(new Error("Could not load YAMNet model: 404"));
    await controller.start();
    expect(controller.getState()).toMatchObject({ phase: "idle", sessionId: null });
    expect(listener.getState()).toMatchObject({ isListening: false, error: "Could not load YAMNet model: 404" });
    expect(log).toEqual([]);
    // The next start, with the model there, runs.
    stands.modelLoad = () => Promise.resolve();
    await controller.start();
    expect(controller.getState().phase).toBe("running");
    expect(log).toEqual(["createSession"]);
  });

  it("ignores a detection that arrives after the session has finished", async () => {
    const { controller, inserts, stands, chunk } = harness();
    await controller.start();
    const late = deferred<VocalizationResult>();
    stands.classify = () => late.promise;
    await chunk();
    await controller.finish();
    late.resolve(bark());
    await settle();
    expect(controller.getState().events).toEqual([]);
    expect(inserts).toEqual([]);
  });

  it("stores a detection that lands while the row is being ended before computing the statistics", async () => {
    const ending = deferred();
    const storing = deferred();
    const { controller, log, stands, chunk } = harness({
      data: {
        endSession: async (id, duration) => {
          log.push(`endSession ${id} ${duration}`);
          await ending.promise;
        },
        insertVocalizationEvent: async () => {
          log.push("insert started");
          await storing.promise;
          log.push("insert stored");
        },
      },
    });
    await controller.start();
    const classification = deferred<VocalizationResult>();
    stands.classify = () => classification.promise;
    await chunk();
    const finished = controller.finish();
    await settle();
    // The classification that was running when the finish began delivers now.
    classification.resolve(bark(0.6, "howl"));
    await settle();
    ending.resolve();
    await settle();
    expect(log.at(-1)).toBe("insert started");
    storing.resolve();
    await finished;
    expect(log.filter((l) => !l.startsWith("classify"))).toEqual([
      "createSession",
      "mic stopped",
      "graph closed",
      "endSession 42 0",
      "insert started",
      "insert stored",
      "stats 42",
    ]);
    expect(controller.getState().events.map((e) => e.detection.eventType)).toEqual(["howl"]);
  });
});

describe("the finished session's card", () => {
  it("stays after the finish until that session's report is opened from anywhere, or it is put away", async () => {
    const { controller } = harness();
    await controller.start();
    await controller.finish();
    expect(controller.getState().finished).toMatchObject({ sessionId: 42 });
    // Another session's report leaves it; its own report, however reached, takes it away.
    controller.reportOpened(7);
    expect(controller.getState().finished).toMatchObject({ sessionId: 42 });
    controller.reportOpened(42);
    expect(controller.getState().finished).toBeNull();

    await controller.start();
    await controller.finish();
    controller.dismissFinished();
    expect(controller.getState().finished).toBeNull();
  });
});

describe("what a session leaves for its recovery after a crash", () => {
  it("claims its row, then stores its length every few seconds while it runs, and no more once finished", async () => {
    const { controller, beats } = harness();
    await controller.start();
    expect(beats).toEqual(["live 42", "beat 42 0"]);
    await vi.advanceTimersByTimeAsync(11_500);
    expect(beats).toEqual(["live 42", "beat 42 0", "beat 42 5", "beat 42 10"]);
    // A busy page: the clock's ticks stall while time goes on, and the next tick beats at once.
    vi.setSystemTime(Date.now() + 5_000);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(beats.at(-1)).toBe("beat 42 17");
    await controller.finish();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(beats).toHaveLength(5);
  });

  it("stores where each detected sound began, and where the recording began once the recorder knows it", async () => {
    // The recorder learns its start only once pictures and sound flow, and may know it better later.
    let recordingStartedAt: number | null = null;
    const seams = {
      recorder: standInRecorder({
        startCamera: async () => ({}) as MediaStream,
        isContinuousRecording: true,
        recordingStartedAt: () => recordingStartedAt,
      }),
    };
    const { controller, chunk, timings } = harness({ seams });
    // The last session's recorder still answers until this one's starts: nothing is stored from it.
    recordingStartedAt = T - 60_000;
    await controller.start();
    expect(timings).toEqual([]);
    recordingStartedAt = T + 1_200;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(timings).toEqual(["recording 42 1200"]);
    await vi.advanceTimersByTimeAsync(2_500);
    await chunk();
    recordingStartedAt = T + 2_300;
    await vi.advanceTimersByTimeAsync(2_500);
    await controller.finish();
    // The bark's chunk began a second before it was detected 7.5 s in; the later, better start is stored once.
    expect(timings).toEqual(["recording 42 1200", "sound 101 6500", "recording 42 2300"]);
  });

  it("a claim or heartbeat that cannot be stored does not stop the session", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { controller, log } = harness({
      data: {
        markSessionLive: () => Promise.reject(new Error("disk I/O error")),
        recordSessionHeartbeat: () => Promise.reject(new Error("disk I/O error")),
      },
    });
    await controller.start();
    await vi.advanceTimersByTimeAsync(6_000);
    expect(controller.getState()).toMatchObject({ phase: "running", elapsed: 6 });
    await controller.finish();
    expect(log.filter((l) => /^(createSession|endSession|stats)/.test(l))).toEqual(["createSession", "endSession 42 6", "stats 42"]);
    expect(errors).toHaveBeenCalledWith("Failed to claim session:", expect.any(Error));
  });
});

describe("failures", () => {
  it("a row that cannot be created leaves the screen idle and the microphone closed", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { controller, listener, log } = harness({
      data: { createSession: () => Promise.reject("database is locked") },
    });
    await controller.start();
    expect(controller.getState()).toMatchObject({ phase: "idle", sessionId: null });
    expect(listener.getState().modelLoading).toBe(false);
    expect(log).toEqual(["mic stopped", "graph closed"]);
    expect(errors).toHaveBeenCalledWith("Failed to start session:", "database is locked");
    // Idle again: a new start is accepted.
    await controller.start();
    expect(controller.getState().phase).toBe("idle");
    expect(errors).toHaveBeenCalledTimes(2);
  });

  it("an event row that cannot be stored stays on screen", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { controller, chunk } = harness({ data: { insertVocalizationEvent: () => Promise.reject("disk I/O error") } });
    await controller.start();
    await chunk();
    expect(controller.getState().events).toHaveLength(1);
    expect(errors).toHaveBeenCalledWith("Failed to insert event:", "disk I/O error");
    await controller.finish();
    expect(controller.getState().phase).toBe("idle");
  });

  it.each([
    ["endSession", { endSession: () => Promise.reject("no such table: sessions") }, "no such table: sessions"],
    ["computeSessionStats", { computeSessionStats: () => Promise.reject(new Error("Session 42 not found")) }, "Session 42 not found"],
  ] as const)("a failing %s is logged and the screen still returns to idle", async (_, data, message) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { controller } = harness({ data });
    await controller.start();
    await controller.finish();
    expect(controller.getState()).toMatchObject({ phase: "idle", sessionId: null });
    const [text, error] = errors.mock.calls[0];
    expect(text).toBe("Failed to end session:");
    expect(String((error as Error).message ?? error)).toBe(message);
  });
});

describe("seams for the camera, the phone monitor and the reel job", () => {
  function seamsWith({ recordingPath = "/clips/42/full_recording.webm" as string | null, stream = {} as MediaStream | null } = {}) {
    const calls: unknown[][] = [];
    const seams: SessionSeams = {
      recorder: standInRecorder({
        startCamera: async () => {
          calls.push(["startCamera"]);
          return stream;
        },
        stopCamera: () => void calls.push(["stopCamera"]),
        startContinuousRecording: (s, id) => void calls.push(["startContinuousRecording", s === stream, id]),
        stopContinuousRecording: async () => {
          calls.push(["stopContinuousRecording"]);
          return recordingPath;
        },
        recordingStartedAt: () => T + 1200,
        dispose: () => void calls.push(["dispose"]),
      }),
      monitor: standInMonitor({
        setSessionActive: (active) => {
          calls.push(["setSessionActive", active]);
          return Promise.reject("monitor server not running");
        },
        publishEvent: (event) => void calls.push(["publishEvent", event]),
        stopPublishing: () => void calls.push(["stopPublishing"]),
      }),
      startReel: (...args) => void calls.push(["startReel", ...args]),
    };
    return { seams, calls };
  }

  it("opens the camera and recording at start, and hands the recording to the reel job at finish", async () => {
    const { seams, calls } = seamsWith();
    const { controller, chunk } = harness({ seams });
    await controller.start();
    expect(controller.getState()).toMatchObject({ recording: true });
    expect(controller.getState().cameraStream).not.toBeNull();
    await vi.advanceTimersByTimeAsync(65_000);
    await chunk();
    await controller.finish();
    expect(controller.getState()).toMatchObject({ cameraStream: null, recording: false });
    expect(calls).toEqual([
      ["startCamera"],
      ["startContinuousRecording", true, 42],
      ["setSessionActive", true],
      ["publishEvent", { type: "bark", label: "bark", time: "1:05", confidence: 80, chunkEndedAt: T + 65_000 }],
      ["stopPublishing"],
      ["setSessionActive", false],
      ["stopContinuousRecording"],
      ["stopCamera"],
      [
        "startReel",
        "live-42",
        42,
        "/clips/42/full_recording.webm",
        // The recording began 1.2 s into the session; the bark's chunk a second before its detection.
        { recordingStartMs: 1200, chunkStartByOffset: new Map([[65_000, 64_000]]) },
      ],
    ]);
  });

  it.each([
    { name: "a filming session listens to the camera's own microphone", stream: {} as MediaStream, expected: "shared" },
    { name: "without a camera the listener opens the microphone", stream: null, expected: "opened" },
  ])("$name: one capture of the microphone", async ({ stream, expected }) => {
    const { seams } = seamsWith({ stream });
    const { controller, listener, captures } = harness({ seams });
    await controller.start();
    expect(listener.getState().isListening).toBe(true);
    expect(captures).toEqual([expected === "shared" ? ["shared", stream] : "opened"]);
  });

  it("the screen drops the camera's picture before the camera's tracks stop", async () => {
    const { seams } = seamsWith();
    const { controller } = harness({ seams });
    // As React does with a store's change: drawn after the code that made it, in a microtask.
    let pictureShown = false;
    let pictureDropped = false;
    controller.subscribe(() => {
      const shown = controller.getState().cameraStream !== null;
      if (pictureShown && !shown) queueMicrotask(() => void (pictureDropped = true));
      pictureShown ||= shown;
    });
    let droppedWhenStopped: boolean | null = null;
    seams.recorder.stopCamera = () => void (droppedWhenStopped = pictureDropped);
    await controller.start();
    await controller.finish();
    expect(droppedWhenStopped).toBe(true);
  });

  it("a recording that is slow to stop does not lengthen the session: it ends when Finish is pressed", async () => {
    const { seams } = seamsWith();
    const stopped = deferred<string | null>();
    seams.recorder.stopContinuousRecording = () => stopped.promise;
    const { controller, log } = harness({ seams });
    await controller.start();
    await vi.advanceTimersByTimeAsync(30_400);
    const finishing = controller.finish();
    // The last pieces of the recording take their time to land.
    await vi.advanceTimersByTimeAsync(4_000);
    stopped.resolve("/clips/42/full_recording.webm");
    await finishing;
    expect(log.filter((l) => l.startsWith("endSession"))).toEqual(["endSession 42 30"]);
  });

  it("shows the recording as it is: off when it failed to start or stopped on its own, with the recorder's reason", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { seams } = seamsWith();
    const subscribers: Array<() => void> = [];
    const recorder = {
      ...seams.recorder,
      isContinuousRecording: false,
      failure: null as string | null,
      subscribe: (s: () => void) => (subscribers.push(s), () => {}),
      startContinuousRecording: () => {},
    };
    const { controller } = harness({ seams: { ...seams, recorder } });
    await controller.start();
    expect(controller.getState()).toMatchObject({ phase: "running", recording: false });
    expect(controller.getState().cameraStream).not.toBeNull();

    recorder.isContinuousRecording = true;
    for (const s of subscribers) s();
    expect(controller.getState().recording).toBe(true);
    recorder.isContinuousRecording = false;
    recorder.failure = "Recording stopped: No space left on device";
    for (const s of subscribers) s();
    expect(controller.getState()).toMatchObject({ recording: false, recordingFailure: "Recording stopped: No space left on device" });
    await controller.finish();
    // The next session starts without the last one's reason.
    await controller.start();
    expect(controller.getState()).toMatchObject({ phase: "running", recordingFailure: null });
    await controller.finish();
    expect(errors).not.toHaveBeenCalled();
  });

  it("dispose while a session runs stops the microphone, publishing, the recording and the camera, and ends the row", async () => {
    const { seams, calls } = seamsWith();
    const { controller, log } = harness({ seams });
    await controller.start();
    await vi.advanceTimersByTimeAsync(7_400);
    calls.length = 0;
    controller.dispose();
    await settle();
    expect(calls).toEqual([["stopPublishing"], ["setSessionActive", false], ["dispose"]]);
    expect(log.filter((l) => !l.startsWith("classify"))).toEqual([
      "createSession",
      "mic stopped",
      "graph closed",
      "endSession 42 7",
      "stats 42",
    ]);
    expect(controller.getState()).toMatchObject({ phase: "idle", sessionId: null, cameraStream: null, recording: false });
    // The clock stopped with it.
    await vi.advanceTimersByTimeAsync(3_000);
    expect(controller.getState().elapsed).toBe(7);
  });

  it.each([
    { what: "no detection", detections: 0, recordingPath: "/clips/42/full_recording.webm", stream: {} as MediaStream },
    { what: "no recording path", detections: 1, recordingPath: null, stream: {} as MediaStream },
    { what: "no camera", detections: 1, recordingPath: null, stream: null },
  ])("no reel job with $what", async ({ detections, recordingPath, stream }) => {
    const { seams, calls } = seamsWith({ recordingPath, stream });
    const { controller, chunk } = harness({ seams });
    await controller.start();
    expect(controller.getState().recording).toBe(stream !== null);
    for (let i = 0; i < detections; i++) await chunk();
    await controller.finish();
    expect(calls.filter(([name]) => name === "startReel")).toEqual([]);
    expect(calls.some(([name]) => name === "startContinuousRecording")).toBe(stream !== null);
  });

  it("a recording that cannot start stops the camera and leaves the screen idle", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { seams, calls } = seamsWith();
    seams.recorder.startContinuousRecording = () => {
      throw new Error("MediaRecorder: no supported format");
    };
    const { controller, listener } = harness({ seams });
    await controller.start();
    expect(controller.getState()).toMatchObject({ phase: "idle", sessionId: null, cameraStream: null, recording: false });
    expect(calls).toEqual([["startCamera"], ["stopCamera"]]);
    expect(listener.getState().isListening).toBe(false);
    expect(errors.mock.calls[0][0]).toBe("Failed to start session:");
  });
  describe("a session whose screens or page go away", () => {
    const finishCalls = (calls: unknown[][]) => calls.map(([name]) => name).filter((name) => name !== "startCamera");

    it("close while running finishes it in full, reel job included, then closes the microphone and camera", async () => {
      const { seams, calls } = seamsWith();
      const { controller, listener, log, chunk } = harness({ seams });
      await controller.start();
      await vi.advanceTimersByTimeAsync(20_000);
      await chunk();
      // The crash hook and the unmounted provider both close: one finish.
      await Promise.all([controller.close(), controller.close()]);
      expect(finishCalls(calls)).toEqual([
        "startContinuousRecording",
        "setSessionActive",
        "publishEvent",
        "stopPublishing",
        "setSessionActive",
        "stopContinuousRecording",
        "stopCamera",
        "startReel",
        "stopPublishing",
        "dispose",
        "stopPublishing",
        "dispose",
      ]);
      expect(log.filter((l) => l.startsWith("endSession") || l.startsWith("stats"))).toEqual(["endSession 42 20", "stats 42"]);
      expect(controller.getState()).toMatchObject({ phase: "idle", sessionId: null });
      expect(listener.getState().isListening).toBe(false);
    });

    it("close while the start is still loading the model finishes the session once it runs", async () => {
      const { seams, calls } = seamsWith();
      const { controller, log, stands } = harness({ seams });
      const model = deferred();
      stands.modelLoad = () => model.promise;
      const started = controller.start();
      await settle();
      const closed = controller.close();
      await vi.advanceTimersByTimeAsync(4_000);
      // The session begins once it listens: no row while the model loads.
      expect(log).toEqual([]);
      model.resolve();
      await Promise.all([started, closed]);
      expect(log.filter((l) => !l.startsWith("classify"))).toEqual([
        "createSession",
        "mic stopped",
        "graph closed",
        "endSession 42 0",
        "stats 42",
      ]);
      expect(calls.filter(([name]) => name === "stopCamera")).toHaveLength(1);
      expect(controller.getState().phase).toBe("idle");
    });

    it("close during a finish waits for it and ends the row once", async () => {
      const stopping = deferred<string | null>();
      const { seams, calls } = seamsWith();
      seams.recorder.stopContinuousRecording = () => stopping.promise;
      const { controller, log, chunk } = harness({ seams });
      await controller.start();
      await chunk();
      const finished = controller.finish();
      let closed = false;
      void controller.close().then(() => (closed = true));
      await settle();
      expect(closed).toBe(false);
      stopping.resolve("/clips/42/full_recording.webm");
      await Promise.all([finished, vi.waitFor(() => expect(closed).toBe(true))]);
      expect(log.filter((l) => l.startsWith("endSession"))).toEqual(["endSession 42 0"]);
      expect(calls.filter(([name]) => name === "startReel")).toHaveLength(1);
    });

    it("dispose during a finish still waiting for the recording sends the row's end at once", async () => {
      const stopping = deferred<string | null>();
      const { seams } = seamsWith();
      seams.recorder.stopContinuousRecording = () => stopping.promise;
      const { controller, log } = harness({ seams });
      await controller.start();
      await vi.advanceTimersByTimeAsync(3_000);
      void controller.finish();
      controller.dispose();
      await settle();
      expect(log.filter((l) => l.startsWith("endSession") || l.startsWith("stats"))).toEqual(["endSession 42 3", "stats 42"]);
    });

    it.each([
      ["close", (c: SessionController) => c.close()],
      ["dispose", (c: SessionController) => c.dispose()],
    ])("%s while idle touches no row and closes the microphone", async (_, leave) => {
      const { seams, calls } = seamsWith();
      const { controller, log } = harness({ seams });
      await controller.start();
      await controller.finish();
      log.length = 0;
      calls.length = 0;
      await leave(controller);
      expect(log.filter((l) => l.startsWith("endSession") || l.startsWith("stats"))).toEqual([]);
      expect(calls.filter(([name]) => name === "setSessionActive")).toEqual([]);
    });

    it("a row that cannot be ended when the page goes is logged, and all capture still stops", async () => {
      const errors = vi.spyOn(console, "error").mockImplementation(() => {});
      const { seams, calls } = seamsWith();
      const { controller, log } = harness({ seams, data: { endSession: () => Promise.reject("database is locked") } });
      await controller.start();
      controller.dispose();
      await settle();
      expect(errors).toHaveBeenCalledWith("Failed to end session:", "database is locked");
      expect(log).toContain("mic stopped");
      expect(calls.at(-1)).toEqual(["dispose"]);
    });
  });
});

describe("a session that stops hearing", () => {
  const refused = Object.assign(new Error("Could not start audio source"), { name: "NotReadableError" });

  it("shows why at once, tells the phones, opens the microphone again and stores the time it did not hear", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "info").mockImplementation(() => {});
    const told: Array<string | null> = [];
    const { controller, log, stands, mics, gaps } = harness({
      seams: { monitor: standInMonitor({ publishListening: (r) => void told.push(r) }) },
    });
    await controller.start();
    await vi.advanceTimersByTimeAsync(10_000);
    stands.micOpens = () => refused;
    mics[0].end();
    // Within one check of the track.
    await vi.advanceTimersByTimeAsync(CAPTURE_CHECK_MS);
    expect(controller.getState().notListening).toBe(CAPTURE_LOST.trackEnded);
    expect(told).toEqual([CAPTURE_LOST.trackEnded]);
    expect(controller.monitorStatistics().notListening).toBe(CAPTURE_LOST.trackEnded);
    expect(log).toContain("mic stopped");
    // Refused again and again: the gap grows and the heartbeat stores it.
    await vi.advanceTimersByTimeAsync(20_000);
    expect(controller.getState().notListening).toBe(CAPTURE_LOST.trackEnded);
    expect(controller.getState().unheardMs).toBeGreaterThanOrEqual(19_000);
    expect(gaps.at(-1)).toMatch(/^gap 42 (19|20) /);
    // Time not heard is never quiet: the streak stops, on the screen and for the phones.
    expect(controller.getState().quiet).toBe(0);
    expect(controller.monitorStatistics().quietStreak).toBe(0);
    stands.micOpens = () => true;
    await vi.advanceTimersByTimeAsync(REOPEN_DELAY_MS);
    expect(controller.getState()).toMatchObject({ notListening: null });
    expect(told.at(-1)).toBeNull();
    expect(mics).toHaveLength(2);
    const unheard = controller.getState().unheardMs;
    expect(unheard).toBeGreaterThan(20_000);
    expect(unheard).toBeLessThanOrEqual(20_000 + CAPTURE_CHECK_MS + REOPEN_DELAY_MS);
    // Listening again, the gap stays as it was, and the streak counts from when it came back.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(controller.getState().unheardMs).toBe(unheard);
    for (const streak of [controller.getState().quiet, controller.monitorStatistics().quietStreak]) {
      expect(streak).toBeGreaterThanOrEqual(29);
      expect(streak).toBeLessThanOrEqual(30);
    }
    await controller.finish();
    expect(gaps.at(-1)).toBe(`gap 42 ${Math.round(unheard / 1000)} ${CAPTURE_LOST.trackEnded}`);
    expect(log.filter((l) => l.startsWith("endSession"))).toEqual([`endSession 42 ${Math.floor((Date.now() - T) / 1000)}`]);
  });

  it("a gap still open at the finish counts up to the finish, and the next session starts with none", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { controller, stands, mics, gaps } = harness();
    await controller.start();
    await vi.advanceTimersByTimeAsync(4_000);
    stands.micOpens = () => refused;
    mics[0].end();
    await vi.advanceTimersByTimeAsync(56_000);
    await controller.finish();
    const last = gaps.at(-1)!;
    const seconds = Number(last.split(" ")[2]);
    expect(seconds).toBeGreaterThanOrEqual(55);
    expect(seconds).toBeLessThanOrEqual(56);
    expect(controller.getState()).toMatchObject({ phase: "idle", notListening: null });

    stands.micOpens = () => true;
    gaps.length = 0;
    await controller.start();
    expect(controller.getState()).toMatchObject({ phase: "running", notListening: null, unheardMs: 0 });
    await vi.advanceTimersByTimeAsync(10_000);
    await controller.finish();
    // A session that heard throughout stores no gap.
    expect(gaps).toEqual([]);
  });

  it("stops reopening once the session is finished", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { controller, stands, mics, captures } = harness();
    await controller.start();
    stands.micOpens = () => refused;
    mics[0].end();
    await vi.advanceTimersByTimeAsync(CAPTURE_CHECK_MS);
    await controller.finish();
    stands.micOpens = () => true;
    await vi.advanceTimersByTimeAsync(10 * REOPEN_DELAY_MS);
    expect(captures).toEqual(["opened"]);
  });
});

describe("what the household taught", () => {
  // Two directions in a 1024-value space: the owner dismissed the cat's purr, and kept the dog's barks.
  const direction = (at: number) => Float32Array.from({ length: 1024 }, (_, i) => (i === at ? 1 : 0.01));
  const purr = direction(0);
  const barkLike = direction(1);

  it("stores a detection like a dismissed one as probably not, out of the live figures and the phone's log, and counts it when asked", async () => {
    const published: unknown[] = [];
    const { controller, inserts, stands, chunk, log } = harness({
      data: { loadHouseholdExamples: async () => ({ falseAlarms: [purr], kept: [barkLike] }) },
      seams: { monitor: { ...standInMonitor(), publishEvent: (event) => void published.push(event) } },
    });
    await controller.start();
    await vi.advanceTimersByTimeAsync(1_000);
    stands.classify = () => Promise.resolve({ ...bark(), eventType: "growl", embedding: purr });
    await chunk();
    expect(controller.getState()).toMatchObject({ events: [], doubted: [{ id: 0, offsetMs: 1_000 }] });
    expect(inserts.at(-1)?.at(-1)).toEqual({ embedding: purr, probablyNot: true });
    expect(published).toEqual([]);
    expect(controller.monitorStatistics().vocalizations).toBe(0);

    // After the cool-down, a bark is nearer the kept ones: it counts. So does one without an embedding.
    await vi.advanceTimersByTimeAsync(5_000);
    stands.classify = () => Promise.resolve({ ...bark(), embedding: barkLike });
    await chunk();
    await vi.advanceTimersByTimeAsync(5_000);
    stands.classify = () => Promise.resolve({ ...bark(), embedding: null });
    await chunk();
    expect(controller.getState().events.map((e) => e.id)).toEqual([1, 2]);
    expect(inserts.slice(1).map((i) => (i.at(-1) as { probablyNot: boolean }).probablyNot)).toEqual([false, false]);
    expect(published).toHaveLength(2);

    controller.countDoubted(0);
    await settle();
    expect(controller.getState().doubted).toMatchObject([{ id: 0, counted: true }]);
    expect(log).toContain(`correct ${JSON.stringify([42, 101, { kind: "count" }])}`);
  });

  it("counts every detection when the examples cannot be read", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { controller, chunk, stands } = harness({ data: { loadHouseholdExamples: () => Promise.reject("no such table") } });
    await controller.start();
    await vi.advanceTimersByTimeAsync(1_000);
    stands.classify = () => Promise.resolve({ ...bark(), embedding: purr });
    await chunk();
    expect(controller.getState()).toMatchObject({ doubted: [], events: [{ id: 0 }] });
    expect(errors).toHaveBeenCalledWith("Failed to read what the household taught:", "no such table");
  });
});
