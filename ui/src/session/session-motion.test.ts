import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FrameSource } from "@/capture/frame-source";
import type { MotionSeconds } from "@/motion/motion-meter";
import { Store } from "@/lib/store";
import { decodeMotion } from "@/motion/motion-series";
import { MOTION_SAVE_MS, RESTLESS_CHECK_MS, SessionMotion } from "./session-motion";

type State = { phase: string; sessionId: number | null; startTime: number; cameraStream: MediaStream | null };

function setup(zone: { x: number; y: number; width: number; height: number } | null = null, restless?: (sessionId: number, startMs: number) => void) {
  const controller = new Store<State>({ phase: "idle", sessionId: null, startTime: 0, cameraStream: null });
  const released = vi.fn();
  const seconds: MotionSeconds = { whole: [], zone: zone ? [] : null };
  const measure = { start: vi.fn(), stop: vi.fn(() => seconds), seconds: () => seconds };
  const save = vi.fn(async () => {});
  const measureFor = vi.fn(() => measure);
  const follower = new SessionMotion(
    { getState: controller.get, subscribe: controller.subscribe } as never,
    { acquireFrames: () => ({ release: released }) as unknown as FrameSource, measure: measureFor, doorZone: () => zone, save, restless },
  );
  follower.attach();
  return { controller, follower, seconds, measure, measureFor, save, released };
}

const camera = {} as MediaStream;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the live session's motion", () => {
  it("is measured while a running session's camera is on, stored every half minute and once more as the camera closes", async () => {
    const { controller, follower, seconds, measure, measureFor, save, released } = setup({ x: 0, y: 0, width: 0.5, height: 0.5 });
    controller.set({ phase: "running", sessionId: 3, startTime: 1_000, cameraStream: camera });
    expect(measureFor).toHaveBeenCalledWith(expect.anything(), 1_000, { x: 0, y: 0, width: 0.5, height: 0.5 });
    expect(measure.start).toHaveBeenCalled();

    seconds.whole.push(0, 0.2, 0.2, 0.2, 0);
    seconds.zone!.push(0, 0.1, 0, 0, 0);
    await vi.advanceTimersByTimeAsync(MOTION_SAVE_MS);
    expect(save).toHaveBeenCalledTimes(1);

    controller.set({ phase: "finishing", sessionId: 3, startTime: 1_000, cameraStream: null });
    await follower.settled();
    expect(save).toHaveBeenCalledTimes(2);
    const [sessionId, facts] = save.mock.calls[1] as unknown as [number, { perSecond: string; doorZonePerSecond: string; periods: unknown[] }];
    expect(sessionId).toBe(3);
    expect(decodeMotion(facts.perSecond)).toEqual([0, 0.2, 0.2, 0.2, 0]);
    expect(decodeMotion(facts.doorZonePerSecond)).toEqual([0, 0.1, 0, 0, 0]);
    expect(facts.periods).toEqual([{ startMs: 1000, endMs: 4000 }]);
    expect(measure.stop).toHaveBeenCalled();
    expect(released).toHaveBeenCalledTimes(1);

    await vi.advanceTimersByTimeAsync(MOTION_SAVE_MS);
    expect(save, "no saves after the end").toHaveBeenCalledTimes(2);
  });

  it("stores nothing for a camera that never showed a picture, and nothing for a session without a camera", async () => {
    const { controller, follower, save, measureFor } = setup();
    controller.set({ phase: "running", sessionId: 4, startTime: 0, cameraStream: null });
    expect(measureFor).not.toHaveBeenCalled();
    controller.set({ phase: "running", sessionId: 4, startTime: 0, cameraStream: camera });
    controller.set({ phase: "idle", sessionId: null, startTime: 0, cameraStream: null });
    await follower.settled();
    expect(save).not.toHaveBeenCalled();
  });

  it("logs a failed store with the session and goes on", async () => {
    const { controller, follower, seconds, save } = setup();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    save.mockRejectedValueOnce(new Error("database is locked"));
    controller.set({ phase: "running", sessionId: 5, startTime: 0, cameraStream: camera });
    seconds.whole.push(0.1);
    controller.set({ phase: "idle", sessionId: null, startTime: 0, cameraStream: null });
    await follower.settled();
    expect(log).toHaveBeenCalledWith("Could not store the motion of session 5:", expect.any(Error));
    log.mockRestore();
  });

  it("tells each restless period's start once, as it is recognized, and nothing after the camera closes", async () => {
    const restless = vi.fn();
    const { controller, seconds } = setup(null, restless);
    controller.set({ phase: "running", sessionId: 6, startTime: 0, cameraStream: camera });
    seconds.whole.push(0, 0.2, 0.2);
    await vi.advanceTimersByTimeAsync(RESTLESS_CHECK_MS);
    expect(restless).not.toHaveBeenCalled();
    seconds.whole.push(0.2, 0.2);
    await vi.advanceTimersByTimeAsync(3 * RESTLESS_CHECK_MS);
    expect(restless.mock.calls).toEqual([[6, 1000]]);
    controller.set({ phase: "idle", sessionId: null, startTime: 0, cameraStream: null });
    seconds.whole.push(...Array(10).fill(0), 0.2, 0.2, 0.2);
    await vi.advanceTimersByTimeAsync(3 * RESTLESS_CHECK_MS);
    expect(restless).toHaveBeenCalledTimes(1);
  });
});
