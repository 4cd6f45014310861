import { Activity, BellRing, DoorOpen, Footprints, Timer, TrendingDown, Volume2, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { Card } from "@/components/ui/card";
import type { DistressEpisode, SessionActivity, SessionStats, SessionWithStats } from "@/data";
import { doorFigure, readMotion, restlessFigure } from "./activity-track";
import { cn } from "@/lib/cn";
import { countOf, formatReportDuration } from "@/lib/format";
import { GradeStamp } from "../GradeStamp";
import { ActivityStrip } from "./ActivityStrip";
import { statChanges, type ChangeFigure } from "./change";
import { episodeSpans, episodesFigure } from "./episodes";

function Figure({ icon: Icon, label, value, sub, change }: { icon: LucideIcon; label: string; value: string; sub: string; change: ChangeFigure | null }) {
  return (
    <div className="min-w-0" data-figure={label}>
      <div className="flex items-center gap-1.5 text-xs text-muted-foreground">
        <Icon className="size-3.5" />
        {label}
      </div>
      <div className="mt-1 flex items-baseline gap-1.5">
        <span className="font-mono text-2xl font-bold tabular-nums" data-testid="figure-value">
          {value}
        </span>
        {change && (
          <span className={cn("text-[9px] font-semibold", change.tone === "better" ? "text-calm" : "text-alert")} data-testid="figure-change" data-tone={change.tone}>
            {change.text}
          </span>
        )}
      </div>
      <div className="text-[11px] text-muted-foreground">{sub}</div>
    </div>
  );
}

function LegendItem({ className, text }: { className: string; text: string }) {
  return (
    <span className="flex items-center gap-1.5">
      <span className={cn("size-2 rounded-[2px]", className)} />
      {text}
    </span>
  );
}

export function StatsCard({
  stats,
  grade,
  baseline,
  offsetsMs,
  durationSeconds,
  episodes = null,
  outcome = null,
  activity = null,
}: {
  stats: SessionStats;
  grade: string;
  baseline: SessionWithStats | null;
  offsetsMs: readonly number[];
  durationSeconds: number;
  /** null when they could not be read: the line is left out rather than wrong. */
  episodes?: readonly DistressEpisode[] | null;
  /** Beside the grade: a planned absence's outcome. */
  outcome?: ReactNode;
  /** Its restless and door figures show when the session had a camera. */
  activity?: SessionActivity | null;
}) {
  const changes = statChanges(stats, baseline);
  const tff = stats.time_to_first_seconds;
  return (
    <Card id="stats" className="relative scroll-mt-4 p-5" data-testid="stats-card">
      <GradeStamp letter={grade} className="absolute right-5 top-4" />
      {outcome && <div className="absolute right-5 top-[5.25rem]">{outcome}</div>}
      <div className="grid grid-cols-2 gap-5 pr-16 sm:grid-cols-4">
        <Figure
          icon={Activity}
          label="Vocalizations"
          value={String(stats.total_vocalizations)}
          sub={`${stats.vocalizations_per_minute.toFixed(1)}/min`}
          change={changes.vocalizations}
        />
        <Figure icon={Timer} label="First Bark" value={tff === null ? "—" : formatReportDuration(tff)} sub="after start" change={changes.firstBark} />
        <Figure
          icon={TrendingDown}
          label="Quiet Streak"
          value={formatReportDuration(stats.longest_quiet_streak_seconds)}
          sub="longest"
          change={changes.quietStreak}
        />
        <Figure icon={Volume2} label="Quiet Ratio" value={`${Math.round(stats.quiet_ratio * 100)}%`} sub="of session" change={changes.quietRatio} />
      </div>
      <div className="mt-4 flex flex-wrap gap-4 text-xs text-muted-foreground" data-testid="legend">
        <LegendItem className="bg-alert" text={countOf(stats.bark_count, "bark")} />
        <LegendItem className="bg-warn" text={countOf(stats.howl_count, "howl")} />
        <LegendItem className="bg-calm" text={countOf(stats.whimper_count, "whimper")} />
        {episodes && (
          <span className="flex items-center gap-1.5 font-medium text-foreground" data-testid="episodes-figure">
            <BellRing className="size-3.5 text-alert" aria-hidden />
            {episodesFigure(episodes)}
          </span>
        )}
        {activity?.motion && (
          <span className="flex items-center gap-1.5 font-medium text-foreground" data-testid="restless-figure">
            <Footprints className="size-3.5 text-warn" aria-hidden />
            {restlessFigure(activity.periods)}
          </span>
        )}
        {activity?.motion?.door_zone_per_second != null && (
          <span className="flex items-center gap-1.5 font-medium text-foreground" data-testid="door-figure">
            <DoorOpen className="size-3.5 text-warn" aria-hidden />
            {doorFigure(readMotion(activity.motion.door_zone_per_second, "the door zone's motion"))}
          </span>
        )}
      </div>
      {offsetsMs.length > 0 && durationSeconds > 0 && (
        <ActivityStrip offsetsMs={offsetsMs} durationSeconds={durationSeconds} episodes={episodeSpans(episodes ?? [], durationSeconds)} />
      )}
    </Card>
  );
}

