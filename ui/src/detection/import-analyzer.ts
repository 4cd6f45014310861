// The analyzer imports use: workers of their own (two when the machine has
// more than one core), or the page's one model when no worker can start.
import { pageAnalyzer } from "./file-analysis";
import { createWorkerAnalyzer } from "./worker-analyzer";
import { yamnet } from "./yamnet";

/**
 * "?analysis=page" keeps the analysis in the page and "?analysis=one-worker"
 * or "two-workers" fixes the number of workers, so benchmarks can set them
 * side by side; otherwise two workers share the chunks when the machine has
 * two cores or more, one when it has one (a second would only take turns
 * with the first and hold a second model).
 */
function placement(): { inPage: boolean; workers: number } {
  const asked = typeof location !== "undefined" ? new URLSearchParams(location.search).get("analysis") : null;
  if (asked === "page") return { inPage: true, workers: 1 };
  if (asked === "one-worker") return { inPage: false, workers: 1 };
  if (asked === "two-workers") return { inPage: false, workers: 2 };
  const cores = typeof navigator !== "undefined" ? navigator.hardwareConcurrency : undefined;
  return { inPage: false, workers: (cores ?? 1) >= 2 ? 2 : 1 };
}

export const importAnalyzer = createWorkerAnalyzer({
  createWorker: () => new Worker(new URL("./analysis.worker.ts", import.meta.url), { type: "module", name: "analysis" }),
  fallback: pageAnalyzer({ classifier: yamnet }),
  ...placement(),
});
