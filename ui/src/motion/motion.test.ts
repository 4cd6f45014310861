import { describe, expect, it } from "vitest";
import { MOTION_HEIGHT, MOTION_WIDTH, greyFromRgba, motionBetween, zoneMask } from "./motion-measure";
import { MotionMeter } from "./motion-meter";
import { JOIN_GAP_SECONDS, RESTLESS_LEVEL, activeSeconds, restlessPeriods } from "./restless-periods";
import { decodeMotion, encodeMotion } from "./motion-series";

// A deterministic textured room: a wall with a gradient and some furniture-like blocks.
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}
const next = random(7);
const ROOM = Uint8Array.from({ length: MOTION_WIDTH * MOTION_HEIGHT }, (_, i) => {
  const x = i % MOTION_WIDTH;
  const y = Math.floor(i / MOTION_WIDTH);
  const block = (x > 10 && x < 30 && y > 35) || (x > 55 && y < 20) ? 60 : 0;
  return 60 + x + block + Math.floor(next() * 10);
});

type Scene = { square?: { x: number; y: number }; noise?: number; light?: { gain: number; offset: number } };
function frame(scene: Scene = {}, seed = 1): Uint8Array {
  const noise = random(seed);
  const out = ROOM.slice();
  for (let i = 0; i < out.length; i++) {
    let v = out[i];
    if (scene.square) {
      const x = i % MOTION_WIDTH;
      const y = Math.floor(i / MOTION_WIDTH);
      if (x >= scene.square.x && x < scene.square.x + 10 && y >= scene.square.y && y < scene.square.y + 10) v = 230;
    }
    if (scene.light) v = v * scene.light.gain + scene.light.offset;
    if (scene.noise) v += (noise() - 0.5) * 2 * scene.noise;
    out[i] = Math.max(0, Math.min(255, Math.round(v)));
  }
  return out;
}

/** Five images a second for `seconds`, each from `sceneAt(time in s)`, through the meter. */
function meter(seconds: number, sceneAt: (t: number) => Scene, zone: Parameters<typeof zoneMask>[0] = null) {
  const m = new MotionMeter(zone);
  for (let k = 0; k < seconds * 5; k++) m.add(frame(sceneAt(k / 5), k + 1), k * 200);
  return m.seconds();
}

describe("motion between two images", () => {
  it.each<[string, Scene, Scene, (share: number) => boolean]>([
    ["a still scene does not move", {}, {}, (s) => s === 0],
    ["a square moving by its own width moves", { square: { x: 20, y: 20 } }, { square: { x: 30, y: 20 } }, (s) => s > RESTLESS_LEVEL],
    ["camera noise stays below the level", { noise: 8 }, { noise: 8 }, (s) => s < RESTLESS_LEVEL],
    ["a light switched on is no movement", {}, { light: { gain: 1.6, offset: 30 } }, (s) => s === 0],
    ["a light switched off is no movement", {}, { light: { gain: 0.4, offset: -10 } }, (s) => s === 0],
    ["exposure settling a little is no movement", { noise: 4 }, { light: { gain: 1.1, offset: 6 }, noise: 4 }, (s) => s < RESTLESS_LEVEL],
    ["a square moving while the exposure settles still moves", { square: { x: 20, y: 20 } }, { square: { x: 30, y: 20 }, light: { gain: 1.1, offset: 6 } }, (s) => s > RESTLESS_LEVEL],
  ])("%s", (_, before, after, expected) => {
    const { whole } = motionBetween(frame(before, 1), frame(after, 2));
    expect(expected(whole), `share ${whole}`).toBe(true);
  });

  it("counts the zone's share apart from the whole picture's", () => {
    const zone = zoneMask({ x: 0.25, y: 0.25, width: 0.25, height: 0.25 });
    const inside = motionBetween(frame({ square: { x: 20, y: 15 } }), frame({ square: { x: 25, y: 18 } }), zone);
    const outside = motionBetween(frame({ square: { x: 60, y: 45 } }), frame({ square: { x: 65, y: 48 } }), zone);
    expect(inside.zone).toBeGreaterThan(inside.whole);
    expect(outside.zone).toBe(0);
    expect(outside.whole).toBeGreaterThan(RESTLESS_LEVEL);
  });

  it("refuses images of different sizes", () => {
    expect(() => motionBetween(new Uint8Array(4), new Uint8Array(5))).toThrow("Motion images differ in size: 4 and 5 pixels");
  });

  it("greys an RGBA image by its luma", () => {
    const grey = greyFromRgba(Uint8ClampedArray.from([255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255]));
    expect(Array.from(grey)).toEqual([255, 76, 149, 0]);
  });
});

