import { describe, expect, it } from "vitest";
import { SOUND_LEVELS, soundClassMaxima, soundFromMaxima } from "./door-sounds";

describe("door and destruction sounds from class scores", () => {
  it.each<[string, Record<number, number>, ReturnType<typeof soundFromMaxima>]>([
    ["nothing scores", {}, null],
    ["a knock above its level", { 353: 0.98, 348: 0.87 }, { kind: "knock", confidence: 0.98 }],
    ["a knock at its level is not enough", { 353: SOUND_LEVELS.knock }, null],
    ["a fireplace's crackle is below destruction's level", { 464: 0.45, 474: 0.35 }, null],
    ["a shatter above it counts", { 437: 0.7 }, { kind: "destruction", confidence: 0.7 }],
    ["the kind furthest above its level wins", { 468: 0.35, 454: 0.9 }, { kind: "destruction", confidence: 0.9 }],
    ["a slam is a door sound", { 352: 0.6 }, { kind: "door", confidence: 0.6 }],
  ])("%s", (_, maxima, expected) => {
    expect(soundFromMaxima(maxima)).toEqual(expected);
  });

  it("takes each class's highest score over the chunk's frames", () => {
    const classCount = 521;
    const values = new Float32Array(classCount * 3);
    values[0 * classCount + 353] = 0.2;
    values[2 * classCount + 353] = 0.6;
    values[1 * classCount + 468] = 0.4;
    const maxima = soundClassMaxima(values, classCount);
    expect(maxima[353]).toBeCloseTo(0.6);
    expect(maxima[468]).toBeCloseTo(0.4);
    expect(maxima[348]).toBe(0);
  });
});
