import { ChartText } from "@/components/chart";
import type { EpisodeSpan } from "./episodes";
import { stripGradient, stripLabels, stripText } from "./strip";

/** Where in the session the vocalizations fell, as one gradient bar with time labels, and the distress episodes under it. */
export function ActivityStrip({
  offsetsMs,
  durationSeconds,
  episodes = [],
}: {
  offsetsMs: readonly number[];
  durationSeconds: number;
  episodes?: readonly EpisodeSpan[];
}) {
  const labels = stripLabels(durationSeconds);
  return (
    <div className="mt-4" data-testid="activity-strip">
      <div aria-hidden>
        <div className="h-5 w-full rounded-full" style={{ background: stripGradient(offsetsMs, durationSeconds) }} />
      </div>
      {episodes.length > 0 && (
        <div
          className="relative mt-1 h-1.5 w-full"
          role="img"
          aria-label={`Distress episodes: ${episodes.map((span) => span.label).join("; ")}`}
          data-testid="episode-spans"
        >
          {episodes.map((span, i) => (
            <span
              key={i}
              title={`Episode ${i + 1}: ${span.label}`}
              className="absolute top-0 h-1.5 rounded-full bg-alert"
              style={{ left: `${span.left}%`, width: `max(${span.width}%, 6px)` }}
            />
          ))}
        </div>
      )}
      <div aria-hidden className="mt-1 flex justify-between font-mono text-[9px] text-muted-foreground" data-testid="activity-labels">
        {labels.map((l, i) => (
          <span key={i}>{l}</span>
        ))}
      </div>
      <ChartText {...stripText(offsetsMs, durationSeconds)} />
    </div>
  );
}
