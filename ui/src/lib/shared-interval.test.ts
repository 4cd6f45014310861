import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { everyInterval } from "./shared-interval";

describe("everyInterval", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs the callbacks of one period on one timer, in the order they joined, until the last leaves", () => {
    const set = vi.spyOn(globalThis, "setInterval");
    const clear = vi.spyOn(globalThis, "clearInterval");
    const ran: string[] = [];
    const stopA = everyInterval(200, () => ran.push("a"));
    const stopB = everyInterval(200, () => ran.push("b"));
    const stopSlow = everyInterval(1000, () => ran.push("slow"));
    expect(set).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(200);
    expect(ran).toEqual(["a", "b"]);

    stopA();
    stopA();
    vi.advanceTimersByTime(800);
    expect(ran).toEqual(["a", "b", "b", "b", "b", "b", "slow"]);
    expect(clear).not.toHaveBeenCalled();
    stopB();
    stopSlow();
    expect(clear).toHaveBeenCalledTimes(2);
    expect(vi.getTimerCount()).toBe(0);

    // A new first user starts a new timer.
    const stopC = everyInterval(200, () => ran.push("c"));
    vi.advanceTimersByTime(200);
    expect(ran.at(-1)).toBe("c");
    stopC();
  });

  it("a throwing callback is reported and the others still run; one that leaves during a tick is not run", () => {
    const reported: unknown[] = [];
    vi.stubGlobal("reportError", (error: unknown) => reported.push(error));
    try {
      const ran: string[] = [];
      let stopLast = () => {};
      const stops = [
        everyInterval(200, () => {
          throw new Error("no picture");
        }),
        everyInterval(200, () => {
          ran.push("leaves the next one");
          stopLast();
        }),
      ];
      stopLast = everyInterval(200, () => ran.push("left"));
      vi.advanceTimersByTime(200);
      expect(ran).toEqual(["leaves the next one"]);
      expect(reported).toEqual([new Error("no picture")]);
      for (const stop of stops) stop();
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
