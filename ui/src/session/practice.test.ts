// The planned absence on a stand-in session controller: the plan and context
// stored as the session starts, the countdown, and one come-back cue.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EMPTY_CONTEXT, type SessionContext } from "@/data";
import { Store } from "@/lib/store";
import type { AlertPayload } from "@/platform/alerts";
import { PracticeSession, type PracticeController, type PracticeFigures } from "./practice";

type Phase = "idle" | "running" | "finishing";

function setUp({ suggestion = 40, episodes = 0, lastContext = EMPTY_CONTEXT } = {}) {
  const store = new Store<{ phase: Phase; sessionId: number | null; startTime: number }>({ phase: "idle", sessionId: null, startTime: 0 });
  const controller = { getState: store.get, subscribe: store.subscribe } as unknown as PracticeController;
  const alerts: AlertPayload[] = [];
  const phone: Array<PracticeFigures | null> = [];
  const plans: Array<[number, number | null]> = [];
  const contexts: Array<[number, SessionContext]> = [];
  const practice = new PracticeSession(controller, {
    call: (async (_name: "send_alert", args: { alert: AlertPayload }) => {
      alerts.push(args.alert);
      return { queued: 1, title: "", body: "" };
    }) as never,
    rows: {
      setSessionPlan: async (id, seconds) => void plans.push([id, seconds]),
      setSessionContext: async (id, context) => void contexts.push([id, context]),
    },
    phone: { publishPractice: (f) => phone.push(f) },
    suggestion: async () => ({ seconds: suggestion, reason: "step up" }),
    lastContext: async () => lastContext,
    episodesSoFar: async () => episodes,
    dogName: async () => "Rex",
    now: () => Date.now(),
  });
  practice.attach();
  return {
    practice,
    alerts,
    phone,
    plans,
    contexts,
    start: (sessionId: number) => store.set({ phase: "running", sessionId, startTime: Date.now() }),
    finish: () => store.set({ ...store.get(), phase: "idle", sessionId: null }),
  };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the planned absence", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.UTC(2026, 11, 19, 20, 0, 0));
  });
  afterEach(() => vi.useRealTimers());

  it("counts down, then cues once on the screen, the phone and the alert channels", async () => {
    const t = setUp({ episodes: 2 });
    await settle();
    expect(t.practice.getState().plannedSeconds).toBe(40);
    t.start(7);
    await settle();
    expect(t.plans).toEqual([[7, 40]]);
    expect(t.practice.getState().running).toEqual({ sessionId: 7, plannedSeconds: 40, remainingSeconds: 40, due: false });
    await vi.advanceTimersByTimeAsync(12_000);
    expect(t.practice.getState().running?.remainingSeconds).toBe(28);
    expect(t.phone.at(-1)).toEqual({ sessionId: 7, dog: "Rex", remainingSeconds: 28, due: false });
    expect(t.alerts).toEqual([]);
    await vi.advanceTimersByTimeAsync(28_000);
    expect(t.practice.getState().running).toMatchObject({ remainingSeconds: 0, due: true });
    expect(t.phone.at(-1)).toEqual({ sessionId: 7, dog: "Rex", remainingSeconds: 0, due: true });
    // The session runs on past its plan; the cue is not repeated.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.alerts).toEqual([
      expect.objectContaining({ event: "come_back", dog: "Rex", sessionId: 7, plannedSeconds: 40, episodes: 2, offsetMs: 40_000, vocalizations: [] }),
    ]);
    t.finish();
    await settle();
    expect(t.practice.getState().running).toBeNull();
    expect(t.phone.at(-1)).toBeNull();
  });

  it("a session finished before its plan is over sends no cue; the next one starts from a new suggestion", async () => {
    const t = setUp();
    await settle();
    t.practice.setPlan(120);
    t.start(3);
    await vi.advanceTimersByTimeAsync(60_000);
    t.finish();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.alerts).toEqual([]);
    expect(t.practice.getState()).toMatchObject({ plannedSeconds: 40, edited: false, running: null });
  });

  it("no plan: stored as none, no countdown, no cue", async () => {
    const t = setUp();
    await settle();
    t.practice.setPlan(null);
    t.start(4);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(t.plans).toEqual([[4, null]]);
    expect(t.practice.getState().running).toBeNull();
    expect(t.phone).toEqual([]);
    expect(t.alerts).toEqual([]);
  });

  it("the context is the last session's until the owner changes it, and goes with the session", async () => {
    const last: SessionContext = { whoLeft: "Sam", exercise: "walk", meal: true, medication: "", note: "" };
    const t = setUp({ lastContext: last });
    await settle();
    expect(t.practice.getState().context).toEqual(last);
    const changed = { ...last, exercise: "play" as const, note: "new neighbour" };
    t.practice.setContext(changed);
    await t.practice.refresh();
    expect(t.practice.getState().context).toEqual(changed);
    t.start(9);
    expect(t.contexts).toEqual([[9, changed]]);
  });
});
