import { afterEach, describe, expect, it, vi } from "vitest";
import { DesktopEvents } from "./desktop";

afterEach(() => vi.useRealTimers());

describe("DesktopEvents", () => {
  it("reads the channel while a handler is attached and hands each message to those that take it", async () => {
    vi.useFakeTimers();
    const queue: unknown[][] = [[{ open: "/session/3" }, { closeRequested: true }, { open: "https://x" }, null, 7]];
    const call = vi.fn(async () => queue.shift() ?? []);
    const events = new DesktopEvents(call as never, 100);
    const opened: string[] = [];
    let closes = 0;
    const detachA = events.attach({ open: (p) => opened.push(p) });
    const detachB = events.attach({ closeRequested: () => closes++ });
    await vi.advanceTimersByTimeAsync(100);
    expect(call).toHaveBeenCalledWith("plugin:channel|fetch", { id: "desktop" });
    // A path outside the app and malformed messages are dropped.
    expect(opened).toEqual(["/session/3"]);
    expect(closes).toBe(1);
    detachA();
    detachB();
    const reads = call.mock.calls.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(call.mock.calls.length).toBe(reads);
  });

  it("a failed read is logged and the next one goes on", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const call = vi.fn().mockRejectedValueOnce("channel gone").mockResolvedValueOnce([{ open: "/history" }]);
    const events = new DesktopEvents(call as never);
    const opened: string[] = [];
    const detach = events.attach({ open: (p) => opened.push(p) });
    await events.read();
    await events.read();
    detach();
    expect(error).toHaveBeenCalled();
    expect(opened).toEqual(["/history"]);
    error.mockRestore();
  });
});
