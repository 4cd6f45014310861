import { describe, expect, it } from "vitest";
import { AudioClock } from "./audio-clock";

const RATE = 48_000;
const FRAMES = 4096;
const BLOCK_US = (FRAMES / RATE) * 1e6;

/** Feeds `seconds` of blocks produced at `speed` × real time, each arriving `late(i)` µs after it ended. */
function run(speed: number, seconds: number, late: (i: number) => number = () => 0) {
  const clock = new AudioClock(RATE);
  const out: { wallUs: number; stampUs: number | null }[] = [];
  const blocks = Math.floor((seconds * 1e6 * speed) / BLOCK_US);
  for (let i = 0; i < blocks; i++) {
    const endUs = 20_000 + ((i + 1) * BLOCK_US) / speed;
    out.push({ wallUs: endUs - BLOCK_US, stampUs: clock.stamp(endUs + late(i), FRAMES) });
  }
  return { clock, out };
}

const lastStamped = (out: { wallUs: number; stampUs: number | null }[]) => out.filter((b) => b.stampUs !== null).at(-1)!;

describe("AudioClock", () => {
  it("stamps a block that began before the recording as not to be recorded", () => {
    expect(new AudioClock(RATE).stamp(BLOCK_US / 2, FRAMES)).toBeNull();
  });

  it.each([
    // name, capture speed, delivery lateness per block
    ["on time", 1, () => 0],
    ["jittery delivery", 1, (i: number) => ((i * 7919) % 13) * 20_000],
    ["a page busy for 1.5 s, then catching up", 1, (i: number) => (i >= 100 && i < 118 ? (118 - i) * BLOCK_US : 0)],
  ])("keeps the sound gapless when the capture keeps time (%s)", (_name, speed, late) => {
    const { clock, out } = run(speed, 60, late);
    expect(clock.corrections).toBe(0);
    const stamps = out.map((b) => b.stampUs!);
    stamps.slice(1).forEach((s, i) => expect(s - stamps[i]).toBeCloseTo(BLOCK_US, -1));
  });

  it.each([
    ["10 % slow", 0.9],
    ["2 % slow", 0.98],
    ["5 % fast", 1.05],
  ])("follows the wall clock when the capture clock runs %s", (_name, speed) => {
    const { clock, out } = run(speed, 600);
    expect(clock.corrections).toBeGreaterThan(0);
    for (const block of out.filter((b) => b.stampUs !== null)) {
      expect(Math.abs(block.stampUs! - block.wallUs)).toBeLessThan(750_000);
    }
    // Ten minutes on: still within the tolerance, where uncorrected it would be seconds to a minute apart.
    const last = lastStamped(out);
    expect(Math.abs(last.stampUs! - last.wallUs)).toBeLessThan(750_000);
  });
});
