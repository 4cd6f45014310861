// The page's side of an analysis off the page. The chunks of a long recording
// are classified in workers, each on its own copy of the model, so the page's
// thread only hands out chunks and draws progress: it stays free for drawing,
// input and the live listener's chunks (which keep the page's model). On a
// machine with more than one core, two workers classify side by side.
//
// The chunks go out in blocks of four, in chunk order, to whichever worker
// has room, rather than as one half per worker: a worker slowed by the rest of
// the machine (the live listener, another program) simply takes fewer blocks
// instead of holding up the end, two imports at once take turns block by
// block, and the answers come back nearly in chunk order, so the detections
// reported while the analysis runs are the final ones of every chunk up to
// the first still out. Detections are decided on the page, in chunk order,
// by the same rule as in the page's own analysis.
//
// The workers are a speed-up, not a requirement: when none can be started or
// load its model, every analysis runs in the page as before.

import type { AnalysisAnswer, AnalysisRequest, ChunkAnswer } from "./analysis-service";
import {
  chunkCountOf,
  chunkSpan,
  DetectionGate,
  openingReport,
  progressReport,
  reportsAfter,
  type AnalysisProgress,
  type BufferAnalyzer,
  type ChunkOutcome,
  type DecodedAudio,
  type Detection,
  type ProgressHandler,
} from "./file-analysis";

/** The part of a Worker the page uses. */
export interface WorkerLike {
  postMessage(message: AnalysisRequest, transfer: Transferable[]): void;
  addEventListener(type: "message", listener: (event: { data: AnalysisAnswer }) => void): void;
  addEventListener(type: "error" | "messageerror", listener: (event: { message?: string }) => void): void;
  terminate(): void;
}

export interface WorkerAnalyzerOptions {
  /** Starts a worker; may throw (no worker support, refused script). */
  createWorker(): WorkerLike;
  /** Where the analysis runs when no worker can: the page, on its one model. */
  fallback: BufferAnalyzer;
  /** Never start a worker: every analysis runs in the page (for measurements side by side). */
  inPage?: boolean;
  /** How many workers share the chunks, each loading its own model; one when absent. */
  workers?: number;
  /** The workers and their models are let go after this long without work. */
  idleMs?: number;
  setTimer?: (callback: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export const WORKER_FAILURE_PREFIX = "The analysis worker stopped: ";
/** A minute: long enough for the next import of a batch, short enough not to hold the models for nothing. */
export const WORKER_IDLE_MS = 60_000;
/**
 * Blocks a worker holds at once: one it classifies and one waiting, so it
 * does not sit idle while the page, busy drawing or classifying a live
 * chunk, gets round to handing it the next.
 */
const BLOCKS_IN_FLIGHT = 2;

interface Slot {
  worker: WorkerLike;
  /** Its model loaded and the pool formed: a failure from now on stops every analysis. */
  pooled: boolean;
  alive: boolean;
  inFlight: number;
}

/** Chunks `first` to `end - 1`, of which `classify` are sent (the rest are short tails). */
interface Block {
  first: number;
  end: number;
  classify: number[];
  /** A progress report follows the block, as one follows its last chunk in the page. */
  reports: boolean;
}

interface Run {
  samples: Float32Array;
  rate: number;
  length: number;
  threshold: number;
  blocks: Block[];
  next: number;
  unanswered: number;
  /** Per chunk: its outcome, "skipped" for a short tail, undefined while out. */
  outcomes: Array<ChunkOutcome | "skipped" | undefined>;
  /** Chunks before this one have been through the gate. */
  settled: number;
  gate: DetectionGate;
  classified: number;
  report: AnalysisProgress;
  onProgress: ProgressHandler;
  finished: boolean;
  resolve(detections: Detection[]): void;
  reject(error: Error): void;
}

interface Pending {
  slot: Slot;
  answered(answer: AnalysisAnswer): void;
  lost(error: Error): void;
}

/** The blocks of an analysis: each ends where the page's loop reports progress; blocks with nothing to classify are left out. */
function blocksOf(length: number, rate: number): Block[] {
  const count = chunkCountOf(length, rate);
  const blocks: Block[] = [];
  let first = 0;
  for (let i = 0; i < count; i++) {
    if (!reportsAfter(i, count)) continue;
    const classify: number[] = [];
    for (let c = first; c <= i; c++) if (!chunkSpan(c, length, rate).skipped) classify.push(c);
    if (classify.length > 0) blocks.push({ first, end: i + 1, classify, reports: !chunkSpan(i, length, rate).skipped });
    first = i + 1;
  }
  return blocks;
}

function outcomeOf(answer: ChunkAnswer): ChunkOutcome {
  return "error" in answer ? { error: answer.error } : { result: answer.result };
}

export function createWorkerAnalyzer(options: WorkerAnalyzerOptions): BufferAnalyzer {
  const { createWorker, fallback, idleMs = WORKER_IDLE_MS } = options;
  const size = Math.max(1, options.workers ?? 1);
  const setTimer = options.setTimer ?? ((callback, ms) => setTimeout(callback, ms));
  const clearTimer = options.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));

