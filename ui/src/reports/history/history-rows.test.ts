import { describe, expect, it } from "vitest";
import type { Session, SessionWithStats } from "@/data";
import type { JobRecord, JobStep } from "@/jobs/jobs";
import { finishedJobCount, historyRow, progressCard, runningJobs, statsBySession } from "./history-rows";

const UTC = { locale: "en-US", timeZone: "UTC" };

const session = (over: Partial<Session> = {}): Session => ({
  id: 7,
  started_at: "2026-12-15 09:05:00",
  ended_at: "2026-12-15 10:10:00",
  notes: null,
  duration_seconds: 3900,
  hidden: 0,
  title: null,
  ...over,
});

const stats = (over: Partial<SessionWithStats> = {}): SessionWithStats => ({
  ...session(),
  id: 99,
  session_id: 7,
  total_vocalizations: 12,
  vocalizations_per_minute: 0.184,
  time_to_first_seconds: 700,
  longest_quiet_streak_seconds: 900,
  quiet_ratio: 0.996,
  bark_count: 10,
  howl_count: 1,
  whimper_count: 1,
  ...over,
});

describe("statsBySession", () => {
  it("keys the combined rows by session id, not by their own (statistics) id", () => {
    const map = statsBySession([stats({ id: 1, session_id: 7 }), stats({ id: 2, session_id: 3 })]);
    expect([...map.keys()]).toEqual([7, 3]);
    expect(map.get(7)?.id).toBe(1);
    expect(map.has(1)).toBe(false);
  });
});

describe("historyRow", () => {
  it("a finished session with statistics: grade and figures", () => {
    expect(historyRow(session(), stats(), UTC)).toEqual({
      id: 7,
      firstLine: "Tue, Dec 15, 2026",
      secondLine: "9:05 AM",
      date: "Tue, Dec 15, 2026",
      live: false,
      hidden: false,
      notMonitored: null,
      grade: "A+",
      duration: "1h 5m",
      barks: "12",
      quiet: "100%",
      rate: "0.2",
      restless: "—",
    });
  });

  it.each([
    [undefined, "—"],
    [0, "0m"],
    [25_000, "<1m"],
    [6 * 60_000 + 20_000, "6m"],
  ])("restless %s ms reads %s", (ms, text) => {
    expect(historyRow(session(), stats(), UTC, ms).restless).toBe(text);
  });

  it("a running session: Live, no duration, no grade, dashes for the figures", () => {
    const row = historyRow(session({ ended_at: null, duration_seconds: null }), undefined, UTC);
    expect([row.live, row.duration, row.grade, row.barks, row.quiet, row.rate]).toEqual([true, "--", null, "—", "—", "—"]);
  });

  it("a session not heard for more than half its length: no grade and no figures, with the reason", () => {
    const row = historyRow(
      session({ monitored: 0, unheard_seconds: 3000, unheard_reason: "the microphone stopped (unplugged, switched off or taken by another app)" }),
      stats(),
      UTC,
    );
    expect([row.grade, row.barks, row.quiet, row.rate, row.duration]).toEqual([null, "—", "—", "—", "1h 5m"]);
    expect(row.notMonitored).toBe("Not monitored — the microphone stopped (unplugged, switched off or taken by another app)");
    // A row from before the column was monitored.
    expect(historyRow(session({ monitored: undefined }), stats(), UTC).grade).toBe("A+");
  });

  it("a titled session shows the title, then date and time", () => {
    const row = historyRow(session({ title: "Gym run" }), stats(), UTC);
    expect([row.firstLine, row.secondLine]).toEqual(["Gym run", "Tue, Dec 15, 2026 · 9:05 AM"]);
  });

  it("an empty title counts as none", () => {
    expect(historyRow(session({ title: "" }), undefined, UTC).firstLine).toBe("Tue, Dec 15, 2026");
  });

  it.each([
    [3900, "1h 5m"],
    [330, "5m"],
    [59, "0m"],
    [0, "--"],
    [null, "--"],
  ])("a duration of %s s reads %s", (seconds, text) => {
    expect(historyRow(session({ duration_seconds: seconds }), undefined, UTC).duration).toBe(text);
  });

  it("a hidden session is marked hidden and, without statistics, has no figures", () => {
    const row = historyRow(session({ hidden: 1 }), undefined, UTC);
    expect([row.hidden, row.grade, row.barks]).toEqual([true, null, "—"]);
  });

  it("the Barks column counts every vocalization, not only barks", () => {
    expect(historyRow(session(), stats({ total_vocalizations: 5, bark_count: 1 }), UTC).barks).toBe("5");
  });

  it("a silent session shows 0, not a dash", () => {
    const row = historyRow(session(), stats({ total_vocalizations: 0, vocalizations_per_minute: 0, quiet_ratio: 1, time_to_first_seconds: null }), UTC);
    expect([row.barks, row.rate, row.quiet, row.grade]).toEqual(["0", "0.0", "100%", "A"]);
  });
});

describe("job progress cards", () => {
  const step = (status: JobStep["status"], extra: Partial<JobStep> = {}): JobStep => ({
    id: `s${Math.random()}`,
    label: "Cutting clips",
    status,
    ...extra,
  });
  const job = (steps: JobStep[], done = false): JobRecord => ({ fileName: "walk.mp4", steps, detectionCount: 0, done });

  it.each([
    ["nothing running yet", [step("pending"), step("pending")], "0/2", "Starting...", 0],
    ["a step running without progress", [step("done"), step("running"), step("pending")], "1/3", "Cutting clips", 33],
    ["a step with progress", [step("done"), step("done"), step("running", { progress: { current: 4, total: 9 } })], "2/3", "Cutting clips (4/9)", 67],
    ["no steps at all", [], "0/0", "Starting...", 0],
  ])("%s", (_name, steps, counter, line, percent) => {
    expect(progressCard("j1", job(steps))).toEqual({ id: "j1", title: "Processing: walk.mp4", counter, step: line, percent });
  });

  it("lists only unfinished jobs, in start order, and counts the finished", () => {
    const jobs: Array<[string, JobRecord]> = [
      ["a", job([], false)],
      ["b", job([], true)],
      ["c", job([], false)],
    ];
    expect(runningJobs(jobs).map(([id]) => id)).toEqual(["a", "c"]);
    expect(finishedJobCount(jobs)).toBe(1);
  });
});
