import { describe, expect, it } from "vitest";
import type { TrainedSession } from "./history";
import { PLAN_CHART_SESSIONS, planChartText, planFigures } from "./plan-chart";

const session = (id: number, planned: number | null, calm: number, below: boolean): TrainedSession => ({
  id,
  startedAt: `2026-12-${String(1 + (id % 28)).padStart(2, "0")} 10:00:00`,
  durationSeconds: Math.max(planned ?? 0, calm),
  plannedSeconds: planned,
  outcome: planned === null ? { kind: "no plan" } : below ? { kind: "below", by: "detector" } : { kind: "over", atSeconds: calm, by: "detector" },
  calmSeconds: calm,
});

describe("the Training plan card's figures", () => {
  it("plots planned sessions only, planned against calm, with the level and the suggestion", () => {
    const figures = planFigures([session(1, null, 300, false), session(2, 120, 120, true), session(3, 150, 90, false), session(4, 90, 90, true)], { locale: "en-US", timeZone: "UTC" });
    expect(figures.points).toEqual([
      { id: 2, label: "Dec 3", plannedMinutes: 2, calmMinutes: 2, below: true },
      { id: 3, label: "Dec 4", plannedMinutes: 2.5, calmMinutes: 1.5, below: false },
      { id: 4, label: "Dec 5", plannedMinutes: 1.5, calmMinutes: 1.5, below: true },
    ]);
    expect(figures.level).toBe(90);
    expect(figures.suggestion.reason).toBe("step up");
    expect(planChartText(figures.points).rows[1]).toEqual(["Dec 4", "2 min 30 s", "1 min 30 s", "over threshold"]);
  });

  it("shows the newest sessions when there are many", () => {
    const many = Array.from({ length: PLAN_CHART_SESSIONS + 5 }, (_, i) => session(i + 1, 60, 60, true));
    const { points } = planFigures(many);
    expect(points).toHaveLength(PLAN_CHART_SESSIONS);
    expect(points.at(-1)?.id).toBe(PLAN_CHART_SESSIONS + 5);
  });
});