describe("restless periods from a session's pictures", () => {
  const pace = (t: number): Scene => {
    // Across the room in 4 s, a 2 s pause at each end, and back.
    const phase = t % 12;
    const x = phase < 4 ? phase * 15 : phase < 6 ? 60 : phase < 10 ? 60 - (phase - 6) * 15 : 0;
    return { square: { x: Math.round(x), y: 25 } };
  };
  // Expected periods to the second: where a second's few moving images cross the level depends on their phase.
  it.each<[string, number, (t: number) => Scene, { startMs: number; endMs: number }[]]>([
    ["a still room has none", 30, () => ({ noise: 6 }), []],
    ["a square moving from 10 s to 20 s gives that period", 30, (t) => ({ square: { x: t >= 10 && t < 20 ? Math.round(30 + 25 * Math.sin(t * 2)) : 30, y: 25 }, noise: 6 }), [{ startMs: 10_000, endMs: 20_000 }]],
    ["a light switched on gives none", 30, (t) => ({ light: t < 15 ? { gain: 1, offset: 0 } : { gain: 1.7, offset: 25 }, noise: 6 }), []],
    ["pacing back and forth is one joined period", 60, (t) => (t >= 5 && t < 53 ? pace(t - 5) : { square: { x: 0, y: 25 } }), [{ startMs: 5_000, endMs: 51_000 }]],
  ])("%s", (_, seconds, sceneAt, expected) => {
    const periods = restlessPeriods(meter(seconds, sceneAt).whole);
    expect(periods).toHaveLength(expected.length);
    periods.forEach((p, i) => {
      expect(Math.abs(p.startMs - expected[i].startMs), `start ${p.startMs}`).toBeLessThanOrEqual(1000);
      expect(Math.abs(p.endMs - expected[i].endMs), `end ${p.endMs}`).toBeLessThanOrEqual(1000);
    });
  });

  it.each<[string, number[], { startMs: number; endMs: number }[]]>([
    ["one active second is a twitch", [0, 0.2, 0], []],
    ["two seconds are too short", [0, 0.2, 0.2, 0], []],
    ["three seconds are a period", [0, 0.2, 0.2, 0.2, 0], [{ startMs: 1000, endMs: 4000 }]],
    ["the level itself is not above it", [RESTLESS_LEVEL, RESTLESS_LEVEL, RESTLESS_LEVEL], []],
    ["a pause of the join gap joins", [0.1, 0.1, ...Array(JOIN_GAP_SECONDS).fill(0), 0.1], [{ startMs: 0, endMs: (JOIN_GAP_SECONDS + 3) * 1000 }]],
    ["a longer pause splits", [0.1, 0.1, 0.1, ...Array(JOIN_GAP_SECONDS + 1).fill(0), 0.1, 0.1, 0.1], [
      { startMs: 0, endMs: 3000 },
      { startMs: (JOIN_GAP_SECONDS + 4) * 1000, endMs: (JOIN_GAP_SECONDS + 7) * 1000 },
    ]],
    ["a period running to the end is kept", [0, 0, 0.1, 0.1, 0.1], [{ startMs: 2000, endMs: 5000 }]],
    ["not-a-number is still", [NaN, NaN, NaN], []],
  ])("%s", (_, values, expected) => {
    expect(restlessPeriods(values)).toEqual(expected);
  });

  it("counts the seconds moving in the door zone", () => {
    const zone = { x: 0, y: 0.3, width: 0.5, height: 0.4 };
    const zoneValues = meter(30, (t) => ({ square: { x: t < 10 ? Math.round(t * 3) : t < 20 ? 60 : 70 - Math.round((t - 20) * 3) , y: 25 } }), zone).zone ?? [];
    // Moving inside the zone for the first 10 s, then still outside it (the jump out at 10 s moves its old place).
    expect(activeSeconds(zoneValues.slice(0, 10))).toBeGreaterThanOrEqual(9);
    expect(activeSeconds(zoneValues.slice(11, 20)), "still outside the zone").toBe(0);
  });
});

describe("stored motion values", () => {
  it("keep thousandths, capped at a quarter of the picture", () => {
    expect(decodeMotion(encodeMotion([0, 0.0104, 0.0126, 0.5, NaN, -1]))).toEqual([0, 0.01, 0.013, 0.255, 0, 0]);
  });
  it("store an empty series as no values", () => {
    expect(decodeMotion(encodeMotion([]))).toEqual([]);
    expect(decodeMotion(null)).toEqual([]);
  });
  it("a long session round-trips", () => {
    const values = Array.from({ length: 4 * 3600 }, (_, i) => (i % 256) / 1000);
    expect(decodeMotion(encodeMotion(values))).toEqual(values);
  });
  it("refuse text that is not Base64", () => {
    expect(() => decodeMotion("not base64!")).toThrow('Stored motion values are not Base64: "not base64!"');
  });
});
