import { afterEach, describe, expect, it, vi } from "vitest";
import { serveAnalysis, type AnalysisAnswer, type AnalysisRequest } from "./analysis-service";
import { LOAD_FAILURE_PREFIX } from "./classifier";
import { pageAnalyzer, type AnalysisProgress, type DecodedAudio } from "./file-analysis";
import type { VocalizationResult } from "./vocalization";
import { createWorkerAnalyzer, WORKER_FAILURE_PREFIX, type WorkerLike } from "./worker-analyzer";

const RATE = 16000;

/** `seconds` of sound whose every sample holds the index of its one-second chunk. */
function audioOf(seconds: number): DecodedAudio {
  const length = Math.round(seconds * RATE);
  const samples = new Float32Array(length);
  for (let i = 0; i < length; i++) samples[i] = Math.floor(i / RATE);
  return { sampleRate: RATE, length, getChannelData: () => samples };
}

function result(detected: boolean): VocalizationResult {
  const confidence = detected ? 0.9 : 0.05;
  return { detected, eventType: "howl", confidence, className: "howl", classScores: { bark: 0, howl: confidence, whimper: 0, yip: 0, growl: 0 } };
}

/** A model stand-in that detects in the chunks named and fails to load when told. */
function standIn({ detect = [] as number[], loadError = null as string | null } = {}) {
  const classifier = {
    loads: 0,
    initYamnet: async () => {
      classifier.loads += 1;
      if (loadError) throw new Error(LOAD_FAILURE_PREFIX + loadError);
    },
    classifyAudio: async (samples: Float32Array) => result(detect.includes(samples[0])),
  };
  return classifier;
}

/**
 * A worker in the same process: messages cross by structured clone (so
 * anything a real worker could not receive fails here too), with transfers,
 * one macrotask later.
 */
class FakeWorker implements WorkerLike {
  terminated = false;
  private pageListeners: Record<string, Array<(event: never) => void>> = {};
  private serviceListener: ((event: { data: AnalysisRequest }) => void) | null = null;

  constructor(classifier: ReturnType<typeof standIn>) {
    serveAnalysis(
      {
        postMessage: (answer: AnalysisAnswer) => this.deliver(() => this.emit("message", { data: structuredClone(answer) })),
        addEventListener: (_type, listener) => void (this.serviceListener = listener),
      },
      classifier,
      async () => {},
    );
  }

  private deliver(action: () => void) {
    setTimeout(() => {
      if (!this.terminated) action();
    }, 0);
  }

  emit(type: string, event: unknown) {
    for (const listener of this.pageListeners[type] ?? []) listener(event as never);
  }

  addEventListener(type: string, listener: (event: never) => void) {
    (this.pageListeners[type] ??= []).push(listener);
  }

  postMessage(request: AnalysisRequest, transfer: Transferable[]) {
    const copy = structuredClone(request, { transfer });
    this.deliver(() => this.serviceListener?.({ data: copy }));
  }

  terminate() {
    this.terminated = true;
  }
}

const LAST: AnalysisProgress = { phase: "decoding", current: 0, total: 1, events: [], statusMessage: "Loading extracted audio..." };

/** An analyzer on fake workers, the workers it started, and the page's fallback (on its own stand-in). */
function setUp(options: { worker?: Parameters<typeof standIn>[0]; page?: Parameters<typeof standIn>[0]; noWorker?: boolean } = {}) {
  const workers: FakeWorker[] = [];
  const workerModels: Array<ReturnType<typeof standIn>> = [];
  const pageModel = standIn(options.page);
  const timers: Array<() => void> = [];
  const analyzer = createWorkerAnalyzer({
    createWorker: () => {
      if (options.noWorker) throw new Error("Worker is not defined");
      const model = standIn(options.worker);
      workerModels.push(model);
      const worker = new FakeWorker(model);
      workers.push(worker);
      return worker;
    },
    fallback: pageAnalyzer({ classifier: pageModel, yieldToPage: async () => {} }),
    idleMs: 60_000,
    setTimer: (callback) => timers.push(callback),
    clearTimer: () => void timers.splice(0),
  });
  return { analyzer, workers, workerModels, pageModel, fireIdleTimer: () => timers.splice(0).forEach((t) => t()) };
}

async function run(analyzer: ReturnType<typeof setUp>["analyzer"], seconds: number) {
  const reports: AnalysisProgress[] = [];
  await analyzer.initYamnet();
  const detections = await analyzer.analyzeAudioBuffer(audioOf(seconds), 0.3, (r) => reports.push(r), LAST);
  return { detections, reports };
}

