import { CircleCheck, NotebookPen, Save } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { updateSessionNotes } from "@/data";

const SAVED_MS = 3000;

export function NotesCard({
  sessionId,
  initialNotes,
  name,
  onFailure,
}: {
  sessionId: number;
  initialNotes: string;
  name: string;
  onFailure: (what: string, failure: unknown) => void;
}) {
  const [notes, setNotes] = useState(initialNotes);
  const [editing, setEditing] = useState(false);
  const [saved, setSaved] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);

  useEffect(() => () => {
    if (savedTimer.current) clearTimeout(savedTimer.current);
  }, []);

  useEffect(() => {
    if (editing && notes === "") area.current?.focus();
    // Only when editing starts from the empty state.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editing]);

  const save = async () => {
    try {
      await updateSessionNotes(sessionId, notes);
      setSaved(true);
      setEditing(false);
      if (savedTimer.current) clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), SAVED_MS);
    } catch (e) {
      console.error("Failed to save notes:", e);
      onFailure("Could not save the notes", e);
    }
  };

  return (
    <Card id="notes" className="scroll-mt-4 p-5" data-testid="notes-card">
      <div className="mb-3 flex items-center gap-2 text-sm font-semibold">
        <NotebookPen className="size-4 text-muted-foreground" />
        Notes
        {saved && (
          <span className="flex items-center gap-1 text-xs font-medium text-calm" data-testid="notes-saved">
            <CircleCheck className="size-3.5" /> Saved
          </span>
        )}
      </div>
      {editing || notes !== "" ? (
        <div className="flex flex-col gap-2">
          <textarea
            ref={area}
            value={notes}
            onChange={(e) => {
              setNotes(e.target.value);
              setSaved(false);
            }}
            onFocus={() => setEditing(true)}
            placeholder={`What did you try today? How was ${name} before you left?`}
            className="min-h-[5rem] w-full resize-y rounded-md border border-border bg-input px-3 py-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
            data-testid="notes-text"
          />
          <Button size="sm" className="self-end" onClick={save}>
            <Save /> Save
          </Button>
        </div>
      ) : (
        <button
          type="button"
          onClick={() => setEditing(true)}
          className="w-full rounded-md border border-dashed border-border px-3 py-4 text-sm text-muted-foreground hover:bg-muted"
          data-testid="notes-add"
        >
          + Add notes about what you tried, {name}'s mood, etc.
        </button>
      )}
    </Card>
  );
}
