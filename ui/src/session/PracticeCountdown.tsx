// The running session's plan: "Come back in 4:12", then "Time to go back".
import { BellRing, Timer } from "lucide-react";
import { formatClock } from "@/lib/format";
import { formatPlanLength } from "@/training/plan-length";
import { usePractice } from "./PracticeProvider";

export function PracticeCountdown() {
  const running = usePractice()?.state.running ?? null;
  if (!running) return null;
  if (running.due)
    return (
      <div
        role="alert"
        data-testid="come-back"
        className="flex items-center gap-3 rounded-lg border border-primary/40 bg-primary/15 px-4 py-3 text-foreground"
      >
        <BellRing className="size-5 shrink-0 text-primary" aria-hidden />
        <div className="flex flex-col">
          <span className="text-lg font-bold">Time to go back</span>
          <span className="text-sm text-muted-foreground">
            The planned {formatPlanLength(running.plannedSeconds)} are over. Finish the session when you are home.
          </span>
        </div>
      </div>
    );
  return (
    <div data-testid="countdown" className="flex items-center gap-3 rounded-lg border border-border bg-card px-4 py-3">
      <Timer className="size-5 shrink-0 text-muted-foreground" aria-hidden />
      <span className="text-lg font-semibold">
        Come back in <span className="figures">{formatClock(running.remainingSeconds)}</span>
      </span>
      <span className="ml-auto text-xs text-muted-foreground">Plan: {formatPlanLength(running.plannedSeconds)}</span>
    </div>
  );
}
