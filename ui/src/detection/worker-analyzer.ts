// The page's side of an analysis off the page. The chunk loop of a long
// recording runs in a worker on its own copy of the model, so the page's
// thread only sees a progress report every few chunks: it stays free for
// drawing, input and the live listener's chunks (which keep the page's model),
// and on a machine with more than one core the two run side by side.
//
// The worker is a speed-up, not a requirement: when it cannot be started or
// cannot load its model, every analysis runs in the page as before.

import type { AnalysisAnswer, AnalysisRequest } from "./analysis-service";
import type { AnalysisProgress, BufferAnalyzer, DecodedAudio, Detection, ProgressHandler } from "./file-analysis";

/** The part of a Worker the page uses. */
export interface WorkerLike {
  postMessage(message: AnalysisRequest, transfer: Transferable[]): void;
  addEventListener(type: "message", listener: (event: { data: AnalysisAnswer }) => void): void;
  addEventListener(type: "error" | "messageerror", listener: (event: { message?: string }) => void): void;
  terminate(): void;
}

export interface WorkerAnalyzerOptions {
  /** Starts the worker; may throw (no worker support, refused script). */
  createWorker(): WorkerLike;
  /** Where the analysis runs when the worker cannot: the page, on its one model. */
  fallback: BufferAnalyzer;
  /** Never start a worker: every analysis runs in the page (for measurements side by side). */
  inPage?: boolean;
  /** The worker and its model are let go after this long without work. */
  idleMs?: number;
  setTimer?: (callback: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export const WORKER_FAILURE_PREFIX = "The analysis worker stopped: ";
/** A minute: long enough for the next import of a batch, short enough not to hold a second model for nothing. */
export const WORKER_IDLE_MS = 60_000;

interface Pending {
  resolve(answer: AnalysisAnswer): void;
  reject(error: Error): void;
  onProgress?: ProgressHandler;
}

export function createWorkerAnalyzer(options: WorkerAnalyzerOptions): BufferAnalyzer {
  const { createWorker, fallback, idleMs = WORKER_IDLE_MS } = options;
  const setTimer = options.setTimer ?? ((callback, ms) => setTimeout(callback, ms));
  const clearTimer = options.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));

  let worker: WorkerLike | null = null;
  let ready: Promise<void> | null = null;
  let inPage = options.inPage ?? false;
  let nextId = 0;
  let idleTimer: unknown = null;
  const pending = new Map<number, Pending>();

  function stop(): void {
    worker?.terminate();
    worker = null;
    ready = null;
  }

  /** Every open question fails with `reason`; the next one starts a new worker. */
  function fail(reason: string): void {
    stop();
    const waiting = [...pending.values()];
    pending.clear();
    for (const p of waiting) p.reject(new Error(WORKER_FAILURE_PREFIX + reason));
  }

  function settleIdle(): void {
    if (idleTimer !== null) clearTimer(idleTimer);
    idleTimer = null;
    if (pending.size === 0 && worker) idleTimer = setTimer(stop, idleMs);
  }

  function onAnswer(answer: AnalysisAnswer): void {
    const p = pending.get(answer.id);
    if (!p) return;
    if (answer.type === "progress") {
      p.onProgress?.(answer.report);
      return;
    }
    pending.delete(answer.id);
    if (answer.type === "failed") p.reject(new Error(answer.message));
    else p.resolve(answer);
    settleIdle();
  }

  function ask(request: AnalysisRequest, transfer: Transferable[], onProgress?: ProgressHandler): Promise<AnalysisAnswer> {
    const current = worker;
    if (!current) return Promise.reject(new Error(WORKER_FAILURE_PREFIX + "not running"));
    return new Promise((resolve, reject) => {
      pending.set(request.id, { resolve, reject, onProgress });
      settleIdle();
      current.postMessage(request, transfer);
    });
  }

  function ensureWorker(): Promise<void> {
    if (ready) return ready;
    let started: WorkerLike;
    try {
      started = createWorker();
    } catch (error) {
      return Promise.reject(error);
    }
    worker = started;
    started.addEventListener("message", ({ data }) => {
      if (worker === started) onAnswer(data);
    });
    const failed = (event: { message?: string }) => {
      if (worker === started) fail(event.message || "unknown error");
    };
    started.addEventListener("error", failed);
    started.addEventListener("messageerror", failed);
    const loading = ask({ type: "init", id: ++nextId }, []).then(() => undefined);
    ready = loading;
    // A worker whose model did not load is not kept: the next call starts afresh.
    loading.catch(() => {
      if (ready === loading) stop();
    });
    return loading;
  }

  /** Runs `work` in the worker; from the first failure to start one, the page does the work instead. */
  async function inWorker<T>(work: () => Promise<T>, inPageWork: () => Promise<T>): Promise<T> {
    if (!inPage) {
      try {
        await ensureWorker();
      } catch (error) {
        console.warn("Analysing in the page; the analysis worker could not start:", error);
        inPage = true;
      }
    }
    return inPage ? inPageWork() : work();
  }

  return {
    initYamnet: () =>
      inWorker(
        async () => {},
        () => fallback.initYamnet(),
      ),
    analyzeAudioBuffer: (audio: DecodedAudio, threshold: number, onProgress: ProgressHandler, last: AnalysisProgress) =>
      inWorker(
        async () => {
          // A copy, handed over without a second one.
          const samples = audio.getChannelData(0).slice(0, audio.length);
          const answer = await ask(
            { type: "analyze", id: ++nextId, samples, sampleRate: audio.sampleRate, threshold, last },
            [samples.buffer],
            onProgress,
          );
          return (answer as Extract<AnalysisAnswer, { type: "done" }>).detections as Detection[];
        },
        () => fallback.analyzeAudioBuffer(audio, threshold, onProgress, last),
      ),
  };
}
