import { describe, expect, it, vi } from "vitest";
import { activityText, activityTrack, doorFigure, readMotion, restlessFigure } from "./activity-track";

const period = (startS: number, endS: number) => ({ start_ms: startS * 1000, end_ms: endS * 1000 });

describe("the restless and door figures", () => {
  it.each([
    [[], "Restless: none"],
    [[period(10, 50)], "Restless: 40 s in 1 period"],
    [[period(0, 90), period(200, 290), period(400, 490), period(600, 690)], "Restless: 6 min in 4 periods"],
  ])("%j reads %s", (periods, text) => {
    expect(restlessFigure(periods)).toBe(text);
  });

  it.each<[number[], string]>([
    [[], "Near the door: none"],
    [[0.005, 0.01, 0], "Near the door: none"],
    [Array(180).fill(0.2), "Near the door: 3 min"],
    [[0.2, 0, 0.2], "Near the door: 2 s"],
  ])("door values %# read %s", (values, text) => {
    expect(doorFigure(values)).toBe(text);
  });
});

describe("the Activity track", () => {
  it("places periods and sounds on the timeline's axis, which runs to the end of its last five-minute bucket", () => {
    // 7.5 min: two buckets, so the axis is 10 min long.
    const track = activityTrack(Array(450).fill(0), [period(60, 120)], [{ offset_ms: 300_000, kind: "knock" }], 450);
    expect(track.bands).toEqual([{ left: 10, width: 10, label: "1:00–2:00" }]);
    expect(track.marks).toEqual([{ left: 50, kind: "knock", label: "knock at 5:00" }]);
  });

  it("draws the busiest second of each step, at most a few hundred points, scaled to the session's peak", () => {
    const values = Array(3000).fill(0);
    values[1234] = 0.2;
    const points = activityTrack(values, [], [], 3000).line.split(" ");
    expect(points.length).toBeLessThanOrEqual(300);
    const heights = points.map((p) => Number(p.split(",")[1]));
    expect(Math.min(...heights)).toBe(0);
    expect(heights.filter((h) => h < 1)).toHaveLength(1);
  });

  it("keeps marks past the end inside the track", () => {
    expect(activityTrack([], [], [{ offset_ms: 999_999, kind: "destruction" }], 60).marks[0].left).toBe(100);
  });

  it("says in words what it shows", () => {
    expect(activityText([period(5, 20)], [{ kind: "knock" }, { kind: "knock" }, { kind: "destruction" }])).toBe(
      "Activity from the camera. Restless: 15 s in 1 period (0:05–0:20); 2 knocks, 1 crash.",
    );
    expect(activityText([], [])).toBe("Activity from the camera. Restless: none; no door or destruction sounds.");
  });

  it("draws no line, and logs why, for a stored text it cannot read", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(readMotion("%%%", "the session's motion")).toEqual([]);
    expect(log).toHaveBeenCalledWith("Failed to read the session's motion:", expect.any(Error));
    log.mockRestore();
  });
});
