import { describe, expect, it } from "vitest";
import type { JobRecord } from "@/jobs/jobs";
import { quitQuestion } from "./quit-guard";

const step = (id: string, status: JobRecord["steps"][number]["status"]) => ({ id, label: id, status });
const reel = (done: boolean): JobRecord => ({
  fileName: "Live Session #3",
  sessionId: 3,
  detectionCount: 0,
  done,
  steps: [step("clips", done ? "done" : "running"), step("reel", done ? "done" : "pending")],
});
const importing = (done: boolean): JobRecord => ({
  fileName: "walk.mp4",
  detectionCount: 0,
  done,
  steps: [step("extract", "done"), step("analyze", done ? "done" : "running"), step("reel", "pending")],
});

describe("quitQuestion", () => {
  it.each([
    ["nothing running", false, [], null],
    ["finished jobs only", false, [["a", reel(true)], ["b", importing(true)]], null],
    ["a reel being cut", false, [["live-3", reel(false)]], "reel"],
    ["an import, even with a reel beside it", false, [["live-3", reel(false)], ["import-1", importing(false)]], "import"],
    ["a session, whatever else runs", true, [["import-1", importing(false)]], "session"],
  ] as const)("%s", (_name, session, jobs, expected) => {
    expect(quitQuestion(session, jobs as unknown as [string, JobRecord][])).toBe(expected);
  });
});
