// @vitest-environment jsdom
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Session, SessionWithStats } from "@/data";

const data = vi.hoisted(() => ({
  listSessions: vi.fn(),
  listFinishedSessionsWithStats: vi.fn(),
  restlessMsBySession: vi.fn(),
  setSessionHidden: vi.fn(),
  deleteSession: vi.fn(),
}));
const clips = vi.hoisted(() => ({ deleteSessionClips: vi.fn() }));
vi.mock("@/data", () => data);
vi.mock("@/platform/clips", () => clips);

const { useHistoryData } = await import("./use-history");

const session = (id: number, hidden = 0): Session => ({
  id,
  started_at: "2026-12-15 09:00:00",
  ended_at: "2026-12-15 09:30:00",
  notes: null,
  duration_seconds: 1800,
  hidden,
  title: null,
});
const stats = (sessionId: number) => ({ id: 100 + sessionId, session_id: sessionId }) as SessionWithStats;

let errors: unknown[][];
beforeEach(() => {
  vi.resetAllMocks();
  errors = [];
  vi.spyOn(console, "error").mockImplementation((...args) => void errors.push(args));
  data.listSessions.mockResolvedValue([session(2), session(1)]);
  data.listFinishedSessionsWithStats.mockResolvedValue([stats(1), stats(2)]);
  data.restlessMsBySession.mockResolvedValue(new Map([[2, 360_000]]));
});
afterEach(cleanup);

async function loaded(reloadKey = 0) {
  const hook = renderHook(({ key }) => useHistoryData(key), { initialProps: { key: reloadKey } });
  await waitFor(() => expect(hook.result.current.loaded).toBe(true));
  return hook;
}

describe("history loading", () => {
  it("reads the sessions, then their statistics keyed by session id", async () => {
    const { result } = await loaded();
    expect(result.current.sessions.map((s) => s.id)).toEqual([2, 1]);
    expect(result.current.stats.get(2)?.id).toBe(102);
    expect(result.current.restless.get(2)).toBe(360_000);
  });

  it("keeps the sessions and their statistics when the restless times cannot be read", async () => {
    data.restlessMsBySession.mockRejectedValueOnce("no such table: session_motion");
    const { result } = await loaded();
    expect(result.current.sessions.map((s) => s.id)).toEqual([2, 1]);
    expect(result.current.restless.size).toBe(0);
    expect(errors).toEqual([["Failed to load restless times:", "no such table: session_motion"]]);
  });

  it("a failed first load ends the loading and logs; a failed reload keeps what was shown", async () => {
    data.listSessions.mockRejectedValueOnce("database is locked");
    const hook = await loaded();
    expect(hook.result.current.sessions).toEqual([]);
    expect(errors).toEqual([["Failed to load sessions:", "database is locked"]]);

    hook.rerender({ key: 1 });
    await waitFor(() => expect(hook.result.current.sessions).toHaveLength(2));
    data.listFinishedSessionsWithStats.mockRejectedValueOnce("no such table");
    hook.rerender({ key: 2 });
    await waitFor(() => expect(errors).toHaveLength(2));
    expect(errors[1]).toEqual(["Failed to load sessions:", "no such table"]);
    expect(hook.result.current.sessions.map((s) => s.id)).toEqual([2, 1]);
    expect(hook.result.current.stats.size).toBe(2);
  });

  it("drops a load that a newer one overtook", async () => {
    const hook = await loaded();
    let releaseOld!: (rows: Session[]) => void;
    data.listSessions.mockReturnValueOnce(new Promise((r) => (releaseOld = r)));
    hook.rerender({ key: 1 });
    data.listSessions.mockResolvedValueOnce([session(3), session(2), session(1)]);
    hook.rerender({ key: 2 });
    await waitFor(() => expect(hook.result.current.sessions).toHaveLength(3));
    await act(async () => releaseOld([session(9)]));
    expect(hook.result.current.sessions.map((s) => s.id)).toEqual([3, 2, 1]);
  });
});

describe("hiding and deleting", () => {
  it("stores the opposite visibility and updates only that row, keeping the statistics", async () => {
    const { result } = await loaded();
    await act(() => result.current.toggleHidden(result.current.sessions[0]));
    expect(data.setSessionHidden).toHaveBeenCalledWith(2, true);
    expect(result.current.sessions.map((s) => s.hidden)).toEqual([1, 0]);
    expect(result.current.stats.has(2)).toBe(true);
    await act(() => result.current.toggleHidden(result.current.sessions[0]));
    expect(data.setSessionHidden).toHaveBeenLastCalledWith(2, false);
    expect(data.listSessions).toHaveBeenCalledTimes(1);
  });

  it("a failed toggle logs and leaves the row", async () => {
    data.setSessionHidden.mockRejectedValue("disk full");
    const { result } = await loaded();
    await act(() => result.current.toggleHidden(result.current.sessions[1]));
    expect(result.current.sessions[1].hidden).toBe(0);
    expect(errors).toEqual([["Failed to toggle session visibility:", "disk full"]]);
  });

  it.each([
    ["both steps work", null, null, [1], true],
    ["the rows cannot be deleted: the row stays, the clips are kept", "database is locked", null, [2, 1], false],
    ["the clips cannot be deleted: the row is gone anyway", null, "Permission denied", [1], true],
  ])("%s", async (_name, rowsFailure, clipsFailure, remaining, clipsCalled) => {
    if (rowsFailure) data.deleteSession.mockRejectedValue(rowsFailure);
    if (clipsFailure) clips.deleteSessionClips.mockRejectedValue(clipsFailure);
    const { result } = await loaded();
    await act(() => result.current.remove(2));
    expect(data.deleteSession).toHaveBeenCalledWith(2);
    expect(result.current.sessions.map((s) => s.id)).toEqual(remaining);
    expect(clips.deleteSessionClips.mock.calls).toEqual(clipsCalled ? [[2]] : []);
    const failure = rowsFailure ?? clipsFailure;
    expect(errors).toEqual(failure ? [["Failed to delete session:", failure]] : []);
  });
});
