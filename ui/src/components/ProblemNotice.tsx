// A failure as the owner reads it: a sentence that says what happened, what
// still works and what to do, with the technical text behind "Details" for
// whoever helps them (a support mail, a bug report).

import { ChevronDown, TriangleAlert } from "lucide-react";
import { useId, useState, type ReactNode } from "react";
import { cn } from "@/lib/cn";

export interface ProblemNoticeProps {
  /** What happened and what to do, in the owner's words. */
  children: ReactNode;
  /** The technical text (the system's own message); no toggle without one. */
  details?: string | null;
  className?: string;
  /** "alert" announces the notice at once; "status" for one that only explains. */
  role?: "alert" | "status";
  testId?: string;
}

export function ProblemNotice({ children, details, className, role = "alert", testId }: ProblemNoticeProps) {
  const [open, setOpen] = useState(false);
  const detailsId = useId();
  return (
    <div
      role={role}
      data-testid={testId}
      className={cn(
        "flex max-w-md flex-col gap-1 rounded-lg border border-destructive/30 bg-destructive/10 px-3 py-2 text-left text-sm text-destructive",
        className,
      )}
    >
      <div className="flex items-start gap-2">
        <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
        <div className="min-w-0 flex-1 break-words">{children}</div>
      </div>
      {details && (
        <>
          <button
            type="button"
            aria-expanded={open}
            aria-controls={detailsId}
            onClick={() => setOpen((o) => !o)}
            className="ml-6 inline-flex w-fit cursor-pointer items-center gap-1 rounded text-xs font-medium underline-offset-2 hover:underline focus-visible:outline-2 focus-visible:outline-ring"
          >
            Details
            <ChevronDown className={cn("size-3.5 transition-transform", open && "rotate-180")} aria-hidden />
          </button>
          {open && (
            <pre
              id={detailsId}
              className="ml-6 whitespace-pre-wrap break-all rounded bg-background/60 px-2 py-1 font-mono text-[11px] text-muted-foreground"
            >
              {details}
            </pre>
          )}
        </>
      )}
    </div>
  );
}
