import { afterEach, describe, expect, it, vi } from "vitest";
import { Store } from "@/lib/store";
import type { VocalizationResult } from "@/detection/vocalization";
import { SessionSounds } from "./session-sounds";

const result = (sound: VocalizationResult["sound"], detected = false): VocalizationResult => ({
  detected,
  eventType: "bark",
  confidence: detected ? 0.9 : 0,
  className: detected ? "bark" : "silence",
  classScores: { bark: 0, howl: 0, whimper: 0, yip: 0, growl: 0 },
  sound,
});

function setup(phase: "idle" | "running" = "running", counted?: (sessionId: number, kind: string, offsetMs: number) => void) {
  const store = new Store<{ lastHeard: VocalizationResult | null }>({ lastHeard: null });
  const listener = { getState: store.get, subscribe: store.subscribe, set: store.set };
  const controller = { getState: () => ({ phase, sessionId: phase === "running" ? 4 : null, startTime: 1_000 }) } as never;
  const order: string[] = [];
  const insert = vi.fn(async (_id: number, s: { offsetMs: number; kind: string }) => void order.push(`stored ${s.kind}`));
  const publishEvent = vi.fn((e: object) => void order.push(`published ${(e as { type: string }).type}`));
  const clock = { now: 66_000 };
  const sounds = new SessionSounds(listener, controller, { insert, publishEvent, now: () => clock.now, counted });
  sounds.attach();
  return { listener, sounds, insert, publishEvent, order, clock };
}

afterEach(() => vi.restoreAllMocks());

describe("the running session's door and destruction sounds", () => {
  it("are stored and put on the phone's log at the session's offset, after the chunk's own detection", async () => {
    const { listener, sounds, insert, publishEvent, order } = setup();
    listener.set({ lastHeard: result({ kind: "knock", confidence: 0.984 }, true) });
    // The detection of the same chunk is handled in the same task; the sound not yet.
    order.push("vocalization");
    await sounds.settled();
    expect(order).toEqual(["vocalization", "published knock", "stored knock"]);
    expect(insert).toHaveBeenCalledWith(4, { offsetMs: 65_000, kind: "knock", confidence: 0.984 });
    expect(publishEvent).toHaveBeenCalledWith({ type: "knock", label: "Knocking", time: "1:05", confidence: 98 });
  });

  it.each([
    ["a chunk without a sound", "running" as const, result(null)],
    ["a sound while no session runs", "idle" as const, result({ kind: "door", confidence: 0.5 })],
  ])("ignore %s", async (_, phase, heard) => {
    const { listener, sounds, insert, publishEvent } = setup(phase);
    listener.set({ lastHeard: heard });
    await sounds.settled();
    expect(insert).not.toHaveBeenCalled();
    expect(publishEvent).not.toHaveBeenCalled();
  });

  it("store one sound once, however often the listener's state changes around it", async () => {
    const { listener, sounds, insert } = setup();
    const heard = result({ kind: "scratch", confidence: 0.4 });
    listener.set({ lastHeard: heard });
    listener.set({ lastHeard: heard });
    await sounds.settled();
    expect(insert).toHaveBeenCalledTimes(1);
  });

  it("keep one knock heard in two overlapping chunks, and the next knock after a pause", async () => {
    const { listener, sounds, insert, clock } = setup();
    for (const [at, kind] of [[66_000, "knock"], [67_000, "knock"], [67_500, "scratch"], [70_000, "knock"]] as const) {
      clock.now = at;
      listener.set({ lastHeard: result({ kind, confidence: 0.9 }) });
    }
    await sounds.settled();
    expect(insert.mock.calls.map(([, s]) => [s.offsetMs, s.kind])).toEqual([
      [65_000, "knock"],
      [66_500, "scratch"],
      [69_000, "knock"],
    ]);
  });

  it("log a failed store with the session and kind", async () => {
    const { listener, sounds, insert } = setup();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    insert.mockRejectedValueOnce(new Error("database is locked"));
    listener.set({ lastHeard: result({ kind: "destruction", confidence: 0.7 }) });
    await sounds.settled();
    expect(log).toHaveBeenCalledWith("Failed to store a destruction sound of session 4:", expect.any(Error));
  });

  it("are told to the episode rule once each, a task after the chunk's detection, and a failing count stores them still", async () => {
    const counted = vi.fn((_id: number, kind: string) => {
      order.push(`counted ${kind}`);
      if (kind === "door") throw new Error("rule not ready");
    });
    const { listener, sounds, insert, order } = setup("running", counted);
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    listener.set({ lastHeard: result({ kind: "knock", confidence: 0.9 }) });
    order.push("vocalization");
    listener.set({ lastHeard: result({ kind: "knock", confidence: 0.9 }) });
    await sounds.settled();
    listener.set({ lastHeard: result({ kind: "door", confidence: 0.6 }) });
    await sounds.settled();
    expect(counted.mock.calls).toEqual([[4, "knock", 65_000], [4, "door", 65_000]]);
    expect(order.slice(0, 2)).toEqual(["vocalization", "counted knock"]);
    expect(insert).toHaveBeenCalledTimes(2);
    expect(log).toHaveBeenCalledWith("Failed to count a door sound of session 4 toward an episode:", expect.any(Error));
  });
});
