import { ChartColumn } from "lucide-react";
import { useMemo } from "react";
import { Bar, BarChart, CartesianGrid, Tooltip, XAxis, YAxis } from "recharts";
import { ChartFrame, ChartText, SERIES_COLORS, chartAxisProps, chartGridProps, chartTooltipProps } from "@/components/chart";
import { Card } from "@/components/ui/card";
import { countedEvents, type Correction, type VocalizationEvent } from "@/data";
import { EventTimeline } from "./EventTimeline";
import { timelineBuckets, timelineText } from "./timeline";

export function TimelineCard({
  events,
  durationSeconds,
  onCorrect,
}: {
  events: readonly VocalizationEvent[];
  durationSeconds: number | null;
  onCorrect?: (event: VocalizationEvent, correction: Correction) => void;
}) {
  // The chart counts what the figures count; the list below shows every row.
  const data = useMemo(() => timelineBuckets(countedEvents(events), durationSeconds), [events, durationSeconds]);
  return (
    <Card id="timeline" className="scroll-mt-4 p-5" data-testid="timeline-card">
      <div className="mb-3 flex items-center gap-2 text-sm font-semibold">
        <ChartColumn className="size-4 text-muted-foreground" aria-hidden />
        Timeline
      </div>
      <ChartFrame height={180} className="[&_.recharts-surface]:outline-none">
        <BarChart data={data} margin={{ top: 4, right: 4, bottom: 0, left: -16 }} accessibilityLayer={false}>
          <CartesianGrid {...chartGridProps} />
          <XAxis dataKey="label" {...chartAxisProps} />
          <YAxis allowDecimals={false} {...chartAxisProps} />
          <Tooltip {...chartTooltipProps} />
          <Bar dataKey="barks" name="Barks" stackId="v" fill={SERIES_COLORS.barks} isAnimationActive={false} />
          <Bar dataKey="howls" name="Howls" stackId="v" fill={SERIES_COLORS.howls} isAnimationActive={false} />
          <Bar dataKey="whimpers" name="Whimpers" stackId="v" fill={SERIES_COLORS.calm} radius={[4, 4, 0, 0]} isAnimationActive={false} />
        </BarChart>
      </ChartFrame>
      <ChartText {...timelineText(data)} />
      <div className="my-5 h-px bg-border" />
      <EventTimeline events={events} onCorrect={onCorrect} />
    </Card>
  );
}
