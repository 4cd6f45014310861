import { describe, expect, it } from "vitest";
import type { VocalizationResult } from "@/detection/vocalization";
import { cardRate, monitorDetectionEvent, monitorStatistics, typeTone } from "./monitor-stats";

const START = 1_700_000_000_000;
const s = (seconds: number) => START + seconds * 1000;

describe("monitor statistics object", () => {
  it.each([
    {
      what: "ten detections after 300 s",
      figures: { now: s(300), lastEventTime: s(290), elapsed: 300, count: 10 },
      expected: { timer: "5:00", vocalizations: 10, rate: 2, quietStreak: 10, notListening: null },
      card: "2.0/min",
    },
    {
      what: "the first second: no rate yet, quiet counts from the start",
      figures: { now: s(0.999), lastEventTime: 0, elapsed: 0, count: 0 },
      expected: { timer: "0:00", vocalizations: 0, rate: 0, quietStreak: 0, notListening: null },
      card: null,
    },
    {
      what: "59 s without a detection",
      figures: { now: s(59.9), lastEventTime: 0, elapsed: 59, count: 0 },
      expected: { timer: "0:59", vocalizations: 0, rate: 0, quietStreak: 59, notListening: null },
      card: "0.0/min",
    },
    {
      what: "1 h 2 min 5 s, the timer switches to hours",
      figures: { now: s(3725), lastEventTime: s(3712.5), elapsed: 3725, count: 3 },
      expected: { timer: "1:02:05", vocalizations: 3, rate: 0, quietStreak: 12, notListening: null },
      card: "0.0/min",
    },
    {
      what: "seven detections in 180 s round to one decimal",
      figures: { now: s(180), lastEventTime: s(100), elapsed: 180, count: 7 },
      expected: { timer: "3:00", vocalizations: 7, rate: 2.3, quietStreak: 80, notListening: null },
      card: "2.3/min",
    },
    {
      // The rate follows the once-a-second clock, the timer the wall clock.
      what: "the rate uses the clock's last tick",
      figures: { now: s(61.5), lastEventTime: s(61), elapsed: 60, count: 1 },
      expected: { timer: "1:01", vocalizations: 1, rate: 1, quietStreak: 0, notListening: null },
      card: "1.0/min",
    },
    {
      what: "not listening: no quiet streak, since nothing is heard",
      figures: { now: s(180), lastEventTime: s(100), elapsed: 180, count: 7, notListening: "the microphone stopped" },
      expected: { timer: "3:00", vocalizations: 7, rate: 2.3, quietStreak: 0, notListening: "the microphone stopped" },
      card: "2.3/min",
    },
  ])("$what", ({ figures, expected, card }) => {
    const stats = monitorStatistics({ startTime: START, ...figures });
    expect(stats).toEqual(expected);
    expect(Object.keys(stats)).toEqual(["timer", "vocalizations", "rate", "quietStreak", "notListening"]);
    expect(cardRate(figures.count, figures.elapsed)).toBe(card);
  });
});

describe("detection event for the monitor", () => {
  const result = (eventType: VocalizationResult["eventType"], confidence: number): VocalizationResult => ({
    detected: true,
    eventType,
    confidence,
    className: eventType,
    classScores: { bark: 0, howl: 0, whimper: 0, yip: 0, growl: 0, [eventType]: confidence },
  });

  it.each([
    { offsetMs: 12 * 60_000 + 5_900, type: "bark", confidence: 0.876, time: "12:05", percent: 88 },
    { offsetMs: 61 * 60_000, type: "howl", confidence: 0.3, time: "61:00", percent: 30 },
    { offsetMs: 999, type: "whimper", confidence: 0.314, time: "0:00", percent: 31 },
  ] as const)("$type at $offsetMs ms reads $time, $percent%", ({ offsetMs, type, confidence, time, percent }) => {
    const event = monitorDetectionEvent(result(type, confidence), offsetMs);
    expect(event).toEqual({ type, label: type, time, confidence: percent });
    expect(Object.keys(event)).toEqual(["type", "label", "time", "confidence"]);
  });

  it.each([
    ["a chunk end is sent last, in whole ms", 1_700_000_000_999.5, { chunkEndedAt: 1_700_000_001_000 }],
    ["an unknown chunk end is left out", undefined, {}],
    ["a chunk end that is no time is left out", Number.NaN, {}],
  ])("%s", (_name, chunkEndedAt, extra) => {
    const event = monitorDetectionEvent(result("bark", 0.9), 5_000, chunkEndedAt);
    expect(event).toEqual({ type: "bark", label: "bark", time: "0:05", confidence: 90, ...extra });
    expect(Object.keys(event)).toEqual(["type", "label", "time", "confidence", ...Object.keys(extra)]);
  });
});

describe("log badge colours", () => {
  it.each([
    ["bark", "alert"],
    ["yip", "alert"],
    ["howl", "warn"],
    ["growl", "warn"],
    ["whimper", "calm"],
    ["silence", "outline"],
  ])("%s is %s", (className, tone) => {
    expect(typeTone(className)).toBe(tone);
  });
});
