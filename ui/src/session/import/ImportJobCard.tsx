// The import screen's view of its job: every step with its state, the
// analysis's progress, and what to do once the job is over.

import { Circle, CircleCheck, CircleX, ExternalLink, Film, Loader2, RotateCcw } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import type { JobRecord, JobStep } from "@/jobs/jobs";
import { cn } from "@/lib/cn";

/** round(current ÷ total × 100), or 0 when there is no total. */
export function stepPercent({ current, total }: { current: number; total: number }): number {
  return total > 0 ? Math.round((current / total) * 100) : 0;
}

/** "3 vocalizations", "1 vocalization". */
export function vocalizationCount(count: number): string {
  return `${count} vocalization${count === 1 ? "" : "s"}`;
}

function StepIcon({ status }: { status: JobStep["status"] }) {
  switch (status) {
    case "done":
      return <CircleCheck className="size-4 shrink-0 text-calm" aria-label="done" />;
    case "running":
      return <Loader2 className="size-4 shrink-0 animate-spin text-primary" aria-label="running" />;
    case "error":
      return <CircleX className="size-4 shrink-0 text-destructive" aria-label="failed" />;
    default:
      return <Circle className="size-4 shrink-0 text-muted-foreground/40" aria-label="pending" />;
  }
}

function StepLine({ step }: { step: JobStep }) {
  const running = step.status === "running";
  const progress = running ? step.progress : undefined;
  const percent = progress ? stepPercent(progress) : 0;
  // A failed step keeps its failure in view; a running one says what it is doing.
  const detail = running || step.status === "error" ? step.detail : undefined;
  return (
    <li className="flex items-start gap-2.5" data-step={step.id} data-status={step.status}>
      <span className="mt-0.5">
        <StepIcon status={step.status} />
      </span>
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex items-baseline gap-2 text-sm">
          <span className={cn("flex-1", step.status === "pending" && "text-muted-foreground")}>{step.label}</span>
          {progress && (
            <span className="figures text-xs text-muted-foreground">
              {progress.current}/{progress.total} ({percent}%)
            </span>
          )}
        </div>
        {progress && (
          <div className="h-1.5 w-full overflow-hidden rounded-full bg-muted" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100} aria-label={step.label}>
            <div className="h-full bg-primary transition-[width]" style={{ width: `${percent}%` }} />
          </div>
        )}
        {detail && (
          <p className={cn("whitespace-pre-line break-words text-xs", step.status === "error" ? "text-destructive" : "text-muted-foreground")}>
            {detail}
          </p>
        )}
      </div>
    </li>
  );
}

export interface ImportJobCardProps {
  job: JobRecord;
  name: string;
  onViewReport: (sessionId: number) => void;
  onReset: () => void;
}

export function ImportJobCard({ job, name, onViewReport, onReset }: ImportJobCardProps) {
  return (
    <Card className="flex flex-col gap-5 p-6" data-testid="import-job">
      <h2 className="text-lg font-bold">{job.done ? "Import Complete" : "Creating Report Card"}</h2>
      <div className="flex items-center gap-2.5 rounded-md bg-muted/60 px-3 py-2 text-sm">
        <Film className="size-4 shrink-0 text-primary" aria-hidden />
        <span className="min-w-0 flex-1 truncate font-medium" title={job.fileName}>
          {job.fileName}
        </span>
        {job.detectionCount > 0 && (
          <span className="shrink-0 text-xs text-muted-foreground">{vocalizationCount(job.detectionCount)}</span>
        )}
      </div>
      <ol className="flex flex-col gap-3" aria-label="Import steps">
        {job.steps.map((step) => (
          <StepLine key={step.id} step={step} />
        ))}
      </ol>
      <div className="flex flex-wrap items-center gap-2 border-t border-border pt-4">
        {job.done && job.error === undefined && job.sessionId !== undefined && (
          <>
            <Button onClick={() => onViewReport(job.sessionId!)}>
              <ExternalLink aria-hidden />
              View {name}&apos;s Report Card
            </Button>
            <Button variant="outline" onClick={onReset}>
              <RotateCcw aria-hidden />
              Import another
            </Button>
          </>
        )}
        {job.done && job.error !== undefined && (
          <Button variant="outline" onClick={onReset}>
            <RotateCcw aria-hidden />
            Try again
          </Button>
        )}
        {!job.done && (
          <p className="text-xs text-muted-foreground">You can navigate away — this will continue in the background</p>
        )}
      </div>
    </Card>
  );
}
