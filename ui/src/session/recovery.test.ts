import { describe, expect, it, vi } from "vitest";
import {
  bestKnownDurationSeconds,
  planRecovery,
  recoverInterruptedSessions,
  RECOVERED_NOTICE,
  type InterruptedSession,
  type RecordingFacts,
  type RecoveryDeps,
} from "./recovery";

const row = (change: Partial<InterruptedSession> = {}): InterruptedSession => ({
  id: 7,
  ended_at: null,
  duration_seconds: null,
  event_count: 0,
  last_event_ms: null,
  ...change,
});
const none: RecordingFacts = { kind: "none" };
const unreadable: RecordingFacts = { kind: "unreadable" };
const readable = (durationSec: number): RecordingFacts => ({ kind: "readable", path: "/d/clips/7/full_recording.webm", durationSec });

describe("planRecovery", () => {
  it.each([
    // The best end is the latest of heartbeat, last event and recording, rounded up.
    ["heartbeat only", row({ duration_seconds: 20 }), none, 20, null],
    ["an event after the last heartbeat", row({ duration_seconds: 20, event_count: 3, last_event_ms: 23_400 }), none, 24, null],
    ["a recording longer than both", row({ duration_seconds: 20, event_count: 3, last_event_ms: 18_000 }), readable(24.2), 25, readable(0)],
    ["a heartbeat later than the cut recording", row({ duration_seconds: 30, event_count: 1, last_event_ms: 2_000 }), readable(22), 30, readable(0)],
    // The recording began 3.5 s into the session: its end lies that much later.
    ["a recording that began late", row({ duration_seconds: 20, event_count: 1, last_event_ms: 2_000, recording_start_ms: 3_500 }), readable(18), 22, readable(0)],
    // Without events the recording stays as the finish would leave it: no reel.
    ["a recording without events", row({ duration_seconds: 10 }), readable(12), 12, null],
    // An unreadable recording is kept and makes no reel; the row is still finished.
    ["an unreadable recording", row({ event_count: 2, last_event_ms: 5_000 }), unreadable, 5, null],
    ["an empty recording", row({ duration_seconds: 0, event_count: 1, last_event_ms: 900 }), readable(0), 1, null],
    // A bare row shows no session ever ran in it: left alone.
    ["a bare row", row(), none, null, null],
  ])("unfinished, %s", (_name, session, recording, finishSeconds, reel) => {
    expect(planRecovery(session, recording)).toEqual({
      finishSeconds,
      reelFrom: reel && recording.kind === "readable" ? recording.path : null,
    });
  });

  it.each([
    ["events and a recording: the reel job never ran", row({ ended_at: "2026-01-01 10:00:00", event_count: 2 }), readable(40), true],
    ["events, recording gone", row({ ended_at: "2026-01-01 10:00:00", event_count: 2 }), none, false],
    ["events, unreadable recording", row({ ended_at: "2026-01-01 10:00:00", event_count: 2 }), unreadable, false],
  ])("finished, %s: the row keeps its end", (_name, session, recording, reel) => {
    expect(planRecovery(session, recording)).toEqual({
      finishSeconds: null,
      reelFrom: reel && recording.kind === "readable" ? recording.path : null,
    });
  });

  it("never answers a negative or non-finite length", () => {
    expect(bestKnownDurationSeconds({ duration_seconds: -5, last_event_ms: null }, readable(Number.NaN))).toBe(0);
  });
});

/** Recovery over stand-ins: `rows` as listed, `recordings` by session id (an Error: unreadable). */
function harness(
  rows: InterruptedSession[],
  recordings: Record<number, number | Error> = {},
  { openEpisodes = {}, events = {} }: { openEpisodes?: Record<number, number[]>; events?: Record<number, { session_offset_ms: number; event_type: string }[]> } = {},
) {
  const log: string[] = [];
  const deps: RecoveryDeps = {
    listInterruptedSessions: async () => rows,
    probeRecording: async (id) => {
      const recording = recordings[id];
      if (recording instanceof Error) throw recording;
      return recording === undefined ? null : { path: `/d/clips/${id}/full_recording.webm`, durationSec: recording };
    },
    finishSession: async (id, seconds) => {
      log.push(`finish ${id} ${seconds}`);
      return true;
    },
    computeSessionStats: async (id) => void log.push(`stats ${id}`),
    startReel: (jobId, id, path, timing) => log.push(`reel ${jobId} ${id} ${path} start@${timing.recordingStartMs}`),
    isLive: () => false,
    notify: (text) => log.push(`notice ${text}`),
    episodes: {
      listOpenEpisodes: async (id) => (openEpisodes[id] ?? []).map((start_ms, i) => ({ id: id * 100 + i, start_ms })),
      getSessionEvents: async (id) => events[id] ?? [],
      endEpisode: async (id, facts) =>
        void log.push(`end episode ${id} at ${facts.endMs}: ${facts.vocalizationCount} ${facts.types.join(",")}${facts.cutBySessionEnd ? " cut" : ""}`),
    },
  };
  return { deps, log };
}

