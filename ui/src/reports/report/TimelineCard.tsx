import { ChartColumn } from "lucide-react";
import { useMemo } from "react";
import { Bar, BarChart, CartesianGrid, Tooltip, XAxis, YAxis } from "recharts";
import { ChartFrame, ChartText, SERIES_COLORS, chartAxisProps, chartGridProps, chartTooltipProps } from "@/components/chart";
import { Card } from "@/components/ui/card";
import { countedEvents, type Correction, type SessionActivity, type VocalizationEvent } from "@/data";
import { ActivityTrack } from "./ActivityTrack";
import { readMotion } from "./activity-track";
import { EventTimeline } from "./EventTimeline";
import { timelineBuckets, timelineText } from "./timeline";

// The chart's plot area, so the Activity track under it shares its time axis.
const MARGIN = { top: 4, right: 4, bottom: 0, left: -16 };
const Y_AXIS_WIDTH = 60;

export function TimelineCard({
  events,
  durationSeconds,
  activity = null,
  onCorrect,
}: {
  events: readonly VocalizationEvent[];
  durationSeconds: number | null;
  /** null when it could not be read, or the session has neither motion nor sounds. */
  activity?: SessionActivity | null;
  onCorrect?: (event: VocalizationEvent, correction: Correction) => void;
}) {
  // The chart counts what the figures count; the list below shows every row.
  const data = useMemo(() => timelineBuckets(countedEvents(events), durationSeconds), [events, durationSeconds]);
  const motion = useMemo(() => readMotion(activity?.motion?.per_second, "the session's motion"), [activity]);
  return (
    <Card id="timeline" className="scroll-mt-4 p-5" data-testid="timeline-card">
      <div className="mb-3 flex items-center gap-2 text-sm font-semibold">
        <ChartColumn className="size-4 text-muted-foreground" aria-hidden />
        Timeline
      </div>
      <ChartFrame height={180} className="[&_.recharts-surface]:outline-none">
        <BarChart data={data} margin={MARGIN} accessibilityLayer={false}>
          <CartesianGrid {...chartGridProps} />
          <XAxis dataKey="label" {...chartAxisProps} />
          <YAxis allowDecimals={false} width={Y_AXIS_WIDTH} {...chartAxisProps} />
          <Tooltip {...chartTooltipProps} />
          <Bar dataKey="barks" name="Barks" stackId="v" fill={SERIES_COLORS.barks} isAnimationActive={false} />
          <Bar dataKey="howls" name="Howls" stackId="v" fill={SERIES_COLORS.howls} isAnimationActive={false} />
          <Bar dataKey="whimpers" name="Whimpers" stackId="v" fill={SERIES_COLORS.calm} radius={[4, 4, 0, 0]} isAnimationActive={false} />
        </BarChart>
      </ChartFrame>
      {activity && (activity.motion || activity.sounds.length > 0) && (
        <ActivityTrack
          values={motion}
          periods={activity.periods}
          sounds={activity.sounds}
          durationSeconds={durationSeconds}
          plotLeft={Y_AXIS_WIDTH + MARGIN.left}
          plotRight={MARGIN.right}
        />
      )}
      <ChartText {...timelineText(data)} />
      <div className="my-5 h-px bg-border" />
      <EventTimeline events={events} sounds={activity?.sounds ?? []} onCorrect={onCorrect} />
    </Card>
  );
}

