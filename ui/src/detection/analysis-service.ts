// The worker's side of an analysis off the page: it loads its own copy of the
// model on request and classifies the chunks it is sent, answering each
// chunk's result or the reason it failed. Which chunks count as detections
// (the gap between them) is decided on the page, in chunk order, once the
// results of every worker are in: see ./file-analysis (DetectionGate).

import type { YamnetClassifier } from "./classifier";
import type { VocalizationResult } from "./vocalization";

/** A chunk's outcome as it crosses to the page: an error is sent as its text. */
export type ChunkAnswer = { result: VocalizationResult } | { error: string };

/** What the page asks. `id` pairs every answer with its question. */
export type AnalysisRequest =
  | { type: "init"; id: number }
  | {
      type: "classify";
      id: number;
      /** One-second chunks (the last may be shorter), transferred. */
      chunks: Float32Array[];
      sampleRate: number;
      threshold: number;
    };

/** What the worker answers. */
export type AnalysisAnswer =
  | { type: "ready"; id: number }
  | { type: "classified"; id: number; outcomes: ChunkAnswer[] }
  | { type: "failed"; id: number; message: string };

/** The part of a worker's global scope the service uses. */
export interface ServiceScope {
  postMessage(message: AnalysisAnswer): void;
  addEventListener(type: "message", listener: (event: { data: AnalysisRequest }) => void): void;
}

function textOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function serveAnalysis(scope: ServiceScope, classifier: Pick<YamnetClassifier, "initYamnet" | "classifyAudio">): void {
  // Requests are answered one after another: the page keeps the next block
  // waiting here while this one runs, and a block answered whole and early
  // lets the page hand out the one after it sooner than two blocks
  // classified side by side would.
  let queue: Promise<void> = Promise.resolve();
  scope.addEventListener("message", ({ data: request }) => {
    queue = queue.then(() =>
      answer(request).catch((error) => scope.postMessage({ type: "failed", id: request.id, message: textOf(error) })),
    );
  });

  async function answer(request: AnalysisRequest): Promise<void> {
    switch (request.type) {
      case "init":
        await classifier.initYamnet();
        scope.postMessage({ type: "ready", id: request.id });
        return;
      case "classify": {
        const { id, chunks, sampleRate, threshold } = request;
        const outcomes: ChunkAnswer[] = [];
        for (const chunk of chunks) {
          try {
            outcomes.push({ result: await classifier.classifyAudio(chunk, sampleRate, threshold) });
          } catch (error) {
            outcomes.push({ error: textOf(error) });
          }
        }
        scope.postMessage({ type: "classified", id, outcomes });
        return;
      }
      default:
        throw new Error(`Unknown analysis request: ${String((request as { type?: unknown }).type)}`);
    }
  }
}
