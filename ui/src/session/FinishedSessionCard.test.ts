import { describe, expect, it } from "vitest";
import type { JobRecord, JobStep } from "@/jobs/jobs";
import { finishedCardView } from "./FinishedSessionCard";

const step = (id: string, status: JobStep["status"], progress?: JobStep["progress"]): JobStep => ({ id, label: `Step ${id}`, status, progress });
const job = (steps: JobStep[], over: Partial<JobRecord> = {}): JobRecord => ({ fileName: "Live Session #3", sessionId: 3, steps, detectionCount: 2, done: false, ...over });

describe("finishedCardView", () => {
  it.each([
    ["no reel job (a session without events or recording)", undefined, { processing: false }],
    ["a finished job", job([step("a", "done")], { done: true }), { processing: false }],
    ["a failed job leaves the report ready", job([step("a", "error"), step("b", "pending")]), { processing: false }],
    ["a running step with its own progress", job([step("a", "done"), step("b", "running", { current: 1, total: 4 })]), { processing: true, step: "Step b (1/4)", percent: 25 }],
    ["a running step without progress: the share of steps done", job([step("a", "done"), step("b", "done"), step("c", "running"), step("d", "pending")]), { processing: true, step: "Step c", percent: 50 }],
    ["nothing running yet", job([step("a", "pending")]), { processing: true, step: "Starting...", percent: 0 }],
  ])("%s", (_name, record, view) => {
    expect(finishedCardView(record)).toEqual(view);
  });
});
