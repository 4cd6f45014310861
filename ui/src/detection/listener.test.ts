import { afterEach, describe, expect, it, vi } from "vitest";
import type { CaptureGraph, WorkletMessage } from "@/capture/capture-graph";
import { CAPTURE_CHECK_MS, CAPTURE_LOST, LiveListener, REOPEN_DELAY_MS, microphoneProblem, type ListenerDeps } from "./listener";
import type { VocalizationResult } from "./vocalization";

const T = 1_700_000_000_000;

function result(detected: boolean, confidence = detected ? 0.8 : 0.1): VocalizationResult {
  return {
    detected,
    eventType: "bark",
    confidence,
    className: "bark",
    classScores: { bark: confidence, howl: 0, whimper: 0, yip: 0, growl: 0 },
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A listener wired to stand-ins that record what happens to them. */
function harness(options: { threshold?: number; loaded?: boolean; deps?: Partial<ListenerDeps> } = {}) {
  const log = {
    classified: [] as Array<{ samples: Float32Array; rate: number; threshold: number }>,
    forwarded: [] as Float32Array[],
    detections: [] as VocalizationResult[],
    /** When each detected chunk began, as the listener told the callback. */
    chunkStarts: [] as number[],
    chunkEnds: [] as number[],
    forwardedEnds: [] as number[],
    forwardedRates: [] as number[],
    streams: [] as Array<{ stopped: number }>,
    graphsClosed: 0,
  };
  let clock = T;
  /** What the next classification answers: a result, an error, or a promise. */
  let answer: () => Promise<VocalizationResult> = async () => result(false);
  let onMessage: ((m: WorkletMessage) => void) | null = null;
  let loaded = options.loaded ?? false;

  const deps: ListenerDeps = {
    classifier: {
      initYamnet: async () => {
        loaded = true;
      },
      isYamnetLoaded: () => loaded,
      classifyAudio: (samples, rate, threshold = 0.3) => {
        log.classified.push({ samples, rate, threshold });
        return answer();
      },
    },
    openMicrophone: async () => {
      const record = { stopped: 0 };
      log.streams.push(record);
      return { getTracks: () => [{ stop: () => record.stopped++ }] } as unknown as MediaStream;
    },
    // A handed stream with sound is listened to as it is; one marked `silent` has none.
    shareSound: (from) => ((from as unknown as { silent?: boolean }).silent ? null : from),
    buildGraph: async (_stream, handler) => {
      onMessage = handler;
      const graph: CaptureGraph = {
        sampleRate: 48000,
        close: async () => {
          log.graphsClosed++;
        },
      };
      return graph;
    },
    forwardChunk: (samples, endedAt, rate) => {
      log.forwarded.push(samples);
      log.forwardedEnds.push(endedAt);
      log.forwardedRates.push(rate);
    },
    now: () => clock,
    setInterval: (callback, ms) => setInterval(callback, ms),
    clearInterval: (timer) => clearInterval(timer as ReturnType<typeof setInterval>),
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    ...options.deps,
  };
  const listener = new LiveListener(
    {
      threshold: options.threshold,
      onDetection: (r, timing) => {
        log.detections.push(r);
        log.chunkStarts.push(timing.chunkStartedAt);
        log.chunkEnds.push(timing.chunkEndedAt);
      },
    },
    deps,
  );
  return {
    listener,
    log,
    state: () => listener.getState(),
    answer(next: VocalizationResult | Error | Promise<VocalizationResult>) {
      answer = () => (next instanceof Error ? Promise.reject(next) : Promise.resolve(next));
    },
    /** A chunk arriving at T + `at` ms, ending on the context's frame `endFrame`; resolves once its handling has settled. */
    async chunk(at: number, rate = 48000, endFrame?: number) {
      clock = T + at;
      const samples = new Float32Array(rate);
      onMessage!({ type: "audio_chunk", samples, sourceSampleRate: rate, endFrame });
      await flush();
      return samples;
    },
    level(rms: number) {
      onMessage!({ type: "level", rms });
    },
    sendTo: () => onMessage,
  };
}

afterEach(() => vi.restoreAllMocks());

describe("starting", () => {
  it("loads the model, opens the microphone, builds the graph and listens", async () => {
    const h = harness();
    expect(h.state()).toMatchObject({ isListening: false, modelLoaded: false, modelLoading: false });
    const started = h.listener.startListening();
    expect(h.state()).toMatchObject({ modelLoading: true, error: null });
    await started;
    expect(h.state()).toMatchObject({ isListening: true, modelLoaded: true, modelLoading: false, error: null });
    expect(h.log.streams).toHaveLength(1);
  });

  it("reports the model as loaded from the start when it already is", () => {
    expect(harness({ loaded: true }).state().modelLoaded).toBe(true);
  });

  const refused = Object.assign(new Error("The request is not allowed by the user agent"), { name: "NotAllowedError" });
  it.each([
    {
      name: "the model cannot be loaded",
      deps: { classifier: { initYamnet: () => Promise.reject(new Error("Could not load YAMNet model: 404")), isYamnetLoaded: () => false, classifyAudio: () => Promise.reject(new Error("unused")) } },
      error: "Could not load YAMNet model: 404",
      streamsOpened: 0,
    },
    {
      name: "the microphone is refused",
      deps: { openMicrophone: () => Promise.reject(refused) },
      error: "The request is not allowed by the user agent",
      streamsOpened: 0,
    },
    {
      name: "the graph cannot be built",
      deps: { buildGraph: () => Promise.reject(new Error("Unable to load a worklet's module.")) },
      error: "Unable to load a worklet's module.",
      streamsOpened: 1,
    },
    {
      name: "a failure without a message",
      deps: { buildGraph: () => Promise.reject(new Error("")) },
      error: "Failed to start audio",
      streamsOpened: 1,
    },
  ])("when $name: error set, logged, what was opened is released", async ({ deps, error, streamsOpened }) => {
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => {});
    const h = harness({ deps: deps as Partial<ListenerDeps> });
    await expect(h.listener.startListening()).resolves.toBeUndefined();
    expect(h.state()).toMatchObject({ isListening: false, modelLoading: false, error });
    expect(console).toHaveBeenCalledWith("Audio monitor error:", error);
    expect(h.log.streams).toHaveLength(streamsOpened);
    expect(h.log.streams.every((s) => s.stopped === 1)).toBe(true);
  });

  it.each([
    ["NotFoundError", /^No microphone was found\./],
    ["OverconstrainedError", /^No microphone was found\./],
    ["NotAllowedError", /^HoundLog may not use the microphone\./],
    ["NotReadableError", /another app may be using it/],
    ["TypeError", /^Listening could not start\./],
  ])("a start refused with %s tells the owner what to do", async (name, sentence) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const h = harness({ deps: { openMicrophone: () => Promise.reject(Object.assign(new Error("raw text"), { name })) } });
    await h.listener.startListening();
    expect(h.state().error).toBe("raw text");
    expect(h.state().problem).toMatch(sentence);
    expect(microphoneProblem({ name })).toBe(h.state().problem);
  });

  it("clears the previous failure's error when the next start begins", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let refuse = true;
    const h = harness({
      deps: {
        openMicrophone: async () => {
          if (refuse) throw Object.assign(new Error("Requested device not found"), { name: "NotFoundError" });
          return { getTracks: () => [] } as unknown as MediaStream;
        },
      },
    });
    await h.listener.startListening();
    expect(h.state().error).toBe("Requested device not found");
    refuse = false;
    const second = h.listener.startListening();
    expect(h.state().error).toBeNull();
    await second;
    expect(h.state()).toMatchObject({ isListening: true, error: null });
  });

  it("listens to the sound of a stream it is handed instead of opening the microphone, and not to one without sound", async () => {
    const shared = harness();
    const camera = { getTracks: () => [] } as unknown as MediaStream;
    await shared.listener.startListening(camera);
    expect(shared.state().isListening).toBe(true);
    expect(shared.log.streams).toHaveLength(0);

    const silent = harness();
    await silent.listener.startListening({ silent: true, getTracks: () => [] } as unknown as MediaStream);
    expect(silent.state().isListening).toBe(true);
    expect(silent.log.streams).toHaveLength(1);
  });

  it("a second start while listening opens no second microphone", async () => {
    const h = harness();
    await Promise.all([h.listener.startListening(), h.listener.startListening()]);
    await h.listener.startListening();
    expect(h.log.streams).toHaveLength(1);
  });

  it("a stop while the model loads cancels the start; the next start opens the microphone", async () => {
    const load = deferred<void>();
    let loaded = false;
    const h = harness({
      deps: {
        classifier: {
          initYamnet: () => load.promise.then(() => void (loaded = true)),
          isYamnetLoaded: () => loaded,
          classifyAudio: async () => result(false),
        },
      },
    });
    const first = h.listener.startListening();
    h.listener.stopListening();
    const second = h.listener.startListening();
    load.resolve();
    await Promise.all([first, second]);
    expect(h.log.streams).toHaveLength(1);
    expect(h.state()).toMatchObject({ isListening: true, modelLoaded: true, modelLoading: false });
  });
});

