import { describe, expect, it } from "vitest";
import { phoneSound, PHONE_SOUND_RATE } from "./phone-sound";

const int16s = (bytes: Uint8Array) => Array.from(new Int16Array(bytes.slice().buffer));
const littleEndian = (bytes: Uint8Array) => new DataView(bytes.buffer, bytes.byteOffset).getInt16(0, true);

describe("phoneSound", () => {
  it.each([
    ["16 kHz is only converted, clipped beyond ±1", [0, 0.5, -0.5, 1, -1, 2, -3, Number.NaN], 16_000, [0, 16384, -16383, 32767, -32767, 32767, -32767, 0]],
    ["48 kHz averages each three samples", [0.3, 0.3, 0.3, 1, -1, 0, 0.9, 0.9], 48_000, [9830, 0]],
    ["32 kHz averages each two", [0.5, 0.5, 0.25, -0.25, 1], 32_000, [16384, 0]],
    ["an empty chunk", [], 48_000, []],
  ])("%s", (_name, samples, rate, expected) => {
    expect(int16s(phoneSound(Float32Array.from(samples), rate))).toEqual(expected);
  });

  it("resamples any other rate as the classifier does, one second to 16,000 samples", () => {
    const second = new Float32Array(44_100).fill(0.25);
    const bytes = phoneSound(second, 44_100);
    expect(bytes.length).toBe(2 * PHONE_SOUND_RATE);
    expect(new Set(int16s(bytes))).toEqual(new Set([8192]));
  });

  it("writes little-endian whatever the machine's order", () => {
    expect(littleEndian(phoneSound(Float32Array.of(-0.5), 16_000))).toBe(-16383);
  });

  it("keeps a bark's loudness: a 1 kHz tone at 48 kHz keeps its peak within 2 %", () => {
    const tone = Float32Array.from({ length: 48_000 }, (_, i) => 0.8 * Math.sin((2 * Math.PI * 1000 * i) / 48_000));
    const peak = Math.max(...int16s(phoneSound(tone, 48_000)).map(Math.abs)) / 32767;
    expect(peak).toBeGreaterThan(0.8 * 0.98);
    expect(peak).toBeLessThanOrEqual(0.8);
  });

  it.each([0, -1, Number.NaN])("refuses a sample rate of %s", (rate) => {
    expect(() => phoneSound(new Float32Array(4), rate)).toThrow(/Invalid sample rate/);
  });
});
