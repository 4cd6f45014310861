import { Footprints } from "lucide-react";
import type { RestlessPeriodRow, SoundEventRow } from "@/data";
import { cn } from "@/lib/cn";
import { activityText, activityTrack } from "./activity-track";

/**
 * The Activity track under the timeline chart: drawn over the chart's plot
 * area only (`plotLeft` and `plotRight` pixels in from the card's edges), so
 * a minute here sits under the same minute of the bars.
 */
export function ActivityTrack({
  values,
  periods,
  sounds,
  durationSeconds,
  plotLeft,
  plotRight,
}: {
  /** Per-second motion; empty for a session without a camera (only the sounds are drawn). */
  values: readonly number[];
  periods: readonly RestlessPeriodRow[];
  sounds: readonly SoundEventRow[];
  durationSeconds: number | null;
  plotLeft: number;
  plotRight: number;
}) {
  const track = activityTrack(values, periods, sounds, durationSeconds);
  return (
    <div className="relative mt-2" data-testid="activity-track" role="img" aria-label={activityText(periods, sounds)}>
      <div className="absolute left-0 top-1 flex items-center gap-1 text-[10px] text-muted-foreground" style={{ width: plotLeft }} aria-hidden>
        <Footprints className="size-3" />
        Activity
      </div>
      <div className="relative h-10 rounded-sm bg-muted/60" style={{ marginLeft: plotLeft, marginRight: plotRight }}>
        {track.bands.map((band, i) => (
          <span
            key={i}
            title={`Restless ${band.label}`}
            className="absolute inset-y-0 rounded-sm bg-warn/30"
            style={{ left: `${band.left}%`, width: `max(${band.width}%, 2px)` }}
            data-testid="restless-band"
          />
        ))}
        {values.length > 0 && (
          <svg className="absolute inset-0 size-full overflow-visible" viewBox="0 0 100 1" preserveAspectRatio="none" aria-hidden>
            <polyline points={track.line} fill="none" stroke="var(--color-warn)" strokeWidth={1.5} vectorEffect="non-scaling-stroke" />
          </svg>
        )}
        {track.marks.map((mark, i) => (
          <span
            key={i}
            title={mark.label}
            className={cn("absolute -bottom-1.5 size-2.5 -translate-x-1/2 rotate-45 rounded-[1px] border border-card", mark.kind === "destruction" ? "bg-alert" : "bg-foreground")}
            style={{ left: `${mark.left}%` }}
            data-testid="sound-mark"
            data-kind={mark.kind}
          />
        ))}
      </div>
    </div>
  );
}
