import { Dog, Footprints, PawPrint, Timer, Volume2, type LucideIcon } from "lucide-react";
import { useMemo, useRef, type ReactNode } from "react";
import { Area, AreaChart, Bar, BarChart, CartesianGrid, Legend, Line, LineChart, Tooltip, XAxis, YAxis } from "recharts";
import {
  ChartFrame,
  ChartText,
  SERIES_COLORS,
  chartAxisProps,
  chartGridProps,
  chartLegendProps,
  chartTooltipProps,
  seriesActiveDot,
  seriesDot,
} from "@/components/chart";
import { Card } from "@/components/ui/card";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { useReducedMotion } from "@/lib/use-reduced-motion";
import { fitPoints, maxPointsFor, showDots, type ChartPoint } from "./chart-series";
import { progressChartText, type SeriesWords } from "./chart-text";
import { useElementWidth } from "./use-width";

const HEIGHT = 300;
const MARGIN = { top: 8, right: 8, bottom: 4, left: -8 };
// The y axis and the margins take this much of the card's width; the rest is the plot.
const Y_AXIS_WIDTH = 60;
const QUIET_GRADIENT_ID = "dashboard-quiet-fill";

const line = { type: "monotone", strokeWidth: 2.5 } as const;
// Padding keeps the first and last date labels inside the card.
const xAxis = {
  ...chartAxisProps,
  dataKey: "date",
  minTickGap: 16,
  interval: "preserveStartEnd",
  padding: { left: 16, right: 16 },
} as const;

/** "Dec 3" for one session; a group names its dates and how many sessions it averages. */
function tooltipLabel(_label: unknown, payload: ReadonlyArray<{ payload?: ChartPoint }> | undefined): ReactNode {
  const point = payload?.[0]?.payload;
  if (!point) return null;
  return point.sessions > 1 ? `${point.label} · average of ${point.sessions} report cards` : point.label;
}

const perMinute = (v: number) => `${v}/min`;
const percent = (v: number) => `${v}%`;
const seconds = (v: number) => `${Math.round(v)}s`;
const count = (v: number) => String(v);
const RATE: SeriesWords[] = [{ key: "perMinute", name: "Vocalizations/min", format: perMinute }];
const QUIET: SeriesWords[] = [{ key: "quietRatio", name: "Quiet %", format: percent }];
const RESTLESS: SeriesWords[] = [{ key: "restlessMinutes", name: "Restless minutes", format: (v) => `${v} min` }];
const TYPES: SeriesWords[] = [
  { key: "barks", name: "Barks", format: count },
  { key: "howls", name: "Howls", format: count },
  { key: "whimpers", name: "Whimpers", format: count },
];
const TIMING: SeriesWords[] = [
  { key: "timeToFirst", name: "Time to first bark", format: seconds },
  { key: "quietStreak", name: "Longest quiet streak", format: seconds },
];

function ChartCard({
  title,
  icon: Icon,
  points,
  series,
  children,
}: {
  title: string;
  icon: LucideIcon;
  points: readonly ChartPoint[];
  series: readonly SeriesWords[];
  children: ReactNode;
}) {
  return (
    <Card className="p-5">
      <h3 className="mb-3 flex items-center gap-2 text-sm font-semibold">
        <Icon className="size-4 text-primary" aria-hidden />
        {title}
      </h3>
      {children}
      <ChartText {...progressChartText(title, points, series)} />
    </Card>
  );
}

