// The Training plan card's figures: the current level, the next suggestion,
// and per planned session its planned length against how long the dog stayed
// calm (until the first episode, or the whole session), in minutes.
import { formatShortDate, type LocalTimeOptions } from "@/lib/timestamps";
import type { TrainedSession } from "./history";
import { formatPlanLength } from "./plan-length";
import { currentLevel, suggestNext, type Suggestion } from "./suggestion";

/** Sessions the chart shows, the newest. */
export const PLAN_CHART_SESSIONS = 30;

export interface PlanPoint {
  id: number;
  label: string;
  plannedMinutes: number;
  calmMinutes: number;
  below: boolean;
}

export interface PlanFigures {
  level: number | null;
  suggestion: Suggestion;
  points: PlanPoint[];
}

const minutes = (s: number) => Math.round((s / 60) * 100) / 100;

export function planFigures(history: readonly TrainedSession[], options: LocalTimeOptions = {}): PlanFigures {
  const planned = history.filter((s) => s.plannedSeconds !== null).slice(-PLAN_CHART_SESSIONS);
  return {
    level: currentLevel(history),
    suggestion: suggestNext(history),
    points: planned.map((s) => ({
      id: s.id,
      label: formatShortDate(s.startedAt, options),
      plannedMinutes: minutes(s.plannedSeconds ?? 0),
      calmMinutes: minutes(s.calmSeconds),
      below: s.outcome.kind === "below",
    })),
  };
}

/** The chart in words, for screen readers: a sentence and one row per session. */
export function planChartText(points: readonly PlanPoint[]) {
  const words = (m: number) => formatPlanLength(m * 60);
  const calm = points.filter((p) => p.below).length;
  return {
    summary:
      points.length === 0
        ? "Planned against calm length: no planned sessions yet."
        : `Planned against calm length over ${points.length} planned session${points.length === 1 ? "" : "s"}, ${calm} below threshold.`,
    columns: ["Date", "Planned", "Calm", "Outcome"],
    rows: points.map((p) => [p.label, words(p.plannedMinutes), words(p.calmMinutes), p.below ? "below threshold" : "over threshold"]),
  };
}
