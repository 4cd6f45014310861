import { ArrowLeft, Cake, Pencil, Share2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Tooltip } from "@/components/ui/tooltip";
import { updateSessionTitle } from "@/data";
import { useReducedMotion } from "@/lib/use-reduced-motion";

/** The title to store after an edit, or null when nothing should be stored. */
export function titleToStore(edited: string, shown: string): string | null {
  const trimmed = edited.trim();
  return trimmed === "" || trimmed === shown ? null : trimmed;
}

export function ReportTitle({
  sessionId,
  title,
  onRenamed,
  onFailure,
}: {
  sessionId: number;
  title: string;
  onRenamed: (title: string) => void;
  onFailure: (what: string, failure: unknown) => void;
}) {
  const [editing, setEditing] = useState(false);
  // The browser edits the heading's text itself; a fresh element after each
  // edit lets React show the stored title again.
  const [edits, setEdits] = useState(0);
  const ref = useRef<HTMLHeadingElement>(null);
  const renameButton = useRef<HTMLButtonElement>(null);
  // An edit ended from the keyboard gives focus back to the rename button;
  // one ended by a click elsewhere leaves it where the click put it.
  const refocus = useRef(false);
  useEffect(() => {
    if (editing || !refocus.current) return;
    refocus.current = false;
    renameButton.current?.focus();
  }, [editing]);

  const startEditing = () => {
    setEditing(true);
    requestAnimationFrame(() => {
      const el = ref.current;
      if (!el) return;
      el.focus();
      const range = document.createRange();
      range.selectNodeContents(el);
      const selection = window.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
    });
  };

  const finish = async () => {
    const el = ref.current;
    if (!el || !editing) return;
    const next = titleToStore(el.textContent ?? "", title);
    setEditing(false);
    setEdits((n) => n + 1);
    if (next === null) return;
    try {
      await updateSessionTitle(sessionId, next);
      onRenamed(next);
    } catch (e) {
      console.error("Failed to rename session:", e);
      onFailure("Could not rename the report card", e);
    }
  };

  return (
    <div className="group flex min-w-0 items-center gap-1.5">
      <h1
        key={edits}
        ref={ref}
        contentEditable={editing}
        suppressContentEditableWarning
        spellCheck={false}
        onBlur={() => void finish()}
        onKeyDown={(e) => {
          if (!editing || (e.key !== "Enter" && e.key !== "Escape")) return;
          e.preventDefault();
          // Escape keeps the title as it was: the text goes back before the edit ends.
          if (e.key === "Escape") e.currentTarget.textContent = title;
          refocus.current = true;
          e.currentTarget.blur();
        }}
        aria-label={editing ? "Report card title" : undefined}
        className="min-w-0 truncate rounded text-2xl font-bold outline-none focus-visible:ring-2 focus-visible:ring-ring data-[editing=true]:bg-muted data-[editing=true]:px-1"
        data-editing={editing}
        data-testid="report-title"
      >
        {title}
      </h1>
      {!editing && (
        <Tooltip content="Rename session">
          <button
            type="button"
            ref={renameButton}
            aria-label="Rename session"
            onClick={startEditing}
            className="rounded p-1 text-muted-foreground opacity-0 transition-opacity hover:text-foreground focus-visible:opacity-100 group-hover:opacity-100"
            data-testid="rename"
          >
            <Pencil className="size-4" aria-hidden />
          </button>
        </Tooltip>
      )}
    </div>
  );
}

export interface Section {
  id: string;
  label: string;
}

export function ReportHeader({
  titleSlot,
  subtitle,
  age,
  name,
  canShare,
  onShare,
  sections,
}: {
  titleSlot: React.ReactNode;
  subtitle: string;
  age: string | null;
  name: string;
  canShare: boolean;
  onShare: () => void;
  sections: Section[];
}) {
  const navigate = useNavigate();
  const reducedMotion = useReducedMotion();
  return (
    <header className="flex flex-col gap-3">
      <div className="flex items-start gap-3">
        <Button variant="ghost" size="icon" aria-label="Back" onClick={() => navigate("/history")}>
          <ArrowLeft />
        </Button>
        <div className="min-w-0 flex-1">
          {titleSlot}
          <div className="mt-1 flex flex-wrap items-center gap-2">
            <span className="text-sm text-muted-foreground" data-testid="report-subtitle">
              {subtitle}
            </span>
            {age && (
              <Badge tone="outline" data-testid="age-badge">
                <Cake className="size-3" />
                {name} was {age} old
              </Badge>
            )}
          </div>
        </div>
        {canShare && (
          <Button onClick={onShare} data-testid="share">
            <Share2 /> Share
          </Button>
        )}
      </div>
      <nav className="flex flex-wrap gap-1.5" aria-label="Sections">
        {sections.map((s) => (
          <button
            key={s.id}
            type="button"
            onClick={() => document.getElementById(s.id)?.scrollIntoView({ behavior: reducedMotion ? "auto" : "smooth", block: "start" })}
            className="rounded-full border border-border bg-card px-3 py-1 text-xs font-medium text-muted-foreground hover:bg-muted hover:text-foreground"
          >
            {s.label}
          </button>
        ))}
      </nav>
    </header>
  );
}