afterEach(() => vi.restoreAllMocks());

describe("analysis in a worker", () => {
  it("answers what the page would, progress included, and leaves the caller's sound intact", async () => {
    const detect = [3, 4, 9];
    const { analyzer, workerModels, pageModel } = setUp({ worker: { detect } });
    const inWorker = await run(analyzer, 10.3);
    const inPage = await run(pageAnalyzer({ classifier: standIn({ detect }), yieldToPage: async () => {} }), 10.3);

    expect(inWorker.detections.map((d) => d.offsetMs)).toEqual([3000, 9000]);
    expect(inWorker).toEqual(inPage);
    expect(inWorker.reports.at(-1)).toMatchObject({ current: 11, total: 11, statusMessage: "Analyzing... 11/11 (2 detections)" });
    expect([workerModels.map((m) => m.loads), pageModel.loads]).toEqual([[1], 0]);

    const audio = audioOf(3);
    await analyzer.analyzeAudioBuffer(audio, 0.3, () => {}, LAST);
    expect(audio.getChannelData(0)[RATE * 2]).toBe(2);
  });

  it("keeps two analyses at once apart", async () => {
    const { analyzer, workers } = setUp({ worker: { detect: [1, 7] } });
    await analyzer.initYamnet();
    const progress: Record<string, number[]> = { a: [], b: [] };
    const [a, b] = await Promise.all([
      analyzer.analyzeAudioBuffer(audioOf(3), 0.3, (r) => progress.a.push(r.total), LAST),
      analyzer.analyzeAudioBuffer(audioOf(9), 0.3, (r) => progress.b.push(r.total), LAST),
    ]);
    expect([a.map((d) => d.offsetMs), b.map((d) => d.offsetMs)]).toEqual([[1000], [1000, 7000]]);
    expect(new Set(progress.a)).toEqual(new Set([3]));
    expect(new Set(progress.b)).toEqual(new Set([9]));
    expect(workers).toHaveLength(1);
  });

  it.each([
    { name: "no worker can be made", options: { noWorker: true }, workersMade: 0 },
    { name: "the worker cannot load its model", options: { worker: { loadError: "fetch failed" } }, workersMade: 1 },
  ])("runs in the page when $name, from then on", async ({ options, workersMade }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { analyzer, workers, pageModel } = setUp({ ...options, page: { detect: [2] } });
    expect((await run(analyzer, 4)).detections.map((d) => d.offsetMs)).toEqual([2000]);
    expect((await run(analyzer, 4)).detections.map((d) => d.offsetMs)).toEqual([2000]);
    expect(workers).toHaveLength(workersMade);
    expect(workers.every((w) => w.terminated)).toBe(true);
    expect(pageModel.loads).toBe(2);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("gives the page's own load failure when neither can load the model", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { analyzer } = setUp({ worker: { loadError: "fetch failed" }, page: { loadError: "404 Not Found" } });
    await expect(analyzer.initYamnet()).rejects.toThrow(`${LOAD_FAILURE_PREFIX}404 Not Found`);
  });

  it("fails an analysis whose worker died with the reason, and starts a new worker for the next", async () => {
    const { analyzer, workers } = setUp({ worker: { detect: [1] } });
    await analyzer.initYamnet();
    const dying = analyzer.analyzeAudioBuffer(audioOf(30), 0.3, () => workers[0].emit("error", { message: "out of memory" }), LAST);
    await expect(dying).rejects.toThrow(`${WORKER_FAILURE_PREFIX}out of memory`);
    expect(workers[0].terminated).toBe(true);

    expect((await run(analyzer, 3)).detections.map((d) => d.offsetMs)).toEqual([1000]);
    expect(workers).toHaveLength(2);
  });

  it("lets an idle worker go and loads the model afresh when work comes", async () => {
    const { analyzer, workers, workerModels, fireIdleTimer } = setUp({ worker: { detect: [0] } });
    await run(analyzer, 2);
    fireIdleTimer();
    expect(workers[0].terminated).toBe(true);
    expect((await analyzer.analyzeAudioBuffer(audioOf(2), 0.3, () => {}, LAST)).map((d) => d.offsetMs)).toEqual([0]);
    expect(workerModels.map((m) => m.loads)).toEqual([1, 1]);
  });
});