  let slots: Slot[] = [];
  let ready: Promise<void> | null = null;
  let inPage = options.inPage ?? false;
  let nextId = 0;
  let idleTimer: unknown = null;
  const pending = new Map<number, Pending>();
  let runs: Run[] = [];
  let turn = 0;

  function stop(): void {
    for (const slot of slots) {
      slot.alive = false;
      slot.worker.terminate();
    }
    slots = [];
    ready = null;
  }

  function finish(run: Run, outcome: { detections: Detection[] } | { error: Error }): void {
    if (run.finished) return;
    run.finished = true;
    runs = runs.filter((r) => r !== run);
    if ("error" in outcome) run.reject(outcome.error);
    else run.resolve(outcome.detections);
  }

  /**
   * A pooled worker failed: every open analysis fails with `reason` and the
   * other workers are let go too (an analysis that lost blocks cannot finish,
   * and whatever killed one worker, memory most often, is no better for its
   * twin); the next analysis starts afresh.
   */
  function fail(reason: string): void {
    const error = new Error(WORKER_FAILURE_PREFIX + reason);
    stop();
    const waiting = [...pending.values()];
    pending.clear();
    for (const p of waiting) p.lost(error);
    for (const run of [...runs]) finish(run, { error });
    settleIdle();
  }

  /** A worker that never joined the pool is dropped alone; the others go on loading. */
  function drop(slot: Slot, reason: string): void {
    slot.alive = false;
    slot.worker.terminate();
    slots = slots.filter((s) => s !== slot);
    for (const [id, p] of [...pending]) {
      if (p.slot !== slot) continue;
      pending.delete(id);
      p.lost(new Error(WORKER_FAILURE_PREFIX + reason));
    }
  }

  function settleIdle(): void {
    if (idleTimer !== null) clearTimer(idleTimer);
    idleTimer = null;
    if (pending.size === 0 && runs.length === 0 && slots.length > 0) idleTimer = setTimer(stop, idleMs);
  }

  function post(slot: Slot, request: AnalysisRequest, transfer: Transferable[], p: Omit<Pending, "slot">): void {
    pending.set(request.id, { slot, ...p });
    settleIdle();
    slot.worker.postMessage(request, transfer);
  }

  function startOne(): Promise<Slot> {
    let worker: WorkerLike;
    try {
      worker = createWorker();
    } catch (error) {
      return Promise.reject(error);
    }
    const slot: Slot = { worker, pooled: false, alive: true, inFlight: 0 };
    slots.push(slot);
    worker.addEventListener("message", ({ data }) => {
      if (!slot.alive) return;
      const p = pending.get(data.id);
      if (!p) return;
      pending.delete(data.id);
      p.answered(data);
      settleIdle();
    });
    const failed = (event: { message?: string }) => {
      if (!slot.alive) return;
      const reason = event.message || "unknown error";
      if (slot.pooled) fail(reason);
      else drop(slot, reason);
    };
    worker.addEventListener("error", failed);
    worker.addEventListener("messageerror", failed);
    return new Promise((resolve, reject) =>
      post(slot, { type: "init", id: ++nextId }, [], {
        answered: (answer) => (answer.type === "ready" ? resolve(slot) : reject(new Error(answer.type === "failed" ? answer.message : answer.type))),
        lost: reject,
      }),
    );
  }

  function ensurePool(): Promise<void> {
    if (ready) return ready;
    const loading = (async () => {
      const started = await Promise.allSettled(Array.from({ length: size }, startOne));
      const loaded = started.flatMap((s) => (s.status === "fulfilled" && s.value.alive ? [s.value] : []));
      const problems = started.flatMap((s) => (s.status === "rejected" ? [s.reason as unknown] : []));
      // A worker whose model did not load is not kept.
      for (const slot of slots) if (!loaded.includes(slot)) drop(slot, "not loaded");
      if (loaded.length === 0) throw problems[0] ?? new Error(WORKER_FAILURE_PREFIX + "not running");
      if (problems.length > 0) console.warn(`Analysing on ${loaded.length} of ${size} workers; the others could not start:`, problems[0]);
      for (const slot of loaded) slot.pooled = true;
    })();
    ready = loading;
    // The next call starts afresh.
    loading.catch(() => {
      if (ready === loading) stop();
    });
    return loading;
  }

