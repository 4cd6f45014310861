import { ChartText } from "@/components/chart";
import { stripGradient, stripLabels, stripText } from "./strip";

/** Where in the session the vocalizations fell, as one gradient bar with time labels. */
export function ActivityStrip({ offsetsMs, durationSeconds }: { offsetsMs: readonly number[]; durationSeconds: number }) {
  const labels = stripLabels(durationSeconds);
  return (
    <div className="mt-4" data-testid="activity-strip">
      <div aria-hidden>
        <div className="h-5 w-full rounded-full" style={{ background: stripGradient(offsetsMs, durationSeconds) }} />
        <div className="mt-1 flex justify-between font-mono text-[9px] text-muted-foreground" data-testid="activity-labels">
          {labels.map((l, i) => (
            <span key={i}>{l}</span>
          ))}
        </div>
      </div>
      <ChartText {...stripText(offsetsMs, durationSeconds)} />
    </div>
  );
}
