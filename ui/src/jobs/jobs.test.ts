import { describe, expect, it } from "vitest";
import { JobRegistry, jobCounter, jobProgressPercent, jobTitle, type JobRecord } from "./jobs";

const record = (steps: JobRecord["steps"], extra: Partial<JobRecord> = {}): JobRecord => ({
  fileName: "Live Session #3",
  sessionId: 3,
  steps,
  detectionCount: 0,
  done: false,
  ...extra,
});

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("job registry", () => {
  it("refuses a start while the job under that id has a running step, and replaces it otherwise", async () => {
    const registry = new JobRegistry();
    let release!: () => void;
    const started = registry.start("live-3", record([{ id: "clips", label: "Extracting video clips", status: "pending" }]), async (job) => {
      job.updateStep("clips", { status: "running" });
      await new Promise<void>((r) => (release = r));
      job.updateStep("clips", { status: "done" });
      job.update((r) => ({ ...r, done: true }));
    });
    expect(started).toBe(true);
    await flush();
    let secondRan = false;
    expect(registry.start("live-3", record([]), async () => void (secondRan = true))).toBe(false);
    await flush();
    expect(secondRan).toBe(false);
    release();
    await flush();
    expect(registry.get("live-3")!.done).toBe(true);
    // Done now: a new start replaces the record but keeps its place in the order.
    registry.start("other", record([]), async () => {});
    expect(registry.start("live-3", record([], { fileName: "again" }), async () => {})).toBe(true);
    expect(registry.getJobs().map(([id, r]) => [id, r.fileName])).toEqual([
      ["live-3", "again"],
      ["other", "Live Session #3"],
    ]);
  });

  it.each([
    [new Error("generate_reel failed"), "generate_reel failed"],
    ["ffmpeg not found", "ffmpeg not found"],
    [undefined, "Unknown error"],
    [new Error(""), "Unknown error"],
  ])("ends a failed job with the failure's message (%j)", async (failure, message) => {
    const registry = new JobRegistry();
    registry.start(
      "j",
      record([
        { id: "clips", label: "Extracting video clips", status: "done" },
        { id: "reel", label: "Stitching vocalization reel", status: "pending" },
      ]),
      async (job) => {
        job.updateStep("reel", { status: "running", detail: "Stitching clips..." });
        throw failure;
      },
    );
    await flush();
    const job = registry.get("j")!;
    expect(job.done).toBe(true);
    expect(job.error).toBe(message);
    expect(job.steps.map((s) => [s.status, s.detail])).toEqual([
      ["done", undefined],
      ["error", message],
    ]);
  });
});

describe("jobs shown in place", () => {
  it("stay without a toast while any screen shows them, whichever screen lets go first", () => {
    const registry = new JobRegistry();
    const active = () => [...registry.getActiveJobIds()].sort();
    let changes = 0;
    registry.subscribe(() => changes++);
    // The idle screen's card shows live-32; History takes over while it is still mounted.
    const card = registry.showInPlace(["live-32"]);
    const history = registry.showInPlace(["live-31", "live-32"]);
    expect(active()).toEqual(["live-31", "live-32"]);
    card();
    expect(active()).toEqual(["live-31", "live-32"]);
    // A release runs once only: a second call must not let go of History's hold.
    card();
    expect(active()).toEqual(["live-31", "live-32"]);
    history();
    expect(active()).toEqual([]);
    expect(changes).toBe(4);
  });
});

describe("job toast texts", () => {
  const running = record([
    { id: "clips", label: "Extracting video clips", status: "done" },
    { id: "reel", label: "Stitching vocalization reel", status: "running", progress: { current: 1, total: 3 } },
    { id: "x", label: "Later", status: "pending" },
  ]);
  it.each([
    ["running step", running, "Stitching vocalization reel", "1/3", 33],
    ["nothing running yet", record([{ id: "a", label: "A", status: "pending" }]), "Processing...", "0/1", null],
    ["done", record([{ id: "a", label: "A", status: "done" }], { done: true }), "Report card ready", "1/1", null],
    ["done with a failed step", record([{ id: "a", label: "A", status: "error" }], { done: true }), "Import failed", "0/1", null],
    ["done with an error", record([{ id: "a", label: "A", status: "done" }], { done: true, error: "x" }), "Import failed", "1/1", null],
  ])("%s", (_, job, title, counter, percent) => {
    expect(jobTitle(job)).toBe(title);
    expect(jobCounter(job)).toBe(counter);
    expect(jobProgressPercent(job)).toBe(percent);
  });
});
