import { describe, expect, it } from "vitest";
import { phoneSound } from "./phone-sound";

describe("phoneSound", () => {
  it.each([
    ["a second at 16 kHz is 64,000 bytes", new Float32Array(16_000), 64_000],
    ["an empty chunk", new Float32Array(0), 0],
  ])("%s", (_name, samples, length) => {
    expect(phoneSound(samples).length).toBe(length);
  });

  it("writes every sample as a little-endian float, whatever the machine's order", () => {
    const samples = Float32Array.of(0.5, -1, 1 / 32768, 2);
    const view = new DataView(phoneSound(samples).buffer);
    expect([0, 1, 2, 3].map((i) => view.getFloat32(i * 4, true))).toEqual(Array.from(samples));
  });
});
