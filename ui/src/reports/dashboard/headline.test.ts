import { describe, expect, it } from "vitest";
import { headlineFigures, type HeadlineRow } from "./headline";

const rows = (rates: number[], ratios: number[], times: (number | null)[]): HeadlineRow[] =>
  rates.map((r, i) => ({ vocalizations_per_minute: r, quiet_ratio: ratios[i], time_to_first_seconds: times[i] }));

const view = (input: HeadlineRow[]) =>
  headlineFigures(input, "Biscuit").map((f) => ({ figure: f.figure, mark: f.mark, percent: f.trend.percent, caption: f.caption }));

describe("headlineFigures", () => {
  it("one session: figures without trend marks", () => {
    expect(view(rows([1.26], [0.5], [75]))).toEqual([
      { figure: "1.3", mark: undefined, percent: 0, caption: "Biscuit is holding steady" },
      { figure: "50%", mark: undefined, percent: 0, caption: "Biscuit is learning, be patient" },
      { figure: "1m 15s", mark: undefined, percent: 0, caption: "Short departures help build confidence" },
    ]);
  });

  it("2.0 then 1.0 per minute: the rate falls 25 %, marked calm", () => {
    const [rate] = view(rows([2, 1], [0.9, 0.9], [null, null]));
    expect(rate).toEqual({ figure: "1.5", mark: "calm", percent: 25, caption: "Biscuit is getting calmer!" });
  });

  it("worse sessions: rate up, quiet ratio down and first bark sooner, all marked alert", () => {
    expect(view(rows([1, 2], [0.9, 0.6], [120, 60]))).toEqual([
      { figure: "1.5", mark: "alert", percent: 50, caption: "Keep practicing, it takes time" },
      { figure: "75%", mark: "alert", percent: 17, caption: "Biscuit is learning, be patient" },
      { figure: "1m 0s", mark: "alert", percent: 25, caption: "Short departures help build confidence" },
    ]);
  });

  it("better sessions: quiet ratio up and a longer wait, both marked calm", () => {
    const [, quiet, time] = view(rows([1, 1], [0.8, 0.9], [60, 3700]));
    expect(quiet).toEqual({ figure: "85%", mark: "calm", percent: 6, caption: "Biscuit is doing great!" });
    expect(time).toEqual({ figure: "1h 1m", mark: "calm", percent: 3033, caption: "Biscuit waits longer now!" });
  });

  it.each([
    ["a silent newest session", [30, null], "N/A"],
    ["a first bark within a minute", [null, 45], "45s"],
    ["a first bark at 0 s", [null, 0], "--"],
  ])("latest time to first for %s", (_name, times, figure) => {
    expect(view(rows([1, 1], [0.5, 0.5], times))[2].figure).toBe(figure);
  });

  it("trends times to first only over the sessions that have one", () => {
    // 100 s, silent, 50 s: a 25 % drop between the two known times.
    const time = headlineFigures(rows([1, 1, 1], [0.5, 0.5, 0.5], [100, null, 50]), "Biscuit")[2];
    expect(time.trend).toEqual({ direction: "down", percent: 25 });
    expect(time.figure).toBe("50s");
  });
});