describe("chunks", () => {
  async function listening(options?: Parameters<typeof harness>[0]) {
    const h = harness(options);
    await h.listener.startListening();
    return h;
  }

  it("classifies each chunk at its own rate with the threshold, and hands the phone that rate too", async () => {
    const h = await listening({ threshold: 0.45 });
    const samples = await h.chunk(0, 44100);
    expect(h.log.classified).toHaveLength(1);
    expect(h.log.classified[0].samples).toBe(samples);
    expect(h.log.classified[0]).toMatchObject({ rate: 44100, threshold: 0.45 });
    expect(h.log.forwardedRates).toEqual([44100]);
  });

  it.each([
    { name: "T + 1000, 2000, 3000, 3999 report nothing; T + 4000 does", later: [1000, 2000, 3000, 3999, 4000], reportedAt: [4000] },
    { name: "one chunk a second: the fifth starts the next cool-down", later: [1000, 2000, 3000, 4000, 5000, 8000], reportedAt: [4000, 8000] },
    { name: "late chunks: the first at or after T + 4000 reports", later: [3500, 4500], reportedAt: [4500] },
  ])("after a detection at T, the cool-down's chunks are heard for their sounds only; barks report, and count as classified, after it: $name", async ({ later, reportedAt }) => {
    const h = await listening();
    const bark = result(true);
    h.answer(bark);
    await h.chunk(0);
    const heard: Array<[number, string | undefined]> = [];
    const reported: number[] = [];
    for (const at of later) {
      // A bark and a knock at the door in the same chunk.
      const knock = { ...result(true), sound: { kind: "knock" as const, confidence: 0.9 } };
      h.answer(knock);
      const before = h.log.detections.length;
      await h.chunk(at);
      heard.push([at, h.state().lastHeard?.sound?.kind]);
      if (h.log.detections.length > before) {
        reported.push(at);
        expect(h.state().lastDetection).toBe(knock);
      } else {
        // The last result that counted is still the one shown.
        expect(h.state().lastDetection).not.toBe(knock);
      }
    }
    expect(h.log.classified).toHaveLength(1 + later.length);
    expect(heard).toEqual(later.map((at) => [at, "knock"]));
    expect(reported).toEqual(reportedAt);
  });

  it("times a detected chunk by the audio clock, not by when its message reached a busy page", async () => {
    const h = await listening();
    h.answer(result(false));
    // Chunk n ends on frame (n + 1) × 48,000; the first message came promptly, at T + 1000.
    await h.chunk(1000, 48000, 48000);
    h.answer(result(true));
    // The third second's message waited 1.7 s behind a busy page.
    await h.chunk(4700, 48000, 3 * 48000);
    expect(h.log.chunkStarts).toEqual([T + 2000]);
    expect(h.log.chunkEnds).toEqual([T + 3000]);
    // The phone is told the same capture times, for every chunk.
    expect(h.log.forwardedEnds).toEqual([T + 1000, T + 3000]);
  });

  it("without the audio clock's frame a chunk is taken to have ended when it arrived", async () => {
    const h = await listening();
    h.answer(result(true));
    await h.chunk(4700);
    expect(h.log.chunkStarts).toEqual([T + 3700]);
    expect(h.log.chunkEnds).toEqual([T + 4700]);
  });

  it("a chunk without detection starts no cool-down", async () => {
    const h = await listening();
    h.answer(result(false));
    await h.chunk(0);
    await h.chunk(1000);
    expect(h.log.classified).toHaveLength(2);
  });

  it("the cool-down carries over into the next listening period", async () => {
    const h = await listening();
    h.answer(result(true));
    await h.chunk(0);
    h.listener.stopListening();
    await h.listener.startListening();
    await h.chunk(2000);
    await h.chunk(3999);
    expect(h.log.detections).toHaveLength(1);
    await h.chunk(4000);
    expect(h.log.detections).toHaveLength(2);
  });

  it("drops chunks while a classification runs and never queues them", async () => {
    const h = await listening();
    const running = deferred<VocalizationResult>();
    h.answer(running.promise);
    await h.chunk(0);
    await h.chunk(1000);
    await h.chunk(2000);
    expect(h.log.classified).toHaveLength(1);
    running.resolve(result(false));
    await flush();
    expect(h.log.classified).toHaveLength(1);
    h.answer(result(false));
    await h.chunk(3000);
    expect(h.log.classified).toHaveLength(2);
  });

  it("forwards every chunk to the monitor before deciding, dropped ones included", async () => {
    const h = await listening();
    const running = deferred<VocalizationResult>();
    h.answer(running.promise);
    const busyChunks = [await h.chunk(0), await h.chunk(1000)]; // second dropped: busy
    running.resolve(result(true));
    await flush();
    const coolDownChunk = await h.chunk(2000); // in the cool-down
    const expected = [...busyChunks, coolDownChunk];
    expect(h.log.forwarded).toHaveLength(expected.length);
    h.log.forwarded.forEach((samples, i) => expect(samples).toBe(expected[i]));
  });

  it("a failing monitor does not stop classification", async () => {
    const h = await listening({
      deps: {
        forwardChunk: () => {
          throw new Error("bridge down");
        },
      },
    });
    await h.chunk(0);
    expect(h.log.classified).toHaveLength(1);
  });

  it("stores every result as lastDetection and hands detections to the callback", async () => {
    const h = await listening();
    const quiet = result(false);
    h.answer(quiet);
    await h.chunk(0);
    expect(h.state().lastDetection).toBe(quiet);
    const bark = result(true);
    h.answer(bark);
    await h.chunk(1000);
    expect(h.state().lastDetection).toBe(bark);
    expect(h.log.detections).toEqual([bark]);
  });

  it("logs a failed classification and goes on with the next chunk, without a cool-down", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const h = await listening();
    const failure = new Error("Tensor is disposed.");
    h.answer(failure);
    await h.chunk(0);
    expect(logged).toHaveBeenCalledWith("Classification error:", failure);
    expect(h.state()).toMatchObject({ isListening: true, lastDetection: null });
    h.answer(result(true));
    await h.chunk(1000);
    expect(h.log.detections).toHaveLength(1);
  });

  it("uses the threshold and callback in force when each chunk arrives", async () => {
    const h = await listening({ threshold: 0.3 });
    await h.chunk(0);
    const seen: VocalizationResult[] = [];
    h.listener.threshold = 0.6;
    h.listener.onDetection = (r) => seen.push(r);
    h.answer(result(true));
    await h.chunk(1000);
    expect(h.log.classified.map((c) => c.threshold)).toEqual([0.3, 0.6]);
    expect(seen).toHaveLength(1);
    expect(h.log.detections).toHaveLength(0);
  });
});

