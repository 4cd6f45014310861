import { describe, expect, it } from "vitest";
import { episodeSpans, episodesFigure } from "./episodes";

const ep = (start_ms: number, end_ms: number | null) => ({ start_ms, end_ms });

describe("episodesFigure", () => {
  it.each([
    { episodes: [], line: "Episodes: none" },
    { episodes: [ep(252_000, 300_000)], line: "Episodes: 1, at 4:12" },
    { episodes: [ep(900_000, 960_000), ep(252_000, 300_000)], line: "Episodes: 2, first at 4:12" },
    { episodes: [ep(3_725_000, null)], line: "Episodes: 1, at 62:05" },
  ])("$line", ({ episodes, line }) => expect(episodesFigure(episodes)).toBe(line));
});

describe("episodeSpans", () => {
  it.each([
    { name: "a span of its part of the session", episodes: [ep(60_000, 120_000)], duration: 600, spans: [{ left: 10, width: 10, label: "1:00–2:00" }] },
    { name: "one still open marks its start", episodes: [ep(300_000, null)], duration: 600, spans: [{ left: 50, width: 0, label: "5:00" }] },
    { name: "one past the stored end stops at the strip's end", episodes: [ep(540_000, 700_000)], duration: 600, spans: [{ left: 90, width: 10, label: "9:00–11:40" }] },
    { name: "no length, no strip", episodes: [ep(0, 1000)], duration: 0, spans: [] },
  ])("$name", ({ episodes, duration, spans }) => expect(episodeSpans(episodes, duration)).toEqual(spans));
});
