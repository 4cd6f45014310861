// Which jobs have just made a report card: a job with a session that was
// running in the last snapshot and is done without a failure in this one.

import { jobFailed, type JobRecord } from "@/jobs/jobs";

export function justFinishedSessions(
  before: ReadonlyArray<readonly [string, JobRecord]>,
  after: ReadonlyArray<readonly [string, JobRecord]>,
): number[] {
  const wasRunning = new Set(before.filter(([, job]) => !job.done).map(([id]) => id));
  return after
    .filter(([id, job]) => wasRunning.has(id) && job.done && !jobFailed(job) && typeof job.sessionId === "number")
    .map(([, job]) => job.sessionId as number);
}

/** The notification's texts for a finished report card. */
export function reportReadyTexts(dogName: string, grade: string | null): { title: string; body: string } {
  return {
    title: `${dogName}'s Report Card is ready`,
    body: grade ? `Grade ${grade}. Click to open it.` : "Not graded: most of the session was not heard. Click to open it.",
  };
}