describe("recoverInterruptedSessions", () => {
  it("finishes each interrupted session oldest first, makes its reel, and tells the owner once", async () => {
    const { deps, log } = harness(
      [
        row({ id: 9, duration_seconds: 15, event_count: 2, last_event_ms: 12_000 }),
        row({ id: 4, duration_seconds: 60 }),
        row({ id: 3, ended_at: "2026-01-01 10:00:00", event_count: 1, recording_start_ms: 2_400 }),
      ],
      { 9: 17.3, 3: 80 },
    );
    expect(await recoverInterruptedSessions(deps)).toEqual([3, 4, 9]);
    expect(log).toEqual([
      // Its clips are cut from where the session stored that its recording began; without that, from the start.
      "reel recovered-3 3 /d/clips/3/full_recording.webm start@2400",
      "finish 4 60",
      "stats 4",
      "finish 9 18",
      "stats 9",
      "reel recovered-9 9 /d/clips/9/full_recording.webm start@0",
      `notice ${RECOVERED_NOTICE}`,
    ]);
  });

  it("leaves the live session, bare rows and rows ended meanwhile alone, and says nothing when nothing was recovered", async () => {
    const { deps, log } = harness([row({ id: 5, duration_seconds: 5, event_count: 1, last_event_ms: 1000 }), row({ id: 6 }), row({ id: 8, event_count: 1, last_event_ms: 3000 })], {
      5: 6,
      8: 4,
    });
    deps.isLive = (id) => id === 5;
    // Row 8 was ended by its own page's late end before recovery came to it: its reel is that page's business.
    deps.finishSession = async (id) => {
      log.push(`finish ${id}`);
      return false;
    };
    expect(await recoverInterruptedSessions(deps)).toEqual([]);
    expect(log).toEqual(["finish 8"]);
  });

  it("closes the episode a dead process left going on at the session's recovered end, with every detection from its start", async () => {
    const ev = (session_offset_ms: number, event_type: string) => ({ session_offset_ms, event_type });
    const { deps, log } = harness([row({ id: 4, duration_seconds: 60, event_count: 5, last_event_ms: 58_000 })], {}, {
      openEpisodes: { 4: [40_000] },
      events: { 4: [ev(2_000, "bark"), ev(58_000, "bark"), ev(40_000, "howl"), ev(45_000, "bark"), ev(50_000, "yip")] },
    });
    expect(await recoverInterruptedSessions(deps)).toEqual([4]);
    expect(log).toEqual(["finish 4 60", "stats 4", "end episode 400 at 60000: 4 howl,bark,yip cut", `notice ${RECOVERED_NOTICE}`]);
  });

  it("a session whose episodes cannot be closed is still recovered, and the failure logged", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { deps, log } = harness([row({ id: 4, duration_seconds: 60 })]);
    deps.episodes.listOpenEpisodes = () => Promise.reject("no such table: distress_episodes");
    expect(await recoverInterruptedSessions(deps)).toEqual([4]);
    expect(log).toEqual(["finish 4 60", "stats 4", `notice ${RECOVERED_NOTICE}`]);
    expect(console.error).toHaveBeenCalledWith("Failed to close the episodes of session 4:", "no such table: distress_episodes");
  });

  it("a session that fails is logged and the others are still recovered; an unreadable recording is no failure", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { deps, log } = harness(
      [row({ id: 1, duration_seconds: 10 }), row({ id: 2, duration_seconds: 10, event_count: 1, last_event_ms: 4000 })],
      { 2: new Error("The recording cannot be read: EBML header parsing failed") },
    );
    const finish = deps.finishSession;
    deps.finishSession = async (id, seconds) => {
      if (id === 1) throw new Error("database is locked");
      return finish(id, seconds);
    };
    expect(await recoverInterruptedSessions(deps)).toEqual([2]);
    expect(log).toEqual(["finish 2 10", "stats 2", `notice ${RECOVERED_NOTICE}`]);
    expect(console.error).toHaveBeenCalledWith("Failed to recover session 1:", expect.any(Error));
  });
});
