import { CircleAlert, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "@/lib/error-text";

const SHOW_MS = 6000;

/** A short notice at the bottom of the report, for saves that failed. */
export function useFailureToast() {
  const [message, setMessage] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const show = useCallback((what: string, failure: unknown) => {
    setMessage(`${what}: ${errorText(failure, "Unknown error")}`);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setMessage(null), SHOW_MS);
  }, []);
  const view = message ? (
    <div
      role="alert"
      className="fixed bottom-6 left-1/2 z-[60] flex max-w-md -translate-x-1/2 items-start gap-2 rounded-lg border border-border bg-card px-4 py-3 text-sm text-card-foreground shadow-card"
      data-testid="failure-toast"
    >
      <CircleAlert className="mt-0.5 size-4 shrink-0 text-destructive" />
      <span className="min-w-0 break-words">{message}</span>
      <button type="button" aria-label="Dismiss" className="ml-2 text-muted-foreground hover:text-foreground" onClick={() => setMessage(null)}>
        <X className="size-4" />
      </button>
    </div>
  ) : null;
  return { show, view };
}
