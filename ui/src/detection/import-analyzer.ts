// The analyzer imports use: a worker of its own, or the page's one model
// when no worker can start.
import { pageAnalyzer } from "./file-analysis";
import { createWorkerAnalyzer } from "./worker-analyzer";
import { yamnet } from "./yamnet";

/** "?analysis=page" keeps the analysis in the page, so benchmarks can set the two side by side. */
function pageAsked(): boolean {
  return typeof location !== "undefined" && new URLSearchParams(location.search).get("analysis") === "page";
}

export const importAnalyzer = createWorkerAnalyzer({
  createWorker: () => new Worker(new URL("./analysis.worker.ts", import.meta.url), { type: "module", name: "analysis" }),
  fallback: pageAnalyzer({ classifier: yamnet }),
  inPage: pageAsked(),
});