describe("stopping", () => {
  it("releases the microphone and the audio context, resets level and lastDetection", async () => {
    const h = harness();
    await h.listener.startListening();
    h.level(0.12);
    expect(h.state().audioLevel).toBe(0.12);
    h.answer(result(false));
    await h.chunk(0);
    h.listener.stopListening();
    expect(h.state()).toMatchObject({ isListening: false, audioLevel: 0, lastDetection: null, lastHeard: null });
    expect(h.log.streams[0].stopped).toBe(1);
    expect(h.log.graphsClosed).toBe(1);
  });

  it("a classification running at stop still stores its result and reports its detection", async () => {
    const h = harness();
    await h.listener.startListening();
    const running = deferred<VocalizationResult>();
    h.answer(running.promise);
    await h.chunk(0);
    h.listener.stopListening();
    const bark = result(true);
    running.resolve(bark);
    await flush();
    expect(h.state().lastDetection).toBe(bark);
    expect(h.log.detections).toEqual([bark]);
  });

  it("ignores messages the old graph delivers after a stop", async () => {
    const h = harness();
    await h.listener.startListening();
    const oldGraph = h.sendTo()!;
    h.listener.stopListening();
    oldGraph({ type: "level", rms: 0.5 });
    oldGraph({ type: "audio_chunk", samples: new Float32Array(10), sourceSampleRate: 10 });
    await flush();
    expect(h.state().audioLevel).toBe(0);
    expect(h.log.classified).toHaveLength(0);
    expect(h.log.forwarded).toHaveLength(0);
  });

  it("when the owner goes away the microphone and context are released", async () => {
    const h = harness();
    await h.listener.startListening();
    h.listener.release();
    expect(h.log.streams[0].stopped).toBe(1);
    expect(h.log.graphsClosed).toBe(1);
  });

  it("the owner going away during a start releases what the start then opens", async () => {
    const mic = deferred<MediaStream>();
    let stopped = 0;
    const h = harness({ deps: { openMicrophone: () => mic.promise } });
    const start = h.listener.startListening();
    await flush();
    h.listener.release();
    mic.resolve({ getTracks: () => [{ stop: () => stopped++ }] } as unknown as MediaStream);
    await start;
    expect(stopped).toBe(1);
    expect(h.state().isListening).toBe(false);
    expect(h.sendTo()).toBeNull();
  });
});

