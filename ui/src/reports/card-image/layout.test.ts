import { describe, expect, it } from "vitest";
import { quietBarWidth, quietBlockTop, stripStops, stripTimeLabels } from "./layout";

describe("card layout", () => {
  it.each([
    { name: "silent session", durationSeconds: 600, events: [], top: 836 },
    { name: "unknown duration", durationSeconds: 0, events: [{ offsetMs: 0, type: "bark" }], top: 836 },
    { name: "session with events", durationSeconds: 600, events: [{ offsetMs: 0, type: "bark" }], top: 856 },
  ])("quiet block of a $name starts at $top", ({ durationSeconds, events, top }) => {
    expect(quietBlockTop({ durationSeconds, events })).toBe(top);
  });

  it.each([
    { ratio: 0, width: 26 },
    { ratio: 0.01, width: 26 },
    { ratio: 0.5, width: 484 },
    { ratio: 1, width: 968 },
  ])("quiet bar at ratio $ratio is $width wide", ({ ratio, width }) => expect(quietBarWidth(ratio)).toBe(width));

  it.each([
    {
      duration: 600,
      labels: [
        { text: "0:00", x: 56, align: "left" },
        { text: "2:30", x: 298, align: "center" },
        { text: "5:00", x: 540, align: "center" },
        { text: "7:30", x: 782, align: "center" },
        { text: "10:00", x: 1024, align: "right" },
      ],
    },
    { duration: 30, labels: [{ text: "0:00", x: 56, align: "left" }] },
    {
      duration: 90,
      labels: [
        { text: "0:00", x: 56, align: "left" },
        { text: "1:30", x: 1024, align: "right" },
      ],
    },
  ])("time labels of a $duration s session", ({ duration, labels }) => expect(stripTimeLabels(duration)).toEqual(labels));

  it("turns a single event into one smoothed bump between track and red", () => {
    const stops = stripStops({ durationSeconds: 30, events: [{ offsetMs: 15_000, type: "bark" }] });
    expect(stops).toHaveLength(200);
    expect(stops[0]).toEqual({ offset: 0, color: "rgba(236, 233, 230, 0.08)" });
    expect(stops[199].offset).toBe(1);
    expect(stops[100].color).toBe("rgba(239, 68, 68, 1)");
    // Weights 1 − d/7 reach six bins out and no further.
    expect(stops[94].color).not.toBe(stops[0].color);
    expect(stops[93].color).toBe(stops[0].color);
    expect(stops[107].color).toBe(stops[0].color);
  });
});
