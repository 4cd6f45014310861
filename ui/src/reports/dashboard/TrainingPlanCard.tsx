// Progress → Training plan: where the training stands (the current level and
// the next suggested absence) and each planned session's plan against how
// long the dog stayed calm.
import { Target } from "lucide-react";
import type { ReactNode } from "react";
import { Bar, BarChart, CartesianGrid, Legend, Tooltip, XAxis, YAxis } from "recharts";
import { ChartFrame, ChartText, SERIES_COLORS, chartAxisProps, chartGridProps, chartLegendProps, chartTooltipProps } from "@/components/chart";
import { Card } from "@/components/ui/card";
import { useReducedMotion } from "@/lib/use-reduced-motion";
import { planChartText, type PlanFigures } from "@/training/plan-chart";
import { formatPlanLength } from "@/training/plan-length";

const minutesTick = (v: number) => `${v}m`;
const minutesWords = (v: unknown) => formatPlanLength(Number(v) * 60);

function Figure({ label, value, sub, testId }: { label: string; value: string; sub: string; testId: string }) {
  return (
    <div className="min-w-0" data-testid={testId}>
      <div className="text-xs text-muted-foreground">{label}</div>
      <div className="mt-1 font-mono text-2xl font-bold tabular-nums">{value}</div>
      <div className="text-[11px] text-muted-foreground">{sub}</div>
    </div>
  );
}

export function TrainingPlanCard({ figures, actions }: { figures: PlanFigures; actions?: ReactNode }) {
  const animate = !useReducedMotion();
  const { level, suggestion, points } = figures;
  return (
    <Card className="flex flex-col gap-4 p-5" data-testid="training-plan">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h2 className="flex items-center gap-2 text-sm font-semibold">
          <Target className="size-4 text-primary" aria-hidden />
          Training plan
        </h2>
        {actions}
      </div>
      <div className="grid grid-cols-2 gap-5">
        <Figure testId="plan-level" label="Current level" value={level === null ? "—" : formatPlanLength(level)} sub="longest recent absence below threshold" />
        <Figure
          testId="plan-next"
          label="Next practice absence"
          value={formatPlanLength(suggestion.seconds)}
          sub={suggestion.reason === "easy" ? "an easy one, to keep it varied" : suggestion.reason === "step back" ? "a step back after stress" : "suggested"}
        />
      </div>
      {points.length === 0 ? (
        <p className="text-sm text-muted-foreground">Plan an absence on the Monitor screen to start the chart.</p>
      ) : (
        <>
          <ChartFrame height={220}>
            <BarChart data={points} margin={{ top: 8, right: 8, bottom: 4, left: -8 }} accessibilityLayer={false} barGap={2}>
              <CartesianGrid {...chartGridProps} />
              <XAxis {...chartAxisProps} dataKey="label" minTickGap={16} interval="preserveStartEnd" />
              <YAxis {...chartAxisProps} tickFormatter={minutesTick} />
              <Tooltip {...chartTooltipProps} formatter={minutesWords} />
              <Legend {...chartLegendProps} />
              <Bar dataKey="plannedMinutes" name="Planned" fill={SERIES_COLORS.howls} radius={[3, 3, 0, 0]} isAnimationActive={animate} />
              <Bar dataKey="calmMinutes" name="Calm" fill={SERIES_COLORS.calm} radius={[3, 3, 0, 0]} isAnimationActive={animate} />
            </BarChart>
          </ChartFrame>
          <ChartText {...planChartText(points)} />
        </>
      )}
    </Card>
  );
}
