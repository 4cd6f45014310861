// The job registry: background work that outlives any screen (reel jobs of
// live sessions, imports). One instance for the page; records are kept for
// the page's life, in the order their ids were first started.
import { errorText } from "@/lib/error-text";

import { Store } from "@/lib/store";

export type StepStatus = "pending" | "running" | "done" | "error";

export interface JobStep {
  id: string;
  label: string;
  status: StepStatus;
  detail?: string;
  progress?: { current: number; total: number };
}

export interface JobRecord {
  fileName: string;
  sessionId?: number;
  steps: JobStep[];
  detectionCount: number;
  done: boolean;
  error?: string;
}

/** What a job's work uses to report on itself. */
export interface JobHandle {
  id: string;
  get(): JobRecord;
  update(change: (record: JobRecord) => JobRecord): void;
  updateStep(stepId: string, change: Partial<JobStep>): void;
}

interface Snapshot {
  jobs: ReadonlyArray<[string, JobRecord]>;
  /** The jobs some screen shows in place. */
  active: ReadonlySet<string>;
}

export class JobRegistry {
  private jobs = new Map<string, JobRecord>();
  /** How many screens show each job in place. */
  private shownInPlace = new Map<string, number>();
  // Each part is replaced, never mutated, so React sees every change of it and none of the other's.
  private readonly snapshot = new Store<Snapshot>({ jobs: [], active: new Set<string>() });

  subscribe = this.snapshot.subscribe;

  getJobs = (): ReadonlyArray<[string, JobRecord]> => this.snapshot.get().jobs;
  getActiveJobIds = (): ReadonlySet<string> => this.snapshot.get().active;

  /**
   * A screen shows these jobs in place (a progress card), so they get no
   * toast until the returned release is called. Counted per screen: two
   * screens showing one job while one takes over from the other (the idle
   * screen's card and History's during a navigation) each hold it, and
   * whichever lets go first leaves it hidden for the other.
   */
  showInPlace = (ids: Iterable<string>): (() => void) => {
    const claimed = [...ids];
    for (const id of claimed) this.shownInPlace.set(id, (this.shownInPlace.get(id) ?? 0) + 1);
    this.publishActive();
    let released = false;
    return () => {
      if (released) return;
      released = true;
      for (const id of claimed) {
        const left = (this.shownInPlace.get(id) ?? 1) - 1;
        if (left > 0) this.shownInPlace.set(id, left);
        else this.shownInPlace.delete(id);
      }
      this.publishActive();
    };
  };

  private publishActive(): void {
    this.snapshot.set({ ...this.snapshot.get(), active: new Set(this.shownInPlace.keys()) });
  }

  get(id: string): JobRecord | undefined {
    return this.jobs.get(id);
  }

  /**
   * Starts `work` under `id` with `record` as its first state. Does nothing
   * (and returns false) while a job under that id has a running step;
   * otherwise the new record replaces any old one. When the work fails, the
   * record ends with the failure's message and its running steps turn to errors.
   */
  start(id: string, record: JobRecord, work: (job: JobHandle) => Promise<void>): boolean {
    const existing = this.jobs.get(id);
    if (existing?.steps.some((s) => s.status === "running")) return false;
    this.set(id, record);
    const handle: JobHandle = {
      id,
      get: () => this.jobs.get(id)!,
      update: (change) => this.set(id, change(this.jobs.get(id)!)),
      updateStep: (stepId, change) =>
        this.set(id, {
          ...this.jobs.get(id)!,
          steps: this.jobs.get(id)!.steps.map((s) => (s.id === stepId ? { ...s, ...change } : s)),
        }),
    };
    void Promise.resolve()
      .then(() => work(handle))
      .catch((failure: unknown) => this.fail(id, failure));
    return true;
  }

  private fail(id: string, failure: unknown) {
    const message = errorText(failure, "Unknown error");
    const record = this.jobs.get(id)!;
    this.set(id, {
      ...record,
      done: true,
      error: message,
      steps: record.steps.map((s) => (s.status === "running" ? { ...s, status: "error", detail: message } : s)),
    });
  }

  private set(id: string, record: JobRecord) {
    // Map keeps first-insertion order, so a restarted job keeps its place.
    this.jobs.set(id, record);
    this.snapshot.set({ ...this.snapshot.get(), jobs: [...this.jobs.entries()] });
  }
}

export function jobFailed(job: JobRecord): boolean {
  return job.error !== undefined || job.steps.some((s) => s.status === "error");
}

export function runningStep(job: JobRecord): JobStep | undefined {
  return job.steps.find((s) => s.status === "running");
}

/** The toast's title line. */
export function jobTitle(job: JobRecord): string {
  if (job.done) return jobFailed(job) ? "Import failed" : "Report card ready";
  return runningStep(job)?.label ?? "Processing...";
}

/** "<steps done>/<all steps>". */
export function jobCounter(job: JobRecord): string {
  return `${job.steps.filter((s) => s.status === "done").length}/${job.steps.length}`;
}

/** Width of the progress bar in per cent, or null when there is no bar. */
export function jobProgressPercent(job: JobRecord): number | null {
  if (job.done) return null;
  const p = runningStep(job)?.progress;
  if (!p || p.total <= 0) return null;
  return Math.round((p.current / p.total) * 100);
}
