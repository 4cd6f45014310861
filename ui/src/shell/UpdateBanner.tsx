import { useEffect, useRef, useSyncExternalStore } from "react";
import { Download, Loader2, CheckCircle2, RefreshCw, X } from "lucide-react";
import { ProblemNotice } from "@/components/ProblemNotice";
import { Button } from "@/components/ui/button";
import type { UpdateBannerModel } from "@/services/updates/update-models";

const SHADOW = "0 20px 44px -14px rgba(74,56,32,0.20), 0 8px 18px -10px rgba(74,56,32,0.12)";

/** The main frame's update card: one check shortly after start, then install and restart. */
export function UpdateBanner({ model }: { model: UpdateBannerModel }) {
  const { status, dismissed } = useSyncExternalStore(model.subscribe, model.getState);
  useEffect(() => model.scheduleCheck(), [model]);
  // The banner fails only installing or restarting: the step decides the owner's sentence,
  // and the updater's own text (key ids, signatures) waits behind Details.
  const failedStep = useRef<"install" | "restart">("install");
  if (status.kind === "downloading") failedStep.current = "install";
  if (status.kind === "ready") failedStep.current = "restart";

  if (status.kind === "hidden" || dismissed) return null;
  const small = "h-7 px-2.5 text-[11px] [&_svg]:size-3";
  return (
    <div
      role="status"
      data-testid="update-banner"
      className="fixed right-4 bottom-4 z-50 w-[300px] rounded-lg border border-border bg-card p-3 text-card-foreground"
      style={{ boxShadow: SHADOW }}
    >
      <div className="flex items-center gap-2">
        {status.kind === "available" && <Download className="size-4 shrink-0 text-primary" />}
        {status.kind === "downloading" && <Loader2 className="size-4 shrink-0 animate-spin text-primary" />}
        {status.kind === "ready" && <CheckCircle2 className="size-4 shrink-0 text-calm" />}
        {status.kind === "error" && <RefreshCw className="size-4 shrink-0 text-destructive" />}
        <p className="min-w-0 flex-1 truncate text-sm" data-testid="update-banner-text">
          {status.kind === "available" && `Update v${status.version} available`}
          {status.kind === "downloading" && "Downloading update..."}
          {status.kind === "ready" && "Update installed — restart to apply"}
          {status.kind === "error" && (failedStep.current === "restart" ? "Restart failed" : "Update not installed")}
        </p>
        <button
          type="button"
          aria-label="Close"
          className="rounded p-0.5 text-muted-foreground hover:bg-muted"
          onClick={() => model.dismiss()}
        >
          <X className="size-3.5" />
        </button>
      </div>
      {status.kind === "error" && (
        <ProblemNotice details={status.message} className="mt-2" testId="update-banner-problem">
          {failedStep.current === "restart"
            ? "HoundLog could not restart itself. The update is installed: close HoundLog and open it again to use it."
            : "The update was not installed. HoundLog keeps its current version and works as before; try again later."}
        </ProblemNotice>
      )}
      {status.kind !== "downloading" && (
        <div className="mt-2 flex justify-end">
          {status.kind === "available" && (
            <Button size="sm" className={small} onClick={() => void model.install()}>
              <Download /> Install Update
            </Button>
          )}
          {status.kind === "ready" && (
            <Button size="sm" className={small} onClick={() => void model.restart()}>
              <RefreshCw /> Restart Now
            </Button>
          )}
          {status.kind === "error" && (
            <Button size="sm" variant="outline" className={small} onClick={() => void model.install()}>
              <RefreshCw /> Retry
            </Button>
          )}
        </div>
      )}
    </div>
  );
}
