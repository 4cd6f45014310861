import { describe, expect, it } from "vitest";
import { keyFrameDue } from "./key-frames";

/** The stamps (s) that become key frames when pictures arrive at `stamps` with a 2 s interval. */
function keyFramesAt(stamps: number[]): number[] {
  let last: number | null = null;
  const keys: number[] = [];
  for (const s of stamps) {
    const us = Math.round(s * 1_000_000);
    if (keyFrameDue(us, last, 2)) {
      keys.push(s);
      last = us;
    }
  }
  return keys;
}

describe("key frames follow the clock, not the picture count", () => {
  it.each([
    { name: "five pictures a second", stamps: Array.from({ length: 31 }, (_, i) => i / 5), keys: [0, 2, 4, 6] },
    // A busy machine: most pictures skipped, and a stall of four seconds.
    { name: "pictures skipped and a stall", stamps: [0, 0.27, 0.97, 1.71, 2.47, 3.3, 7.12, 8.24, 8.78, 9.73, 10.32], keys: [0, 2.47, 7.12, 9.73] },
    { name: "exactly on the interval", stamps: [0, 1, 2, 3, 4], keys: [0, 2, 4] },
    { name: "the first picture", stamps: [0.5], keys: [0.5] },
  ])("$name", ({ stamps, keys }) => {
    expect(keyFramesAt(stamps)).toEqual(keys);
  });
});
