import { describe, expect, it } from "vitest";
import { CaptureClock } from "./capture-clock";

const RATE = 48000;
/** Chunk n of one second ends at context frame (n + 1) × RATE, captured at T0 + (n + 1) s. */
const T0 = 1_700_000_000_000;
const capturedAt = (n: number) => T0 + (n + 1) * 1000;

describe("the capture clock", () => {
  it("places chunks by the audio clock, however late their messages reach the page", () => {
    const clock = new CaptureClock();
    // The first arrives promptly; later ones wait behind a busy page for up to 2.5 s.
    const delays = [0, 300, 2500, 40, 1200, 900];
    const placed = delays.map((delay, n) => clock.captured((n + 1) * RATE, RATE, capturedAt(n) + delay));
    expect(placed).toEqual(delays.map((_, n) => capturedAt(n)));
  });

  it("a first message that came late is placed no later than it arrived, and corrected by a prompt one", () => {
    const clock = new CaptureClock();
    expect(clock.captured(RATE, RATE, capturedAt(0) + 800)).toBe(capturedAt(0) + 800);
    expect(clock.captured(2 * RATE, RATE, capturedAt(1) + 20)).toBe(capturedAt(1) + 20);
    expect(clock.captured(3 * RATE, RATE, capturedAt(2) + 500)).toBe(capturedAt(2) + 20);
  });

  it("follows a drift between the sound device and the page once the window has moved on", () => {
    const clock = new CaptureClock(5);
    // The device runs 1 % slow: each chunk's frames take 1.01 s of the page's clock.
    const arrivals = Array.from({ length: 20 }, (_, n) => T0 + (n + 1) * 1010);
    const placed = arrivals.map((at, n) => clock.captured((n + 1) * RATE, RATE, at));
    // Prompt messages: the estimate lags the drift by at most the window's span (5 chunks × 10 ms).
    for (const [n, at] of placed.entries()) {
      expect(at).toBeLessThanOrEqual(arrivals[n]);
      expect(arrivals[n] - at).toBeLessThanOrEqual(40);
    }
  });
});
