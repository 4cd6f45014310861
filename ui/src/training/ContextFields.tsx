// The session's context as the owner tells it: asked at the start (the last
// session's answers offered again) and editable on the report.
import { EXERCISES, type Exercise, type SessionContext } from "@/data";

const inputClass =
  "h-9 w-full min-w-0 rounded-md border border-border bg-input px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";

const EXERCISE_WORDS: Record<Exercise, string> = { none: "None", walk: "Walk", play: "Play", training: "Training" };

export const exerciseWords = (exercise: Exercise | null): string => (exercise ? EXERCISE_WORDS[exercise] : "");
export const mealWords = (meal: boolean | null): string => (meal === null ? "" : meal ? "Yes" : "No");

function Field({ id, label, children }: { id: string; label: string; children: React.ReactNode }) {
  return (
    <div className="flex min-w-0 flex-col gap-1 text-left">
      <label htmlFor={id} className="text-xs font-medium text-muted-foreground">
        {label}
      </label>
      {children}
    </div>
  );
}

export function ContextFields({ value, onChange, idPrefix }: { value: SessionContext; onChange: (next: SessionContext) => void; idPrefix: string }) {
  const set = (patch: Partial<SessionContext>) => onChange({ ...value, ...patch });
  return (
    <div className="grid w-full grid-cols-1 gap-3 sm:grid-cols-2" data-testid="context-fields">
      <Field id={`${idPrefix}-who`} label="Who left">
        <input id={`${idPrefix}-who`} className={inputClass} value={value.whoLeft} onChange={(e) => set({ whoLeft: e.target.value })} />
      </Field>
      <Field id={`${idPrefix}-exercise`} label="Exercise before">
        <select
          id={`${idPrefix}-exercise`}
          className={inputClass}
          value={value.exercise ?? ""}
          onChange={(e) => set({ exercise: e.target.value === "" ? null : (e.target.value as Exercise) })}
        >
          <option value="">Not said</option>
          {EXERCISES.map((x) => (
            <option key={x} value={x}>
              {EXERCISE_WORDS[x]}
            </option>
          ))}
        </select>
      </Field>
      <Field id={`${idPrefix}-meal`} label="Meal before">
        <select
          id={`${idPrefix}-meal`}
          className={inputClass}
          value={value.meal === null ? "" : value.meal ? "yes" : "no"}
          onChange={(e) => set({ meal: e.target.value === "" ? null : e.target.value === "yes" })}
        >
          <option value="">Not said</option>
          <option value="yes">Yes</option>
          <option value="no">No</option>
        </select>
      </Field>
      <Field id={`${idPrefix}-medication`} label="Medication">
        <input id={`${idPrefix}-medication`} className={inputClass} value={value.medication} onChange={(e) => set({ medication: e.target.value })} />
      </Field>
      <div className="sm:col-span-2">
        <Field id={`${idPrefix}-note`} label="Note">
          <input id={`${idPrefix}-note`} className={inputClass} value={value.note} onChange={(e) => set({ note: e.target.value })} />
        </Field>
      </div>
    </div>
  );
}
