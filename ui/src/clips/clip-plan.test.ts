import { describe, expect, it } from "vitest";
import { planClip, soundStartInRecording, type RecordingTiming } from "./clip-plan";

const base = { clipsDir: "/data/clips", sessionId: 42, paddingSec: 0.5 };

describe("clip plan", () => {
  it.each([
    // offset, type, padding, start, duration, file
    [10200, "howl", 0.5, 9.7, 4.0, "clip_10200ms.mp4"],
    // Clamped at the recording's start, but not shortened.
    [300, "bark", 0.5, 0, 2.5, "clip_300ms.mp4"],
    [5000, "bark", 0, 5, 1.5, "clip_5000ms.mp4"],
    [5000, "yip", 0, 5, 1, "clip_5000ms.mp4"],
    [5000, "growl", 0, 5, 2.5, "clip_5000ms.mp4"],
    [5000, "whimper", 0, 5, 2, "clip_5000ms.mp4"],
    [5000, "howl", 0, 5, 3, "clip_5000ms.mp4"],
    [5000, "scream", 1, 4, 4, "clip_5000ms.mp4"],
    // A name from the object prototype is no event type.
    [5000, "constructor", 0, 5, 2, "clip_5000ms.mp4"],
    [1234.6, "bark", 10, 0, 21.5, "clip_1235ms.mp4"],
  ])("%d ms %s with padding %d: start %d s, %d s long, %s", (offsetMs, eventType, paddingSec, start, duration, file) => {
    const plan = planClip({ ...base, offsetMs, eventType, paddingSec });
    expect(plan.startSec).toBeCloseTo(start, 9);
    expect(plan.durationSec).toBeCloseTo(duration, 9);
    expect(plan.outputPath).toBe(`/data/clips/42/${file}`);
  });

  it("places a live clip on its sound, keeping the duration and the file name", () => {
    // Recording began 1.2 s into the session; the bark's chunk began 9.0 s in
    // and classification finished at 10.15 s.
    const timing: RecordingTiming = { recordingStartMs: 1200, chunkStartByOffset: new Map([[10150, 9000]]) };
    const sound = soundStartInRecording(10150, timing);
    expect(sound).toBeCloseTo(7.8, 9);
    const plan = planClip({ ...base, offsetMs: 10150, eventType: "yip", soundStartSec: sound });
    expect(plan).toEqual({ startSec: expect.closeTo(7.3, 9), durationSec: 2, outputPath: "/data/clips/42/clip_10150ms.mp4" });
    // The whole chunk [7.8, 8.8] lies in the clip [7.3, 9.3]; the offset's position (10.15 - 1.2) would miss it.
    expect(plan.startSec + plan.durationSec).toBeGreaterThanOrEqual(sound + 1);
  });

  it.each([
    ["an untimed event: its chunk ends at its offset", 10150, 1200, 7.95],
    ["a chunk begun before the recording: clamped at 0", 900, 1200, 0],
  ])("%s", (_, offsetMs, recordingStartMs, expected) => {
    const timing: RecordingTiming = { recordingStartMs, chunkStartByOffset: new Map() };
    expect(soundStartInRecording(offsetMs, timing)).toBeCloseTo(expected, 9);
  });

  it.each([
    // sound at, readable, start, moved from: what a recording shorter than its session does to a 2.5 s bark clip
    ["well inside", 10, 60, 9.5, undefined],
    ["ending exactly at the end", 10, 12, 9.5, undefined],
    ["running past the end: pulled back whole", 11, 12, 9.5, undefined],
    ["starting exactly at the end: from the last readable stretch", 12.5, 12, 9.5, 12],
    ["starting past the end", 40, 12, 9.5, 39.5],
    ["a recording shorter than the clip: from its start", 40, 1.5, 0, 39.5],
  ])("%s", (_, soundStartSec, readableSec, start, movedFrom) => {
    const plan = planClip({ ...base, offsetMs: 50_000, eventType: "bark", soundStartSec, readableSec });
    expect(plan.startSec).toBeCloseTo(start, 9);
    expect(plan.durationSec).toBe(2.5);
    expect(plan.movedFromSec).toEqual(movedFrom);
  });
});
