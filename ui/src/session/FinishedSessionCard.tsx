// The way from Finish to the new Report Card: the idle screen offers the
// session just finished until the owner opens it or starts another. While
// its reel is being made the card shows that job's progress in place (so the
// job has no toast meanwhile), then "Report card ready — View".

import { ClipboardCheck, Film, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { jobFailed, jobProgressPercent, runningStep, type JobRecord } from "@/jobs/jobs";
import { useJobs } from "@/jobs/JobsProvider";

export interface FinishedSessionCardProps {
  reelJobId: string | null;
  onView: () => void;
  onDismiss: () => void;
}

/** The card's state: the reel job under way, or the report ready (a failed reel leaves the report ready). */
export function finishedCardView(job: JobRecord | undefined): { processing: false } | { processing: true; step: string; percent: number } {
  if (!job || job.done || jobFailed(job)) return { processing: false };
  const running = runningStep(job);
  const progress = running?.progress ? ` (${running.progress.current}/${running.progress.total})` : "";
  // The running step's own progress, else the share of steps done.
  const done = job.steps.filter((step) => step.status === "done").length;
  const stepsPercent = job.steps.length > 0 ? Math.round((done / job.steps.length) * 100) : 0;
  return {
    processing: true,
    step: running ? `${running.label}${progress}` : "Starting...",
    percent: jobProgressPercent(job) ?? stepsPercent,
  };
}

export function FinishedSessionCard({ reelJobId, onView, onDismiss }: FinishedSessionCardProps) {
  const { jobs, registry } = useJobs();
  const job = reelJobId ? jobs.find(([id]) => id === reelJobId)?.[1] : undefined;
  const view = finishedCardView(job);

  // Shown here in place, the job has no toast meanwhile (from the same frame on).
  const showing = view.processing && reelJobId !== null;
  useLayoutEffect(() => {
    if (!showing || !reelJobId) return;
    return registry.showInPlace([reelJobId]);
  }, [showing, reelJobId, registry]);

  // The Finish button that led here went with the running screen, and focus
  // with it: it comes to this card, so the keyboard goes on from the new report.
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!document.activeElement || document.activeElement === document.body) card.current?.focus();
  }, []);

  return (
    <Card
      ref={card}
      tabIndex={-1}
      role="region"
      aria-label="Finished session"
      className="flex items-center gap-3 px-5 py-4"
      data-testid="finished-session"
    >
      {view.processing ? (
        <>
          <Film className="size-5 shrink-0 animate-pulse text-primary" aria-hidden />
          <div className="flex min-w-0 flex-1 flex-col gap-1.5">
            <div className="flex items-baseline gap-2 text-sm">
              <span className="font-semibold">Processing…</span>
              <span className="truncate text-xs text-muted-foreground">{view.step}</span>
            </div>
            <div
              className="h-1.5 overflow-hidden rounded-full bg-muted"
              role="progressbar"
              aria-label="Report card progress"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={view.percent}
            >
              <div className="h-full bg-primary transition-[width]" style={{ width: `${view.percent}%` }} />
            </div>
          </div>
        </>
      ) : (
        <>
          <ClipboardCheck className="size-5 shrink-0 text-calm" aria-hidden />
          <p className="flex min-w-0 flex-1 items-center gap-1.5 text-sm font-semibold">
            Report card ready —
            <Button size="sm" className="h-7 px-3" onClick={onView}>
              View
            </Button>
          </p>
        </>
      )}
      <button
        type="button"
        aria-label="Put away"
        className="rounded-md p-1 text-muted-foreground hover:bg-muted hover:text-foreground"
        onClick={onDismiss}
      >
        <X className="size-4" aria-hidden />
      </button>
    </Card>
  );
}
