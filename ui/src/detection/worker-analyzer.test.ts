import { afterEach, describe, expect, it, vi } from "vitest";
import { serveAnalysis, type AnalysisAnswer, type AnalysisRequest } from "./analysis-service";
import { LOAD_FAILURE_PREFIX } from "./classifier";
import { pageAnalyzer, type AnalysisProgress, type BufferAnalyzer, type DecodedAudio, type Detection } from "./file-analysis";
import type { VocalizationResult } from "./vocalization";
import { createWorkerAnalyzer, WORKER_FAILURE_PREFIX, type WorkerLike } from "./worker-analyzer";

const RATE = 16000;

/** `seconds` of sound whose every sample holds `base` plus the index of its one-second chunk. */
function audioOf(seconds: number, base = 0): DecodedAudio {
  const length = Math.round(seconds * RATE);
  const samples = new Float32Array(length);
  for (let i = 0; i < length; i++) samples[i] = base + Math.floor(i / RATE);
  return { sampleRate: RATE, length, getChannelData: () => samples };
}

function result(detected: boolean): VocalizationResult {
  const confidence = detected ? 0.9 : 0.05;
  return { detected, eventType: "howl", confidence, className: "howl", classScores: { bark: 0, howl: confidence, whimper: 0, yip: 0, growl: 0 } };
}

interface StandInOptions {
  detect?: number[];
  fail?: number[];
  loadError?: string | null;
}

/** A model stand-in that detects in the chunks named, fails in others, fails to load when told, and notes the chunks it saw. */
function standIn({ detect = [], fail = [], loadError = null }: StandInOptions = {}) {
  const classifier = {
    loads: 0,
    seen: [] as number[],
    initYamnet: async () => {
      classifier.loads += 1;
      if (loadError) throw new Error(LOAD_FAILURE_PREFIX + loadError);
    },
    classifyAudio: async (samples: Float32Array) => {
      const chunk = samples[0];
      classifier.seen.push(chunk);
      if (fail.includes(chunk)) throw new Error("tensor exploded");
      return result(detect.includes(chunk));
    },
  };
  return classifier;
}

/**
 * A worker in the same process: messages cross by structured clone (so
 * anything a real worker could not receive fails here too), with transfers,
 * `delayMs` later.
 */
class FakeWorker implements WorkerLike {
  terminated = false;
  private pageListeners: Record<string, Array<(event: never) => void>> = {};
  private serviceListener: ((event: { data: AnalysisRequest }) => void) | null = null;

  constructor(
    classifier: ReturnType<typeof standIn>,
    private delayMs = 0,
  ) {
    serveAnalysis(
      {
        postMessage: (answer: AnalysisAnswer) => this.deliver(() => this.emit("message", { data: structuredClone(answer) })),
        addEventListener: (_type, listener) => void (this.serviceListener = listener),
      },
      classifier,
    );
  }