/** The four chart tabs over the sessions' points (oldest first). */
export function ProgressCharts({ points, name }: { points: readonly ChartPoint[]; name: string }) {
  const measure = useRef<HTMLDivElement>(null);
  const width = useElementWidth(measure);
  const plotWidth = Math.max(0, width - Y_AXIS_WIDTH - MARGIN.right - xAxis.padding.left - xAxis.padding.right);
  const shown = useMemo(() => (width > 0 ? fitPoints(points, maxPointsFor(plotWidth)) : []), [points, plotWidth, width]);
  const dots = showDots(shown.length, plotWidth);
  const dot = (color: string) => (dots ? seriesDot(color) : false);
  // The series grow in from script, where the stylesheet's reduced motion does not reach.
  const animate = !useReducedMotion();
  const chart = { data: shown, margin: MARGIN, accessibilityLayer: false } as const;

  return (
    <Tabs defaultValue="rate">
      <TabsList className="flex-wrap">
        <TabsTrigger value="rate">Vocalization Rate</TabsTrigger>
        <TabsTrigger value="quiet">Quiet Ratio</TabsTrigger>
        <TabsTrigger value="types">Type Breakdown</TabsTrigger>
        <TabsTrigger value="timing">Timing</TabsTrigger>
        <TabsTrigger value="restless">Restlessness</TabsTrigger>
      </TabsList>
      {/* Measures the width every tab's chart gets, so the grouping is known before a chart draws. */}
      <div ref={measure} className="mx-5 h-0" aria-hidden />
      <TabsContent value="rate">
        <ChartCard points={shown} series={RATE} title={`${name}'s Vocalization Rate Per Report Card`} icon={PawPrint}>
          <ChartFrame height={HEIGHT}>
            <LineChart {...chart}>
              <CartesianGrid {...chartGridProps} />
              <XAxis {...xAxis} />
              <YAxis {...chartAxisProps} />
              <Tooltip {...chartTooltipProps} labelFormatter={tooltipLabel} />
              <Line
                {...line}
                dataKey="perMinute"
                isAnimationActive={animate}
                name="Vocalizations/min"
                stroke={SERIES_COLORS.barks}
                dot={dot(SERIES_COLORS.barks)}
                activeDot={seriesActiveDot(SERIES_COLORS.barks)}
              />
            </LineChart>
          </ChartFrame>
        </ChartCard>
      </TabsContent>
      <TabsContent value="quiet">
        <ChartCard points={shown} series={QUIET} title={`How Quiet Is ${name}? (higher is better)`} icon={Volume2}>
          <ChartFrame height={HEIGHT}>
            <AreaChart {...chart}>
              <defs>
                <linearGradient id={QUIET_GRADIENT_ID} x1="0" y1="0" x2="0" y2="1">
                  <stop offset="0%" stopColor={SERIES_COLORS.calm} stopOpacity={0.3} />
                  <stop offset="100%" stopColor={SERIES_COLORS.calm} stopOpacity={0.02} />
                </linearGradient>
              </defs>
              <CartesianGrid {...chartGridProps} />
              <XAxis {...xAxis} />
              <YAxis {...chartAxisProps} domain={[0, 100]} unit="%" />
              <Tooltip {...chartTooltipProps} labelFormatter={tooltipLabel} formatter={(value) => `${value}%`} />
              <Area
                {...line}
                dataKey="quietRatio"
                isAnimationActive={animate}
                name="Quiet %"
                stroke={SERIES_COLORS.calm}
                fill={`url(#${QUIET_GRADIENT_ID})`}
                dot={dot(SERIES_COLORS.calm)}
                activeDot={seriesActiveDot(SERIES_COLORS.calm)}
              />
            </AreaChart>
          </ChartFrame>
        </ChartCard>
      </TabsContent>
      <TabsContent value="types">
        <ChartCard points={shown} series={TYPES} title={`What Does ${name} Do? Per Report Card`} icon={Dog}>
          <ChartFrame height={HEIGHT}>
            <BarChart {...chart}>
              <CartesianGrid {...chartGridProps} />
              <XAxis {...xAxis} />
              <YAxis {...chartAxisProps} allowDecimals={false} />
              <Tooltip {...chartTooltipProps} labelFormatter={tooltipLabel} />
              <Legend {...chartLegendProps} />
              <Bar dataKey="barks" name="Barks" stackId="types" fill={SERIES_COLORS.barks} isAnimationActive={animate} />
              <Bar dataKey="howls" name="Howls" stackId="types" fill={SERIES_COLORS.howls} isAnimationActive={animate} />
              <Bar dataKey="whimpers" name="Whimpers" stackId="types" fill={SERIES_COLORS.calm} radius={[4, 4, 0, 0]} isAnimationActive={animate} />
            </BarChart>
          </ChartFrame>
        </ChartCard>
      </TabsContent>
      <TabsContent value="timing">
        <ChartCard points={shown} series={TIMING} title={`${name}'s Patience & Longest Quiet Streak`} icon={Timer}>
          <ChartFrame height={HEIGHT}>
            <LineChart {...chart}>
              <CartesianGrid {...chartGridProps} />
              <XAxis {...xAxis} />
              <YAxis {...chartAxisProps} unit="s" />
              <Tooltip
                {...chartTooltipProps}
                labelFormatter={tooltipLabel}
                formatter={(value) => `${Math.round(Number(value))}s`}
              />
              <Legend {...chartLegendProps} />
              <Line
                {...line}
                dataKey="timeToFirst"
                isAnimationActive={animate}
                name="Time to first bark"
                stroke={SERIES_COLORS.howls}
                connectNulls
                dot={dot(SERIES_COLORS.howls)}
                activeDot={seriesActiveDot(SERIES_COLORS.howls)}
              />
              <Line
                {...line}
                dataKey="quietStreak"
                isAnimationActive={animate}
                name="Longest quiet streak"
                stroke={SERIES_COLORS.calm}
                dot={dot(SERIES_COLORS.calm)}
                activeDot={seriesActiveDot(SERIES_COLORS.calm)}
              />
            </LineChart>
          </ChartFrame>
        </ChartCard>
      </TabsContent>
      <TabsContent value="restless">
        <ChartCard points={shown} series={RESTLESS} title={`${name}'s Restless Minutes Per Report Card (from the camera)`} icon={Footprints}>
          <ChartFrame height={HEIGHT}>
            <LineChart {...chart}>
              <CartesianGrid {...chartGridProps} />
              <XAxis {...xAxis} />
              <YAxis {...chartAxisProps} unit="m" />
              <Tooltip {...chartTooltipProps} labelFormatter={tooltipLabel} formatter={(value) => `${value} min`} />
              <Line
                {...line}
                dataKey="restlessMinutes"
                isAnimationActive={animate}
                name="Restless minutes"
                stroke={SERIES_COLORS.howls}
                connectNulls
                dot={dot(SERIES_COLORS.howls)}
                activeDot={seriesActiveDot(SERIES_COLORS.howls)}
              />
            </LineChart>
          </ChartFrame>
        </ChartCard>
      </TabsContent>
    </Tabs>
  );
}
