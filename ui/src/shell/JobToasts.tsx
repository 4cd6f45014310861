import { AnimatePresence, motion } from "motion/react";
import { ChevronDown, ChevronUp, CircleCheck, CircleX, ExternalLink, Film, Loader2, Circle, X } from "lucide-react";
import { useLayoutEffect, useState } from "react";
import { useNavigate } from "react-router";
import { cn } from "@/lib/cn";
import { jobCounter, jobFailed, jobProgressPercent, jobTitle, type JobRecord, type JobStep } from "@/jobs/jobs";
import { useJobs } from "@/jobs/JobsProvider";

function StepIcon({ status }: { status: JobStep["status"] }) {
  switch (status) {
    case "done":
      return <CircleCheck className="size-4 shrink-0 text-calm" />;
    case "running":
      return <Loader2 className="size-4 shrink-0 animate-spin text-primary" />;
    case "error":
      return <CircleX className="size-4 shrink-0 text-destructive" />;
    default:
      return <Circle className="size-4 shrink-0 text-muted-foreground/40" />;
  }
}

function JobToast({ id, job, onDismiss }: { id: string; job: JobRecord; onDismiss: () => void }) {
  const navigate = useNavigate();
  // Expanded while running, collapsed once done, until the user decides.
  const [userExpanded, setUserExpanded] = useState<boolean | null>(null);
  const expanded = userExpanded ?? !job.done;
  const failed = jobFailed(job);
  const percent = jobProgressPercent(job);

  return (
    <motion.div
      layout
      initial={{ opacity: 0, y: 12 }}
      animate={{ opacity: 1, y: 0 }}
      exit={{ opacity: 0, y: 12 }}
      className="relative overflow-hidden rounded-lg border border-border bg-card text-card-foreground"
      style={{ boxShadow: "0 20px 44px -14px rgba(74,56,32,0.20), 0 8px 18px -10px rgba(74,56,32,0.12)" }}
      data-testid={`job-toast-${id}`}
    >
      <div className="flex items-center">
        <button
          type="button"
          className="flex min-w-0 flex-1 items-center gap-2.5 px-3.5 py-3 text-left"
          onClick={() => setUserExpanded(!expanded)}
          aria-expanded={expanded}
        >
          {job.done ? (
            failed ? (
              <CircleX className="size-5 shrink-0 text-destructive" />
            ) : (
              <CircleCheck className="size-5 shrink-0 text-calm" />
            )
          ) : (
            <Film className="size-5 shrink-0 animate-pulse text-primary" />
          )}
          <div className="min-w-0 flex-1">
            <div className="truncate text-sm font-semibold">{jobTitle(job)}</div>
            <div className="truncate text-xs text-muted-foreground">{job.fileName}</div>
          </div>
          <span className="figures text-xs text-muted-foreground">{jobCounter(job)}</span>
          {expanded ? <ChevronDown className="size-4 text-muted-foreground" /> : <ChevronUp className="size-4 text-muted-foreground" />}
        </button>
        {job.done && (
          <button type="button" aria-label="Dismiss" className="mr-2 rounded-md p-1 text-muted-foreground hover:bg-muted" onClick={onDismiss}>
            <X className="size-4" />
          </button>
        )}
      </div>
      {expanded && (
        <div className="flex flex-col gap-1.5 border-t border-border px-3.5 py-2.5">
          {job.steps.map((step) => (
            <div key={step.id} className="flex items-center gap-2 text-xs">
              <StepIcon status={step.status} />
              <span className={cn("flex-1", step.status === "pending" && "text-muted-foreground")}>{step.label}</span>
              {step.status === "running" && step.progress && (
                <span className="figures text-muted-foreground">
                  {step.progress.current}/{step.progress.total}
                </span>
              )}
            </div>
          ))}
        </div>
      )}
      {/* A finished job's link shows without a click, collapsed or not. */}
      {job.done && !failed && job.sessionId !== undefined && (
        <div className={cn("px-3.5 pb-2.5", expanded ? "-mt-1" : "border-t border-border pt-2")}>
          <button
            type="button"
            className="flex items-center gap-1.5 text-xs font-semibold text-primary hover:underline"
            onClick={() => {
              onDismiss();
              navigate(`/session/${job.sessionId}`);
            }}
          >
            <ExternalLink className="size-3.5" /> View Report Card
          </button>
        </div>
      )}
      {!job.done && percent !== null && (
        <div className="absolute inset-x-0 bottom-0 h-1 bg-muted">
          <div className="h-full bg-primary transition-[width]" style={{ width: `${percent}%` }} />
        </div>
      )}
    </motion.div>
  );
}

/**
 * The stack's height as it is drawn, 0 while it shows nothing: the main frame
 * ends above it, so a toast never covers a screen's content.
 */
function useStackHeight(onHeight: ((px: number) => void) | undefined) {
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    if (!onHeight) return;
    if (!element) {
      onHeight(0);
      return;
    }
    const report = () => onHeight(Math.ceil(element.getBoundingClientRect().height));
    report();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(report);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element, onHeight]);
  return setElement;
}

export function JobToasts({ onHeight }: { onHeight?: (px: number) => void } = {}) {
  const { jobs, activeJobIds } = useJobs();
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  const shown = jobs.filter(([id]) => !activeJobIds.has(id) && !dismissed.has(id));
  const measure = useStackHeight(onHeight);
  if (shown.length === 0) return null;
  return (
    <div ref={measure} className="fixed bottom-4 right-4 z-50 flex w-[340px] max-w-[calc(100vw-32px)] flex-col gap-2" data-testid="job-toasts">
      <AnimatePresence initial={false}>
        {shown.map(([id, job]) => (
          <JobToast key={id} id={id} job={job} onDismiss={() => setDismissed((d) => new Set(d).add(id))} />
        ))}
      </AnimatePresence>
    </div>
  );
}