  private deliver(action: () => void) {
    setTimeout(() => {
      if (!this.terminated) action();
    }, this.delayMs);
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

interface SetUpOptions {
  workers?: number;
  /** The stand-in model of the worker started n-th (from 0) in each pool. */
  worker?: StandInOptions | ((n: number) => StandInOptions);
  page?: StandInOptions;
  noWorker?: boolean;
  /** The second worker of a pool answers this much later than the first, so blocks come back out of order. */
  secondWorkerDelayMs?: number;
}

/** An analyzer on fake workers, the workers it started, and the page's fallback (on its own stand-in). */
function setUp(options: SetUpOptions = {}) {
  const workers: FakeWorker[] = [];
  const workerModels: Array<ReturnType<typeof standIn>> = [];
  const pageModel = standIn(options.page);
  const timers: Array<() => void> = [];
  const size = options.workers ?? 1;
  const analyzer = createWorkerAnalyzer({
    workers: size,
    createWorker: () => {
      if (options.noWorker) throw new Error("Worker is not defined");
      const n = workers.length % size;
      const model = standIn(typeof options.worker === "function" ? options.worker(n) : options.worker);
      workerModels.push(model);
      const worker = new FakeWorker(model, n === 1 ? (options.secondWorkerDelayMs ?? 0) : 0);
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

async function run(analyzer: BufferAnalyzer, audio: DecodedAudio) {
  const reports: AnalysisProgress[] = [];
  await analyzer.initYamnet();
  const detections = await analyzer.analyzeAudioBuffer(audio, 0.3, (r) => reports.push(r), LAST);
  return { detections, reports };
}

const offsets = (detections: Detection[]) => detections.map((d) => d.offsetMs);

afterEach(() => vi.restoreAllMocks());

// Blocks of chunks go out as [0], [1-4], [5-8], [9-12], ... With two workers
// the first takes [0] and [5-8], the second [1-4] and [9-12], so chunks 0|1,
// 4|5 and 8|9 lie on either side of a boundary between the workers.
const CASES = [
  { name: "chunks 3, 4 and 9 detect", seconds: 10.3, detect: [3, 4, 9], fail: [], expected: [3000, 9000], apart: [] },
  { name: "a detection right after the boundary, within the gap of one before it", seconds: 12, detect: [4, 5], fail: [], expected: [4000], apart: [4, 5] },
  { name: "a detection on either side of a boundary, five chunks apart", seconds: 12, detect: [0, 5], fail: [], expected: [0, 5000], apart: [0, 1, 4, 5] },
  { name: "a gap that spans the boundary", seconds: 14, detect: [3, 7, 8, 12], fail: [], expected: [3000, 8000], apart: [4, 5, 8, 9] },
  { name: "a failing chunk at the boundary counts towards the gap", seconds: 12, detect: [0, 5], fail: [4], expected: [0, 5000], apart: [4, 5] },
  { name: "failing chunks never detect", seconds: 12, detect: [1, 8], fail: [1, 8], expected: [], apart: [] },
  { name: "every chunk detects", seconds: 21, detect: Array.from({ length: 21 }, (_, i) => i), fail: [], expected: [0, 5000, 10000, 15000, 20000], apart: [] },
  { name: "a short tail is skipped", seconds: 10.2, detect: [9, 10], fail: [], expected: [9000], apart: [] },
  { name: "no sound worth a chunk", seconds: 0.2, detect: [0], fail: [], expected: [], apart: [] },
];

describe("analysis in workers", () => {
  it.each(CASES.flatMap((c) => [1, 2].map((workers) => ({ ...c, workers }))))(
    "$workers worker(s), $name: the page's detections",
    async ({ seconds, detect, fail, expected, apart, workers }) => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      const { analyzer, workerModels, pageModel } = setUp({ workers, worker: { detect, fail }, secondWorkerDelayMs: 3 });
      const inWorkers = await run(analyzer, audioOf(seconds));
      const inPage = await run(pageAnalyzer({ classifier: standIn({ detect, fail }), yieldToPage: async () => {} }), audioOf(seconds));

      expect(offsets(inWorkers.detections)).toEqual(expected);
      expect(inWorkers.detections).toEqual(inPage.detections);
      expect(inWorkers.reports.at(-1)).toEqual(inPage.reports.at(-1));
      // With one worker the answers come in chunk order: every report is the page's.
      if (workers === 1) expect(inWorkers.reports).toEqual(inPage.reports);
      expect([workerModels.map((m) => m.loads), pageModel.loads]).toEqual([Array(workers).fill(1), 0]);
      expect(workerModels.flatMap((m) => m.seen).sort((a, b) => a - b)).toEqual(
        Array.from({ length: Math.max(0, Math.ceil(seconds - 0.25)) }, (_, i) => i),
      );
      // The boundary is a real one: its two sides were classified by different workers.
      if (workers === 2) {
        for (let k = 0; k < apart.length; k += 2) {
          const side = (chunk: number) => workerModels.findIndex((m) => m.seen.includes(chunk));
          expect(side(apart[k])).not.toBe(side(apart[k + 1]));
        }
      }
    },
  );

  it("reports one progress over both workers: rising, ending at the total, with detections that are final", async () => {
    const detect = [2, 6, 9, 17, 30, 31, 44];
    const { analyzer } = setUp({ workers: 2, worker: { detect }, secondWorkerDelayMs: 3 });
    const { detections, reports } = await run(analyzer, audioOf(48));
    const currents = reports.map((r) => r.current);

    expect(currents.slice(1).every((c, i) => c > currents[i])).toBe(true);
    expect(reports.at(-1)).toMatchObject({ current: 48, total: 48, statusMessage: `Analyzing... 48/48 (${detections.length} detections)` });
    for (const r of reports.slice(1)) {
      expect(r.statusMessage).toBe(`Analyzing... ${r.current}/48 (${r.events.length} detections)`);
      expect(r.events).toEqual(detections.slice(0, r.events.length));
    }
    // Blocks came back out of order, and the count waited for the chunks before them.
    expect(reports.some((r) => r.events.length < detections.filter((d) => d.offsetMs < r.current * 1000).length)).toBe(true);
  });

  it("leaves the caller's sound intact", async () => {
    const { analyzer } = setUp({ workers: 2 });
    const audio = audioOf(9);
    await run(analyzer, audio);
    expect(audio.getChannelData(0)[RATE * 8]).toBe(8);
  });

  it("keeps two analyses at once apart, taking turns on both workers", async () => {
    const { analyzer, workers, workerModels } = setUp({ workers: 2, worker: { detect: [1, 7, 101, 107] } });
    await analyzer.initYamnet();
    const progress: Record<string, number[]> = { a: [], b: [] };
    const [a, b] = await Promise.all([
      analyzer.analyzeAudioBuffer(audioOf(13), 0.3, (r) => progress.a.push(r.total), LAST),
      analyzer.analyzeAudioBuffer(audioOf(9, 100), 0.3, (r) => progress.b.push(r.total), LAST),
    ]);
    expect([offsets(a), offsets(b)]).toEqual([[1000, 7000], [1000, 7000]]);
    expect(new Set(progress.a)).toEqual(new Set([13]));
    expect(new Set(progress.b)).toEqual(new Set([9]));
    expect(workers).toHaveLength(2);
    for (const m of workerModels) expect([m.seen.some((v) => v < 100), m.seen.some((v) => v >= 100)]).toEqual([true, true]);
  });

  it.each([
    { name: "no worker can be made", workers: 1, options: { noWorker: true }, workersMade: 0 },
    { name: "no worker can be made", workers: 2, options: { noWorker: true }, workersMade: 0 },
    { name: "the worker cannot load its model", workers: 1, options: { worker: { loadError: "fetch failed" } }, workersMade: 1 },
    { name: "neither worker can load its model", workers: 2, options: { worker: { loadError: "fetch failed" } }, workersMade: 2 },
  ])("runs in the page when $name ($workers asked), from then on", async ({ workers, options, workersMade }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { analyzer, workers: made, pageModel } = setUp({ workers, ...options, page: { detect: [2] } });
    expect(offsets((await run(analyzer, audioOf(4))).detections)).toEqual([2000]);
    expect(offsets((await run(analyzer, audioOf(4))).detections)).toEqual([2000]);
    expect(made).toHaveLength(workersMade);
    expect(made.every((w) => w.terminated)).toBe(true);
    expect(pageModel.loads).toBe(2);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: "cannot load its model", breakSecond: (w: FakeWorker) => void w, load: (n: number) => (n === 1 ? "fetch failed" : null) },
    { name: "stops while loading", breakSecond: (w: FakeWorker) => w.emit("error", { message: "script refused" }), load: () => null },
  ])("analyses on the one worker left when the other $name, with a warning", async ({ breakSecond, load }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { analyzer, workers, workerModels, pageModel } = setUp({ workers: 2, worker: (n) => ({ detect: [3], loadError: load(n) }) });
    const loading = analyzer.initYamnet();
    breakSecond(workers[1]);
    await loading;
    expect(offsets((await run(analyzer, audioOf(9))).detections)).toEqual([3000]);
    expect(workers.map((w) => w.terminated)).toEqual([false, true]);
    expect(workerModels[0].seen).toHaveLength(9);
    expect(pageModel.loads).toBe(0);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("gives the page's own load failure when neither can load the model", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { analyzer } = setUp({ workers: 2, worker: { loadError: "fetch failed" }, page: { loadError: "404 Not Found" } });
    await expect(analyzer.initYamnet()).rejects.toThrow(`${LOAD_FAILURE_PREFIX}404 Not Found`);
  });

  it("fails every analysis on the workers when one dies, with the reason, and starts new workers for the next", async () => {
    const { analyzer, workers } = setUp({ workers: 2, worker: { detect: [1] } });
    await analyzer.initYamnet();
    const dying = analyzer.analyzeAudioBuffer(
      audioOf(30),
      0.3,
      (r) => r.current === 5 && workers[1].emit("error", { message: "out of memory" }),
      LAST,
    );
    const alongside = analyzer.analyzeAudioBuffer(audioOf(30), 0.3, () => {}, LAST);
    await expect(dying).rejects.toThrow(`${WORKER_FAILURE_PREFIX}out of memory`);
    await expect(alongside).rejects.toThrow(`${WORKER_FAILURE_PREFIX}out of memory`);
    expect(workers.map((w) => w.terminated)).toEqual([true, true]);

    expect(offsets((await run(analyzer, audioOf(3))).detections)).toEqual([1000]);
    expect(workers).toHaveLength(4);
  });

  it("lets idle workers go and loads the models afresh when work comes", async () => {
    const { analyzer, workers, workerModels, fireIdleTimer } = setUp({ workers: 2, worker: { detect: [0] } });
    await run(analyzer, audioOf(2));
    fireIdleTimer();
    expect(workers.map((w) => w.terminated)).toEqual([true, true]);
    expect(offsets(await analyzer.analyzeAudioBuffer(audioOf(2), 0.3, () => {}, LAST))).toEqual([0]);
    expect(workerModels.map((m) => m.loads)).toEqual([1, 1, 1, 1]);
  });
});
