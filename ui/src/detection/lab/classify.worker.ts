// The detection lab's inference worker: a model slot of its own classifying
// the chunks the page posts, so benchmarks can time inference off the page's
// main thread beside inference on it.
import { createYamnetClassifier } from "../classifier";
import { errorText } from "@/lib/error-text";

export type LabWorkerRequest =
  | { id: number; type: "init" }
  | { id: number; type: "classify"; samples: Float32Array; sampleRate: number; threshold?: number };

const classifier = createYamnetClassifier(() => import("../runtime").then((runtime) => runtime.startRuntime()));
const scope = self as unknown as { postMessage(message: unknown): void; onmessage: ((event: MessageEvent<LabWorkerRequest>) => void) | null };

scope.onmessage = async ({ data }) => {
  try {
    if (data.type === "init") {
      await classifier.initYamnet();
      scope.postMessage({ id: data.id, ok: classifier.slot()!.runtime.tf.getBackend() });
    } else {
      scope.postMessage({ id: data.id, ok: await classifier.classifyAudio(data.samples, data.sampleRate, data.threshold) });
    }
  } catch (error) {
    scope.postMessage({ id: data.id, err: errorText(error, "Classification failed") });
  }
};
