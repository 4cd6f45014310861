// The worker's side of an analysis off the page: it loads its own copy of the
// model on request and runs the same chunk loop the page would, posting each
// progress report and the detections back. The messages are plain data, so
// the loop's rules (chunks, gaps, progress) are the ones of ./file-analysis.

import type { YamnetClassifier } from "./classifier";
import { messageYield } from "@/lib/message-yield";
import { analyzeAudioBuffer, type AnalysisProgress, type Detection } from "./file-analysis";
import { errorText } from "@/lib/error-text";

/** What the page asks. `id` pairs every answer with its question. */
export type AnalysisRequest =
  | { type: "init"; id: number }
  | {
      type: "analyze";
      id: number;
      /** The sound's first channel, transferred. */
      samples: Float32Array;
      sampleRate: number;
      threshold: number;
      last: AnalysisProgress;
    };

/** What the worker answers. */
export type AnalysisAnswer =
  | { type: "ready"; id: number }
  | { type: "progress"; id: number; report: AnalysisProgress }
  | { type: "done"; id: number; detections: Detection[] }
  | { type: "failed"; id: number; message: string };

/** The part of a worker's global scope the service uses. */
export interface ServiceScope {
  postMessage(message: AnalysisAnswer): void;
  addEventListener(type: "message", listener: (event: { data: AnalysisRequest }) => void): void;
}

export function serveAnalysis(
  scope: ServiceScope,
  classifier: Pick<YamnetClassifier, "initYamnet" | "classifyAudio">,
  yieldToPage: () => Promise<void> = messageYield(),
): void {
  scope.addEventListener("message", ({ data: request }) => {
    void answer(request).catch((error) => scope.postMessage({ type: "failed", id: request.id, message: errorText(error, "The analysis failed") }));
  });

  async function answer(request: AnalysisRequest): Promise<void> {
    switch (request.type) {
      case "init":
        await classifier.initYamnet();
        scope.postMessage({ type: "ready", id: request.id });
        return;
      case "analyze": {
        const { id, samples, sampleRate, threshold, last } = request;
        const audio = { sampleRate, length: samples.length, getChannelData: () => samples };
        const detections = await analyzeAudioBuffer(
          audio,
          threshold,
          (report) => scope.postMessage({ type: "progress", id, report }),
          last,
          { classifier, yieldToPage },
        );
        scope.postMessage({ type: "done", id, detections });
        return;
      }
      default:
        throw new Error(`Unknown analysis request: ${String((request as { type?: unknown }).type)}`);
    }
  }
}
