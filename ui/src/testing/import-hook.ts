// Serve mode only: lets scripts driving the browser start imports in the
// page's own job registry (a browser test cannot pick a file in a native
// dialog for every case) and read any job's record as the page holds it.

import type { JobRecord, JobRegistry } from "../jobs/jobs";
import { fileNameOf, nextImportJobId, startImport, type ImportJobDeps } from "../session/import/import-job";

export interface TestImports {
  /** Starts an import of `path` under the next import id and answers that id. */
  start(path: string, threshold?: number): string;
  /** The record of any job, or null. */
  record(jobId: string): JobRecord | null;
}

export function exposeImportsForTests(registry: JobRegistry, deps: ImportJobDeps): void {
  const imports: TestImports = {
    start(path, threshold = 0.3) {
      const jobId = nextImportJobId();
      startImport(registry, deps, { jobId, path, fileName: fileNameOf(path), threshold });
      return jobId;
    },
    record: (jobId) => registry.get(jobId) ?? null,
  };
  const target = window as unknown as { __houndlog?: Record<string, unknown> };
  target.__houndlog = { ...target.__houndlog, imports };
}
