import { describe, expect, it } from "vitest";
import type { JobRecord } from "@/jobs/jobs";
import { justFinishedSessions, reportReadyTexts } from "./report-ready";

const job = (done: boolean, extra: Partial<JobRecord> = {}): JobRecord => ({
  fileName: "f",
  sessionId: 4,
  detectionCount: 0,
  done,
  steps: [{ id: "reel", label: "reel", status: done ? "done" : "running" }],
  ...extra,
});

describe("justFinishedSessions", () => {
  it.each([
    ["a job that ends", [["j", job(false)]], [["j", job(true)]], [4]],
    ["a job that was already done", [["j", job(true)]], [["j", job(true)]], []],
    ["a job first seen done (not this page's run)", [], [["j", job(true)]], []],
    ["a job that failed", [["j", job(false)]], [["j", job(true, { error: "ffmpeg failed" })]], []],
    ["a job without a session yet", [["j", job(false, { sessionId: undefined })]], [["j", job(true, { sessionId: undefined })]], []],
    ["a job still running", [["j", job(false)]], [["j", job(false)]], []],
  ] as const)("%s", (_name, before, after, expected) => {
    expect(justFinishedSessions(before as unknown as [string, JobRecord][], after as unknown as [string, JobRecord][])).toEqual(expected);
  });
});

describe("reportReadyTexts", () => {
  it("names the dog and the grade, or says why there is none", () => {
    expect(reportReadyTexts("Rex", "B+")).toEqual({ title: "Rex's Report Card is ready", body: "Grade B+. Click to open it." });
    expect(reportReadyTexts("Rex", null).body).toMatch(/^Not graded/);
  });
});
