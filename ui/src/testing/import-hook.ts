// Serve mode only: lets scripts driving the browser start imports in the
// page's own job registry (a browser test cannot pick a file in a native
// dialog for every case) and read any job's record as the page holds it.

import type { JobRecord, JobRegistry } from "../jobs/jobs";
import type { YamnetClassifier } from "../detection/classifier";
import { fileNameOf, nextImportJobId, startImport, type ImportJobDeps } from "../session/import/import-job";

export interface TestImports {
  /** Starts an import of `path` under the next import id and answers that id. */
  start(path: string, threshold?: number): string;
  /** The record of any job, or null. */
  record(jobId: string): JobRecord | null;
  /** Classifies one second of noise at `rate` as a live chunk would be, on the page's one model (loaded first if need be). */
  classifyLiveChunk(rate: number): Promise<void>;
}

export function exposeImportsForTests(
  registry: JobRegistry,
  deps: ImportJobDeps,
  classifier: Pick<YamnetClassifier, "initYamnet" | "classifyAudio">,
): void {
  const imports: TestImports = {
    start(path, threshold = 0.3) {
      const jobId = nextImportJobId();
      startImport(registry, deps, { jobId, path, fileName: fileNameOf(path), threshold });
      return jobId;
    },
    record: (jobId) => registry.get(jobId) ?? null,
    async classifyLiveChunk(rate) {
      const samples = new Float32Array(rate);
      for (let i = 0; i < rate; i++) samples[i] = (Math.random() - 0.5) * 0.02;
      await classifier.initYamnet();
      await classifier.classifyAudio(samples, rate);
    },
  };
  const target = window as unknown as { __houndlog?: Record<string, unknown> };
  target.__houndlog = { ...target.__houndlog, imports };
}
