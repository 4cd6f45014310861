// The idle screen's plan for the next session: the suggested absence,
// editable, or none; and the session's context, asked before leaving.
import { useEffect, useState } from "react";
import type { SessionContext } from "@/data";
import { ContextFields } from "@/training/ContextFields";
import { formatPlanLength, parsePlanLength, planLengthText } from "@/training/plan-length";
import { usePractice } from "./PracticeProvider";

export function PracticePlan() {
  const p = usePractice();
  const planned = p?.state.plannedSeconds ?? null;
  const edited = p?.state.edited ?? false;
  const [text, setText] = useState(() => (planned === null ? "" : planLengthText(planned)));
  // The suggestion is read again each time the screen opens: the owner may have changed a report's outcome since.
  const practice = p?.practice;
  useEffect(() => {
    void practice?.refresh();
  }, [practice]);
  // A suggestion read after the screen opened fills the field, until the owner types.
  useEffect(() => {
    if (!edited) setText(planned === null ? "" : planLengthText(planned));
  }, [planned, edited]);
  if (!p || !practice) return null;
  const { state } = p;
  const noPlan = state.plannedSeconds === null && !state.planProblem;

  const typed = (value: string) => {
    setText(value);
    const parsed = parsePlanLength(value);
    if (parsed.ok) practice.setPlan(parsed.seconds);
    else practice.refusePlan(parsed.problem);
  };
  const chooseNoPlan = (none: boolean) => {
    if (none) {
      setText("");
      practice.setPlan(null);
    } else typed(planLengthText(state.suggestion?.seconds ?? 60));
  };

  return (
    <div className="flex w-full max-w-md flex-col gap-2 text-left" data-testid="practice-plan">
      <div className="flex flex-wrap items-center gap-2">
        <label htmlFor="practice-length" className="text-sm font-semibold">
          Next practice absence
        </label>
        <input
          id="practice-length"
          className="figures h-9 w-28 rounded-md border border-border bg-input px-2 text-center font-mono text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50"
          value={text}
          placeholder="m:ss"
          disabled={noPlan}
          aria-invalid={state.planProblem !== null}
          aria-describedby="practice-length-note"
          onChange={(e) => typed(e.target.value)}
        />
        <label className="flex items-center gap-1.5 text-sm">
          <input type="checkbox" checked={noPlan} onChange={(e) => chooseNoPlan(e.target.checked)} />
          No plan
        </label>
      </div>
      <div id="practice-length-note" className="text-xs">
        {state.planProblem ? (
          <span role="alert" className="text-destructive" data-testid="plan-problem">
            {state.planProblem}
          </span>
        ) : (
          state.suggestion && (
            <span className="text-muted-foreground" data-testid="plan-suggestion">
              Suggested: {formatPlanLength(state.suggestion.seconds)}
              {state.suggestion.reason === "easy" ? " (an easy one)" : ""}. Come back before your dog gets upset.
            </span>
          )
        )}
      </div>
      <details className="rounded-md border border-border px-3 py-2">
        <summary className="cursor-pointer text-sm font-medium">Before you leave (optional)</summary>
        <div className="pt-3">
          <ContextFields idPrefix="start-context" value={state.context} onChange={(next: SessionContext) => practice.setContext(next)} />
        </div>
      </details>
    </div>
  );
}