describe("level", () => {
  it("each level reaches the store as it comes; a stopped capture's late level changes nothing", async () => {
    const h = harness();
    await h.listener.startListening();
    const levels: number[] = [];
    h.listener.subscribe(() => levels.push(h.state().audioLevel));
    for (const rms of [0.01, 0.02, 0.03]) h.level(rms);
    expect(levels).toEqual([0.01, 0.02, 0.03]);
    const stale = h.sendTo()!;
    h.listener.stopListening();
    stale({ type: "level", rms: 0.5 });
    expect(h.state().audioLevel).toBe(0);
  });
});

describe("a capture that ends on its own", () => {
  /** A microphone stream whose one track can end, with or without the event. */
  function endingStream() {
    const track = Object.assign(new EventTarget(), { readyState: "live" as MediaStreamTrackState, stop: () => {} });
    const stream = { getTracks: () => [track], getAudioTracks: () => [track] } as unknown as MediaStream;
    return { stream, track };
  }

  it.each([
    { how: "its track fires ended", end: (t: EventTarget & { readyState: string }) => ((t.readyState = "ended"), t.dispatchEvent(new Event("ended"))), after: 0 },
    { how: "its track ends without an event", end: (t: { readyState: string }) => void (t.readyState = "ended"), after: 500 },
  ])("when $how: not listening with the reason, then the microphone opens again", async ({ end, after }) => {
    vi.useFakeTimers();
    try {
      vi.spyOn(console, "warn").mockImplementation(() => {});
      vi.spyOn(console, "info").mockImplementation(() => {});
      const opened: Array<ReturnType<typeof endingStream>> = [];
      const h = harness({ deps: { openMicrophone: async () => (opened.push(endingStream()), opened.at(-1)!.stream) } });
      await h.listener.startListening();
      end(opened[0].track as never);
      await vi.advanceTimersByTimeAsync(after);
      expect(h.state()).toMatchObject({ isListening: false, interruption: CAPTURE_LOST.trackEnded, audioLevel: 0 });
      expect(h.log.graphsClosed).toBe(1);
      await vi.advanceTimersByTimeAsync(REOPEN_DELAY_MS);
      expect(opened).toHaveLength(2);
      expect(h.state()).toMatchObject({ isListening: true, interruption: null });
      // The old track ending again changes nothing.
      opened[0].track.dispatchEvent(new Event("ended"));
      expect(h.state().isListening).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a suspended audio context is woken, and counts as lost only when it stays asleep", async () => {
    vi.useFakeTimers();
    try {
      vi.spyOn(console, "warn").mockImplementation(() => {});
      let state = "running";
      let resumes = 0;
      let clock = 0;
      const h = harness({
        deps: {
          now: () => clock,
          buildGraph: async () => ({ sampleRate: 48000, state: () => state, resume: async () => void resumes++, close: async () => {} }),
          openMicrophone: () => Promise.reject(Object.assign(new Error("busy"), { name: "NotReadableError" })),
        },
      });
      h.listener.startListening(endingStream().stream);
      await vi.advanceTimersByTimeAsync(0);
      expect(h.state().isListening).toBe(true);
      state = "suspended";
      for (let i = 0; i < 3; i++) {
        clock += CAPTURE_CHECK_MS;
        await vi.advanceTimersByTimeAsync(CAPTURE_CHECK_MS);
      }
      expect(resumes).toBe(3);
      expect(h.state().isListening).toBe(true);
      state = "running";
      clock += CAPTURE_CHECK_MS;
      await vi.advanceTimersByTimeAsync(CAPTURE_CHECK_MS);
      state = "suspended";
      for (let i = 0; i < 6; i++) {
        clock += CAPTURE_CHECK_MS;
        await vi.advanceTimersByTimeAsync(CAPTURE_CHECK_MS);
      }
      expect(h.state()).toMatchObject({ isListening: false, interruption: CAPTURE_LOST.contextSuspended });
      // A stop ends the reopening: nothing is opened after it.
      h.listener.stopListening();
      expect(h.state().interruption).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
