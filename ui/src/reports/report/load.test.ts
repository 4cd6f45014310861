import { afterEach, describe, expect, it, vi } from "vitest";
import type { Session, SessionStats, SessionWithStats, VocalizationEvent } from "@/data";
import { buildCardRecord, reelPosterPath } from "./card-record";
import { loadReport, type ReportSources } from "./load";
import { titleToStore } from "./ReportHeader";

const session = (id: number, started: string, over: Partial<Session> = {}): Session => ({
  id,
  started_at: started,
  ended_at: started,
  notes: null,
  duration_seconds: 600,
  hidden: 0,
  title: null,
  ...over,
});

const stats = (statsId: number, sessionId: number, rate: number, over: Partial<SessionStats> = {}): SessionStats => ({
  id: statsId,
  session_id: sessionId,
  total_vocalizations: Math.round(rate * 10),
  vocalizations_per_minute: rate,
  time_to_first_seconds: 30,
  longest_quiet_streak_seconds: 100,
  quiet_ratio: 0.5,
  bark_count: 1,
  howl_count: 0,
  whimper_count: 0,
  ...over,
});

const combined = (s: Session, st: SessionStats): SessionWithStats => ({ ...s, ...st });

// Stats ids deliberately differ from session ids: the insight matches by stats id,
// the milestones and the baseline leave this session out by session id.
const rows = [
  combined(session(1, "2024-03-01 09:00:00"), stats(11, 1, 2.0)),
  combined(session(2, "2024-03-02 09:00:00"), stats(12, 2, 1.3)),
  combined(session(3, "2024-03-03 09:00:00"), stats(13, 3, 0.5)),
];

function sources(over: Partial<ReportSources> = {}): ReportSources {
  return {
    getSessionWithStats: async (id) => {
      const row = rows.find((r) => r.session_id === id);
      if (!row) return { stats: null };
      const { session_id, ...rest } = row;
      return { session: session(session_id, rest.started_at), stats: stats(row.id, session_id, row.vocalizations_per_minute) };
    },
    getSessionEvents: async () => [] as VocalizationEvent[],
    getSessionEpisodes: async () => [],
    getSessionActivity: async () => ({ motion: null, periods: [], sounds: [] }),
    listFinishedSessionsWithStats: async () => rows,
    ...over,
  };
}

afterEach(() => vi.restoreAllMocks());

describe("loadReport", () => {
  it("compares a middle session with the newest other one and gives the insight against the one before", async () => {
    const data = await loadReport(2, "Rex", sources());
    expect(data.session?.id).toBe(2);
    expect(data.baseline?.session_id).toBe(3);
    // 1.3 against 2.0 the session before: 35 % less.
    expect(data.insight?.id).toBe("session-improved");
    expect(data.insight?.body).toContain("Rex vocalized 35% less");
    // Two others, both counted: this session itself is not among them.
    expect(data.milestones.map((m) => m.id)).not.toContain("first-session");
  });

  it("compares the newest session with the one before it", async () => {
    expect((await loadReport(3, "Rex", sources())).baseline?.session_id).toBe(2);
  });

  it("has no insight, milestones or baseline when the other sessions cannot be read, but still the report", async () => {
    const data = await loadReport(2, "Rex", sources({ listFinishedSessionsWithStats: () => Promise.reject("database is locked") }));
    expect(data.session?.id).toBe(2);
    expect(data.stats?.id).toBe(12);
    expect([data.insight, data.milestones, data.baseline]).toEqual([null, [], null]);
  });

  it("does not read other sessions for a session without statistics", async () => {
    const list = vi.fn(async () => rows);
    const data = await loadReport(
      7,
      "Rex",
      sources({ getSessionWithStats: async () => ({ session: session(7, "2024-03-09 09:00:00", { ended_at: null }), stats: null }), listFinishedSessionsWithStats: list }),
    );
    expect(data.session?.id).toBe(7);
    expect(list).not.toHaveBeenCalled();
  });

  it.each([
    { name: "the session read fails", over: { getSessionWithStats: () => Promise.reject("no such table: sessions") } },
    { name: "the events read fails", over: { getSessionEvents: () => Promise.reject("disk I/O error") } },
  ])("ends in not found and logs when $name", async ({ over }) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const data = await loadReport(2, "Rex", sources(over as Partial<ReportSources>));
    expect(data.session).toBeUndefined();
    expect(log).toHaveBeenCalledWith("Failed to load session:", expect.anything());
  });

  it("leaves the episodes out, logged, when they cannot be read, and keeps the report", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const data = await loadReport(2, "Rex", sources({ getSessionEpisodes: () => Promise.reject("no such table: distress_episodes") }));
    expect(data.session?.id).toBe(2);
    expect(data.episodes).toBeNull();
    expect(log).toHaveBeenCalledWith("Failed to load episodes:", "no such table: distress_episodes");
  });

  it("leaves the activity out, logged, when it cannot be read, and keeps the report", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const data = await loadReport(2, "Rex", sources({ getSessionActivity: () => Promise.reject("no such table: session_motion") }));
    expect(data.session?.id).toBe(2);
    expect(data.activity).toBeNull();
    expect(data.stats).not.toBeNull();
    expect(log).toHaveBeenCalledWith("Failed to load activity:", "no such table: session_motion");
  });

  it("finds nothing for an unknown id without logging a failure", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expect((await loadReport(99, "Rex", sources())).session).toBeUndefined();
    expect(log).not.toHaveBeenCalled();
  });
});

describe("title edits", () => {
  it.each([
    { edited: "", shown: "Rex's Report Card", stored: null },
    { edited: "   ", shown: "Rex's Report Card", stored: null },
    { edited: " Rex's Report Card ", shown: "Rex's Report Card", stored: null },
    { edited: "  Morning run ", shown: "Rex's Report Card", stored: "Morning run" },
  ])("$edited → $stored", ({ edited, shown, stored }) => expect(titleToStore(edited, shown)).toBe(stored));
});

describe("card record and file names", () => {
  it("carries the figures and events, with 0 for an unknown duration", () => {
    const record = buildCardRecord(
      "Rex",
      "B",
      { started_at: "2024-03-04 12:00:00", duration_seconds: null },
      stats(1, 1, 0.5, { time_to_first_seconds: null }),
      [{ session_offset_ms: 1500, event_type: "howl" }],
      "en-US",
    );
    expect(record).toMatchObject({
      petName: "Rex",
      grade: "B",
      duration: "--",
      durationSeconds: 0,
      timeToFirstSeconds: null,
      events: [{ offsetMs: 1500, type: "howl" }],
    });
    expect(record.date).toMatch(/^\w+day, March [345]$/);
  });

  it.each([
    { path: "/d/clips/4/reel.mp4", poster: "/d/clips/4/reel_thumb.jpg" },
    { path: "/d/clips.mp4/4/reel.mp4", poster: "/d/clips.mp4/4/reel_thumb.jpg" },
    { path: "/d/clips/4/reel.mov", poster: null },
  ])("poster of $path", ({ path, poster }) => expect(reelPosterPath(path)).toBe(poster));
});
