import { describe, expect, it } from "vitest";
import { STALL_NUDGE_MS, StallWatch, type PlaybackSample } from "./stall-watch";

const playing = { paused: false, ended: false, readyState: 2 };

/** Feeds samples every 500 ms and answers the ticks (ms) at which a nudge was due. */
function nudges(samples: Array<Omit<PlaybackSample, "at">>): number[] {
  const watch = new StallWatch();
  return samples.flatMap((s, i) => (watch.observe({ ...s, at: i * 500 }) ? [i * 500] : []));
}

const still = (n: number, s: Partial<PlaybackSample> = {}) => Array.from({ length: n }, () => ({ ...playing, currentTime: 1, ...s }));

describe("StallWatch", () => {
  it.each([
    ["a playing video still and short of data", still(8), [STALL_NUDGE_MS]],
    ["still for longer: nudged again a period after the first", still(14), [3000, 6000]],
    ["just under the period", still(6), []],
    ["moving", Array.from({ length: 10 }, (_, i) => ({ ...playing, currentTime: i * 0.5 })), []],
    ["paused", still(10, { paused: true }), []],
    ["ended", still(10, { ended: true }), []],
    ["still with enough data (a decoder pause is not ours to fix)", still(10, { readyState: 4 }), []],
    ["moving again resets the wait", [...still(5), { ...playing, currentTime: 1.5 }, ...still(5, { currentTime: 1.5 })], []],
    ["a pause in the middle resets the wait", [...still(5), ...still(1, { paused: true }), ...still(6)], [5500]],
  ])("%s", (_name, samples, expected) => {
    expect(nudges(samples)).toEqual(expected);
  });
});
