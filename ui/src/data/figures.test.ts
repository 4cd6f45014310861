import { describe, expect, it } from "vitest";
import { sessionFigures } from "./figures";
import type { VocalizationType } from "./types";

const ev = (session_offset_ms: number, event_type: VocalizationType = "bark") => ({ session_offset_ms, event_type });
const barks = (count: number, everyMs: number) => Array.from({ length: count }, (_, i) => ev((i + 1) * everyMs));

describe("sessionFigures", () => {
  it("computes the three-event example", () => {
    const events = [ev(10000, "bark"), ev(70000, "yip"), ev(75500, "growl")];
    expect(sessionFigures(events, 120)).toEqual({
      total_vocalizations: 3,
      vocalizations_per_minute: 1.5,
      time_to_first_seconds: 10,
      longest_quiet_streak_seconds: 60, // gaps 10, 60, 5.5; tail 44.5
      quiet_ratio: 0.95,
      bark_count: 2,
      howl_count: 0,
      whimper_count: 1,
    });
  });

  it.each([
    // name, events, duration, expected subset
    ["silent session", [], 600, { total_vocalizations: 0, vocalizations_per_minute: 0, time_to_first_seconds: null, longest_quiet_streak_seconds: 600, quiet_ratio: 1 }],
    ["zero duration", [], 0, { vocalizations_per_minute: 0, longest_quiet_streak_seconds: 0, quiet_ratio: 1 }],
    ["null duration counts as 0", [ev(1000)], null, { vocalizations_per_minute: 0, quiet_ratio: 1, longest_quiet_streak_seconds: 1 }],
    ["seven events in 180 s", barks(7, 10000), 180, { vocalizations_per_minute: 2.33 }],
    ["exactly D / 2 events", barks(5, 1000), 10, { quiet_ratio: 0 }],
    ["noise is capped at the duration", barks(6, 1000), 10, { quiet_ratio: 0 }],
    ["the tail wins", [ev(5000), ev(8000)], 60, { longest_quiet_streak_seconds: 52 }],
    ["a negative tail never wins", [ev(10400)], 10, { longest_quiet_streak_seconds: 10.4, time_to_first_seconds: 10.4 }],
    ["halves round up on storage", [ev(250)], 480, { vocalizations_per_minute: 0.13, time_to_first_seconds: 0.3, longest_quiet_streak_seconds: 479.8, quiet_ratio: 0.996 }],
    ["howls and whimpers", [ev(1000, "howl"), ev(2000, "whimper"), ev(3000, "howl")], 60, { bark_count: 0, howl_count: 2, whimper_count: 1 }],
  ] as const)("%s", (_name, events, duration, expected) => {
    expect(sessionFigures(events, duration)).toMatchObject(expected);
  });
});
