// Whether closing the window must ask first, and what it asks: a running
// session is finished before quitting; a reel being cut is made again by the
// start-up recovery (the recording stays until the reel is stitched); an
// import would be lost, so the owner is asked to wait for it.

import type { JobRecord } from "@/jobs/jobs";

export type QuitQuestion = "session" | "import" | "reel" | null;

/** An import job analyses a file; a reel job only cuts and stitches. */
export function isImportJob(job: JobRecord): boolean {
  return job.steps.some((step) => step.id === "analyze");
}

function running(job: JobRecord): boolean {
  return !job.done;
}

/** What closing now must ask about, the most pressing first; null: nothing, the window may close. */
export function quitQuestion(sessionActive: boolean, jobs: ReadonlyArray<readonly [string, JobRecord]>): QuitQuestion {
  if (sessionActive) return "session";
  const open = jobs.map(([, job]) => job).filter(running);
  if (open.some(isImportJob)) return "import";
  if (open.length > 0) return "reel";
  return null;
}

/** How long "Finish and quit" waits for the finished session's reel before leaving it to the next start. */
export const REEL_WAIT_MS = 5000;
