import { Dog } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { Onboarding } from "./Onboarding";
import { useProfile } from "@/stores/profile";
import { hideSplash } from "./splash";

export interface GateHooks {
  /** Once per page load, when the first read finds a named profile (launch event, error reporting). */
  onFirstNamedLoad?: () => void;
  /** Each time a non-empty name is known: at first load and on every change (monitor server start). */
  onPetName?: (name: string) => void;
}

/** Chooses between the splash, the start-up error, onboarding and the main frame. */
export function StartupGate({ children, hooks = {} }: { children: ReactNode; hooks?: GateHooks }) {
  const { loading, error, profile } = useProfile();
  const name = profile?.name ?? "";
  const firstLoadHandled = useRef(false);
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;

  // Before the first screen's first paint, so the splash starts to go in the
  // frame that draws the screen rather than a frame later.
  useLayoutEffect(() => {
    if (!loading) hideSplash();
  }, [loading]);

  useEffect(() => {
    if (loading || firstLoadHandled.current) return;
    firstLoadHandled.current = true;
    if (name) hooksRef.current.onFirstNamedLoad?.();
    // Only the first load counts: a profile made by onboarding later in this run does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loading]);

  useEffect(() => {
    if (!loading && name) hooksRef.current.onPetName?.(name);
  }, [loading, name]);

  if (loading) return null;
  if (error) {
    return (
      <div className="flex min-h-screen flex-col items-center justify-center gap-2 p-8 text-center" role="alert">
        <Dog className="size-10 text-destructive" />
        <div className="text-lg font-semibold">Something went wrong</div>
        <div className="max-w-md text-sm text-muted-foreground">{error}</div>
        <button type="button" className="mt-2 text-sm font-semibold text-primary hover:underline" onClick={() => window.location.reload()}>
          Try again
        </button>
      </div>
    );
  }
  if (!name) return <Onboarding />;
  return <>{children}</>;
}
