import { describe, expect, it } from "vitest";
import { combineSessionAndStats } from "../data";
import type { Session, SessionStats, SessionWithStats } from "../data";
import { sessionInsight } from "./insights";

// A finished session and its statistics row. Stats ids are far from session
// ids so that a match on the wrong id cannot succeed by accident.
function finished(sessionId: number, rate: number, quietRatio: number, total = 5): SessionWithStats {
  const session: Session = {
    id: sessionId,
    started_at: `2024-05-0${sessionId} 10:00:00`,
    ended_at: `2024-05-0${sessionId} 11:00:00`,
    notes: null,
    duration_seconds: 3600,
    hidden: 0,
    title: null,
  };
  const stats: SessionStats = {
    id: 100 + sessionId,
    session_id: sessionId,
    total_vocalizations: total,
    vocalizations_per_minute: rate,
    time_to_first_seconds: total ? 30 : null,
    longest_quiet_streak_seconds: 600,
    quiet_ratio: quietRatio,
    bark_count: total,
    howl_count: 0,
    whimper_count: 0,
  };
  return combineSessionAndStats(session, stats);
}

describe("sessionInsight", () => {
  it.each([
    // name, list, index of this session in it, expected id, expected body
    ["first session, quiet 0.9", [finished(1, 0.5, 0.9)], 0, "session-calm", "Rex was quiet for 90% of the session. The settling skill is building."],
    ["first session, quiet 0.85", [finished(1, 0.5, 0.85)], 0, null, null],
    ["silent, after a silent one", [finished(1, 0, 1, 0), finished(2, 0, 1, 0)], 1, "session-perfect", "Rex didn't make a sound. This is exactly what settling looks like."],
    ["rate 2.0 then 1.3", [finished(1, 2, 0.5), finished(2, 1.3, 0.5)], 1, "session-improved", "Rex vocalized 35% less per minute compared to the previous report card. Keep it up!"],
    ["rate 2.0 then 3.1", [finished(1, 2, 0.5), finished(2, 3.1, 0.95)], 1, "session-rougher", "Rex had a harder time today. That's normal — progress isn't linear. Try a shorter session tomorrow and end on a positive note."],
    ["rate 0 then any vocalization", [finished(1, 0, 1, 0), finished(2, 0.1, 0.99)], 1, "session-rougher", null],
    ["rate exactly 0.7 of the previous", [finished(1, 2, 0.5), finished(2, 1.4, 0.5)], 1, null, null],
    ["neither better nor worse, but calm", [finished(1, 2, 0.5), finished(2, 1.5, 0.9)], 1, "session-calm", null],
    ["compared with the entry just before", [finished(1, 10, 0.5), finished(2, 2, 0.5), finished(3, 1.9, 0.5)], 2, null, null],
  ] satisfies [string, SessionWithStats[], number, string | null, string | null][])("%s", (_name, list, index, id, body) => {
    const insight = sessionInsight(list[index], list, "Rex");
    expect(insight?.id ?? null).toBe(id);
    if (body) expect(insight?.body).toBe(body);
  });

  it("finds the session by its statistics row's id", () => {
    const list = [finished(1, 0.5, 0.9), finished(2, 0.5, 0.9)];
    expect(list[1].id).toBe(102);
    expect(list[1].session_id).toBe(2);
    expect(sessionInsight({ id: 102 }, list, "Rex")?.id).toBe("session-calm");
    // A record carrying the session's id instead names another row or none.
    expect(sessionInsight({ id: 2 }, list, "Rex")).toBeNull();
  });

  it("gives a hidden or unfinished session, missing from the list, no insight", () => {
    const hidden = finished(3, 0, 1, 0);
    expect(sessionInsight(hidden, [finished(1, 0.5, 0.9), finished(2, 0.5, 0.9)], "Rex")).toBeNull();
  });

  it("carries type, icon and priority with each record", () => {
    const perfect = sessionInsight(finished(1, 0, 1, 0), [finished(1, 0, 1, 0)], "Rex");
    expect(perfect).toMatchObject({ type: "milestone", icon: "🤫", title: "Perfect silence!", priority: 10 });
    const list = [finished(1, 2, 0.5), finished(2, 1, 0.5)];
    expect(sessionInsight(list[1], list, "Rex")).toMatchObject({ type: "trend", icon: "📉", priority: 8 });
  });
});
