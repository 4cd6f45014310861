// Serve mode only: lets scripts driving the browser run a job in the page's
// own job registry and move it step by step, so screens that follow the
// registry (progress cards, reloads when a job finishes) meet real records.

import type { JobHandle, JobRegistry, JobStep } from "../jobs/jobs";

interface TestJobPlan {
  fileName: string;
  sessionId?: number;
  steps: Array<{ id: string; label: string }>;
}

export interface TestJobs {
  /** Starts a job that runs until `finish` or `fail`; false when one under `id` is running. */
  start(id: string, plan: TestJobPlan): boolean;
  step(id: string, stepId: string, change: Partial<JobStep>): void;
  /** Marks every step done and ends the job. */
  finish(id: string): void;
  /** Ends the job with `message` as its failure. */
  fail(id: string, message: string): void;
}

export function exposeJobsForTests(registry: JobRegistry): void {
  const running = new Map<string, { handle: JobHandle; end: (failure?: string) => void }>();
  const handleOf = (id: string) => {
    const entry = running.get(id);
    if (!entry) throw new Error(`no test job "${id}" is running`);
    return entry;
  };
  const jobs: TestJobs = {
    start(id, plan) {
      const steps: JobStep[] = plan.steps.map((s) => ({ ...s, status: "pending" }));
      return registry.start(id, { fileName: plan.fileName, sessionId: plan.sessionId, steps, detectionCount: 0, done: false }, (handle) =>
        new Promise<void>((resolve, reject) => {
          running.set(id, {
            handle,
            end: (failure) => {
              running.delete(id);
              if (failure === undefined) resolve();
              else reject(new Error(failure));
            },
          });
        }),
      );
    },
    step(id, stepId, change) {
      handleOf(id).handle.updateStep(stepId, change);
    },
    finish(id) {
      const { handle, end } = handleOf(id);
      handle.update((r) => ({ ...r, done: true, steps: r.steps.map((s) => ({ ...s, status: "done" })) }));
      end();
    },
    fail(id, message) {
      handleOf(id).end(message);
    },
  };
  const target = window as unknown as { __houndlog?: Record<string, unknown> };
  target.__houndlog = { ...target.__houndlog, jobs };
}