  /** The worker with the most room, if any has room. */
  function freeSlot(): Slot | null {
    let best: Slot | null = null;
    for (const slot of slots) {
      if (slot.pooled && slot.inFlight < BLOCKS_IN_FLIGHT && (!best || slot.inFlight < best.inFlight)) best = slot;
    }
    return best;
  }

  /** The next analysis with blocks to hand out, taking turns. */
  function nextRun(): Run | null {
    for (let k = 0; k < runs.length; k++) {
      const run = runs[(turn + k) % runs.length];
      if (run.next < run.blocks.length) {
        turn = (turn + k + 1) % runs.length;
        return run;
      }
    }
    return null;
  }

  function pump(): void {
    for (;;) {
      const slot = freeSlot();
      if (!slot) return;
      const run = nextRun();
      if (!run) return;
      send(slot, run, run.blocks[run.next++]);
    }
  }

  function send(slot: Slot, run: Run, block: Block): void {
    // Copies, handed over without a second one; the caller's sound stays whole.
    const chunks = block.classify.map((c) => {
      const { start, end } = chunkSpan(c, run.length, run.rate);
      return run.samples.slice(start, end);
    });
    slot.inFlight += 1;
    post(
      slot,
      { type: "classify", id: ++nextId, chunks, sampleRate: run.rate, threshold: run.threshold },
      chunks.map((c) => c.buffer),
      {
        answered: (answer) => {
          slot.inFlight -= 1;
          if (answer.type === "classified") take(run, block, answer.outcomes);
          else finish(run, { error: new Error(answer.type === "failed" ? answer.message : answer.type) });
          pump();
        },
        lost: (error) => finish(run, { error }),
      },
    );
  }

  function take(run: Run, block: Block, outcomes: ChunkAnswer[]): void {
    if (run.finished) return;
    block.classify.forEach((c, k) => (run.outcomes[c] = outcomeOf(outcomes[k])));
    run.classified += block.classify.length;
    while (run.settled < run.outcomes.length) {
      const outcome = run.outcomes[run.settled];
      if (outcome === undefined) break;
      if (outcome !== "skipped") run.gate.take(run.settled, outcome);
      run.settled += 1;
    }
    if (block.reports) {
      // The detections of the chunks settled so far: final, never taken back.
      run.report = progressReport(run.report, run.classified, run.gate.detections);
      run.onProgress(run.report);
    }
    run.unanswered -= 1;
    if (run.unanswered === 0) finish(run, { detections: run.gate.detections });
  }

  function analyzeInPool(audio: DecodedAudio, threshold: number, onProgress: ProgressHandler, last: AnalysisProgress): Promise<Detection[]> {
    if (!slots.some((s) => s.pooled)) return Promise.reject(new Error(WORKER_FAILURE_PREFIX + "not running"));
    const { sampleRate: rate, length } = audio;
    const count = chunkCountOf(length, rate);
    const report = openingReport(last, length, rate);
    const blocks = blocksOf(length, rate);
    return new Promise((resolve, reject) => {
      const outcomes: Run["outcomes"] = Array.from({ length: count }, (_, c) => (chunkSpan(c, length, rate).skipped ? "skipped" : undefined));
      const run: Run = {
        samples: audio.getChannelData(0),
        rate,
        length,
        threshold,
        blocks,
        next: 0,
        unanswered: blocks.length,
        outcomes,
        settled: 0,
        gate: new DetectionGate(),
        classified: 0,
        report,
        onProgress,
        finished: false,
        resolve,
        reject,
      };
      // Listed before the first report, so a worker failing meanwhile fails this analysis too.
      runs.push(run);
      settleIdle();
      onProgress(report);
      if (blocks.length === 0) finish(run, { detections: [] });
      pump();
    });
  }

  /** Runs `work` in the workers; from the first failure to start any, the page does the work instead. */
  async function inWorkers<T>(work: () => Promise<T>, inPageWork: () => Promise<T>): Promise<T> {
    if (!inPage) {
      try {
        await ensurePool();
      } catch (error) {
        console.warn("Analysing in the page; the analysis worker could not start:", error);
        inPage = true;
      }
    }
    return inPage ? inPageWork() : work();
  }

  return {
    initYamnet: () =>
      inWorkers(
        async () => {},
        () => fallback.initYamnet(),
      ),
    analyzeAudioBuffer: (audio, threshold, onProgress, last) =>
      inWorkers(
        () => analyzeInPool(audio, threshold, onProgress, last),
        () => fallback.analyzeAudioBuffer(audio, threshold, onProgress, last),
      ),
  };
}
