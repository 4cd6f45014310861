// The report's practice part: the plan against what happened, the owner's
// word on the outcome (which overrides the detector's), and the session's
// context, editable.
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { contextOfRow, setOwnerVerdict, setSessionContext, type DistressEpisode, type Session, type SessionContext } from "@/data";
import { formatMinSec } from "@/lib/format";
import { ContextFields } from "@/training/ContextFields";
import { ownerVerdictOf } from "@/training/history";
import { outcomeOf, outcomeWords, parseStressTime, type Outcome } from "@/training/outcome";
import { formatPlanLength } from "@/training/plan-length";

export function sessionOutcome(session: Session, episodes: readonly DistressEpisode[] | null): Outcome {
  return outcomeOf({
    plannedSeconds: session.planned_seconds ?? null,
    durationSeconds: session.duration_seconds ?? 0,
    episodeStartsMs: (episodes ?? []).map((e) => e.start_ms),
    owner: ownerVerdictOf(session.owner_verdict, session.owner_stress_seconds),
  });
}

/** Beside the grade: the outcome in a word or two. */
export function OutcomeBadge({ outcome }: { outcome: Outcome }) {
  if (outcome.kind === "no plan") return null;
  const calm = outcome.kind === "below";
  return (
    <span
      data-testid="outcome"
      data-outcome={outcome.kind}
      className={`rounded-full px-2.5 py-1 text-xs font-semibold ${calm ? "bg-calm/15 text-calm" : "bg-alert/15 text-alert"}`}
    >
      {outcomeWords(outcome)}
      {outcome.by === "owner" ? " (your word)" : ""}
    </span>
  );
}

type Choice = "detector" | "fine" | "stress";

export function TrainingCard({
  session,
  outcome,
  onSaved,
  onFailure,
}: {
  session: Session;
  outcome: Outcome;
  onSaved: (session: Session) => void;
  onFailure: (what: string, failure: unknown) => void;
}) {
  const [choice, setChoice] = useState<Choice>(session.owner_verdict ?? "detector");
  const [time, setTime] = useState(session.owner_stress_seconds != null ? formatMinSec(session.owner_stress_seconds) : "");
  const [problem, setProblem] = useState<string | null>(null);
  const [context, setContext] = useState<SessionContext>(() => contextOfRow(session));
  const duration = session.duration_seconds ?? 0;

  const saveVerdict = async () => {
    let stress: number | null = null;
    if (choice === "stress") {
      const parsed = parseStressTime(time, duration);
      if (!parsed.ok) return setProblem(parsed.problem);
      stress = parsed.seconds;
    }
    setProblem(null);
    const verdict = choice === "detector" ? null : choice;
    try {
      await setOwnerVerdict(session.id, verdict, stress);
      onSaved({ ...session, owner_verdict: verdict, owner_stress_seconds: stress });
    } catch (e) {
      onFailure("Failed to save the outcome", e);
    }
  };
  const saveContext = async () => {
    try {
      await setSessionContext(session.id, context);
      onSaved({
        ...session,
        context_who_left: context.whoLeft || null,
        context_exercise: context.exercise,
        context_meal: context.meal === null ? null : context.meal ? 1 : 0,
        context_medication: context.medication || null,
        context_note: context.note || null,
      });
    } catch (e) {
      onFailure("Failed to save the context", e);
    }
  };

  return (
    <Card id="training" className="flex scroll-mt-4 flex-col gap-4 p-5" data-testid="training-card">
      {session.planned_seconds != null && (
        <div className="flex flex-col gap-3">
          <div className="flex flex-wrap items-baseline gap-x-3 gap-y-1">
            <h3 className="text-base font-semibold">Practice absence</h3>
            <span className="text-sm text-muted-foreground">
              Planned {formatPlanLength(session.planned_seconds)} · stayed {formatPlanLength(duration)}
            </span>
            <OutcomeBadge outcome={outcome} />
          </div>
          <fieldset className="flex flex-col gap-2 text-sm">
            <legend className="mb-1 text-xs font-medium text-muted-foreground">What did you see?</legend>
            <label className="flex items-center gap-2">
              <input type="radio" name="verdict" checked={choice === "detector"} onChange={() => setChoice("detector")} />
              As detected
            </label>
            <label className="flex items-center gap-2">
              <input type="radio" name="verdict" checked={choice === "fine"} onChange={() => setChoice("fine")} />
              It was fine
            </label>
            <div className="flex flex-wrap items-center gap-2">
              <label className="flex items-center gap-2">
                <input type="radio" name="verdict" checked={choice === "stress"} onChange={() => setChoice("stress")} />I saw stress signs at
              </label>
              <input
                aria-label="Stress signs at"
                className="h-8 w-20 rounded-md border border-border bg-input px-2 text-center font-mono text-sm"
                placeholder="m:ss"
                value={time}
                onChange={(e) => {
                  setTime(e.target.value);
                  setChoice("stress");
                }}
              />
            </div>
            {problem && (
              <span role="alert" className="text-xs text-destructive" data-testid="verdict-problem">
                {problem}
              </span>
            )}
            <Button size="sm" variant="outline" className="w-fit" onClick={() => void saveVerdict()}>
              Save outcome
            </Button>
          </fieldset>
        </div>
      )}
      <div className="flex flex-col gap-2">
        <h3 className="text-sm font-semibold">Context</h3>
        <ContextFields idPrefix="report-context" value={context} onChange={setContext} />
        <Button size="sm" variant="outline" className="w-fit" onClick={() => void saveContext()}>
          Save context
        </Button>
      </div>
    </Card>
  );
}
