// Closing the window while a session or a job runs asks first. The core
// holds the window's closing while the page says so (set_close_guard) and
// tells the page on the desktop channel; "Finish and quit" finishes the
// session as Finish does, waits a few seconds for its reel and quits.

import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from "@/components/ui/dialog";
import { useJobRegistry } from "@/jobs/JobsProvider";
import type { JobRegistry } from "@/jobs/jobs";
import type { BridgeCall } from "@/platform/commands";
import type { DesktopEvents } from "@/platform/desktop";
import { useLiveSession } from "@/session/SessionProvider";
import { isActive } from "@/session/session-controller";
import { quitQuestion, REEL_WAIT_MS, type QuitQuestion } from "./quit-guard";

type QuitCall = BridgeCall<"set_close_guard" | "plugin:process|exit">;

/** Resolves once the job under `id` is done, or after `ms`; answers whether it was done. */
function jobDone(registry: JobRegistry, id: string, ms: number): Promise<boolean> {
  return new Promise((resolve) => {
    const check = () => registry.get(id)?.done === true;
    if (check()) return resolve(true);
    const timer = setTimeout(() => {
      unsubscribe();
      resolve(false);
    }, ms);
    const unsubscribe = registry.subscribe(() => {
      if (!check()) return;
      clearTimeout(timer);
      unsubscribe();
      resolve(true);
    });
  });
}

const TEXT: Record<Exclude<QuitQuestion, null>, { title: string; body: string; quit: string; stay: string }> = {
  session: {
    title: "A session is running. Finish it and quit?",
    body:
      "The session is finished and its report card and recording are kept. Its highlight reel is made now if it takes " +
      "a few seconds, otherwise the next time HoundLog starts.",
    quit: "Finish and quit",
    stay: "Keep monitoring",
  },
  reel: {
    title: "A highlight reel is being made",
    body: "If you quit now, it will continue the next time HoundLog starts.",
    quit: "Quit",
    stay: "Keep open",
  },
  import: {
    title: "An import is running",
    body: "Wait for it to finish before quitting: an import stopped now must be started again.",
    quit: "Quit anyway",
    stay: "Wait",
  },
};

export function QuitDialog({ call, events }: { call: QuitCall; events: DesktopEvents }) {
  const registry = useJobRegistry();
  const { session, controller } = useLiveSession();
  const jobs = useSyncExternalStore(registry.subscribe, registry.getJobs);
  const question = quitQuestion(isActive(session), jobs);
  const [asking, setAsking] = useState<Exclude<QuitQuestion, null> | null>(null);
  const [quitting, setQuitting] = useState(false);

  const guarded = question !== null;
  useEffect(() => {
    call("set_close_guard", { active: guarded }).catch((error: unknown) => console.error("Failed to set the close guard:", error));
  }, [call, guarded]);

  // The question as of the latest render, for an event between renders.
  const latest = useRef(question);
  useEffect(() => {
    latest.current = question;
  }, [question]);
  useEffect(() => {
    if (!guarded) return;
    return events.attach({ closeRequested: () => setAsking((shown) => shown ?? latest.current) });
  }, [events, guarded]);

  const quit = async () => {
    setQuitting(true);
    try {
      if (asking === "session") {
        await controller.finish();
        const reel = controller.getState().finished?.reelJobId;
        if (reel) await jobDone(registry, reel, REEL_WAIT_MS);
      }
    } finally {
      await call("plugin:process|exit", { code: 0 }).catch((error: unknown) => {
        console.error("Failed to quit:", error);
        setQuitting(false);
      });
    }
  };

  const text = asking ? TEXT[asking] : null;
  return (
    <Dialog open={text !== null} onOpenChange={(open) => !open && !quitting && setAsking(null)}>
      {text && (
        <DialogContent className="max-w-md" data-testid="quit-dialog">
          <DialogTitle>{text.title}</DialogTitle>
          <DialogDescription>{text.body}</DialogDescription>
          <DialogFooter>
            <Button variant="outline" disabled={quitting} onClick={() => setAsking(null)}>
              {text.stay}
            </Button>
            <Button disabled={quitting} onClick={() => void quit()}>
              {quitting ? (asking === "session" ? "Finishing…" : "Quitting…") : text.quit}
            </Button>
          </DialogFooter>
        </DialogContent>
      )}
    </Dialog>
  );
}
