import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { CheckCircle2, Download, Loader2, RefreshCw } from "lucide-react";
import { ProblemNotice } from "@/components/ProblemNotice";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { systemPackageOf, UpdatePanelModel, type Updater } from "@/services/updates/update-models";

/** The "Updates" card of the About tab. Its state lives as long as the card. */
export function UpdatePanel({ updater }: { updater: Updater }) {
  const [model] = useState(() => new UpdatePanelModel(updater));
  const { version, status } = useSyncExternalStore(model.subscribe, model.getState);
  useEffect(() => {
    void model.open();
  }, [model]);
  // What failed decides the owner's sentence; the updater's own text (key ids, signatures) waits behind Details.
  const failedStep = useRef<"check" | "install">("check");
  if (status.kind === "checking") failedStep.current = "check";
  if (status.kind === "downloading") failedStep.current = "install";

  return (
    <Card data-testid="update-panel">
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <RefreshCw className="size-4 text-muted-foreground" />
          Updates
        </CardTitle>
        <CardDescription>Currently running v{version}</CardDescription>
      </CardHeader>
      <CardContent className="space-y-3 text-sm">
        {status.kind === "idle" && (
          <Button variant="outline" onClick={() => void model.check()}>
            <RefreshCw />
            Check for updates
          </Button>
        )}
        {status.kind === "checking" && (
          <p className="flex items-center gap-2 text-muted-foreground">
            <Loader2 className="size-4 animate-spin" />
            Checking for updates...
          </p>
        )}
        {status.kind === "up-to-date" && (
          <p className="flex items-center gap-2">
            <CheckCircle2 className="size-4 text-calm" />
            You're on the latest version
          </p>
        )}
        {status.kind === "available" && (
          <>
            <p className="flex items-center gap-2 font-medium">
              <Download className="size-4 text-primary" />v{status.version} available
            </p>
            {status.body !== "" && (
              <div
                className="max-h-48 overflow-y-auto whitespace-pre-wrap rounded-md border border-border p-3 text-xs text-muted-foreground"
                data-testid="update-notes"
              >
                {status.body}
              </div>
            )}
            <Button onClick={() => void model.install()}>
              <Download />
              Download & Install
            </Button>
          </>
        )}
        {status.kind === "downloading" && (
          <p className="flex items-center gap-2 text-muted-foreground">
            <Loader2 className="size-4 animate-spin" />
            Downloading update...
          </p>
        )}
        {status.kind === "ready" && (
          <div className="space-y-1">
            <p className="flex items-center gap-2">
              <CheckCircle2 className="size-4 text-calm" />
              Update installed
            </p>
            <p className="text-xs text-muted-foreground">Restart HoundLog to apply the update.</p>
          </div>
        )}
        {status.kind === "error" && systemPackageOf(status.message) && (
          <SystemPackageNotice {...systemPackageOf(status.message)!} />
        )}
        {status.kind === "error" && !systemPackageOf(status.message) && (
          <>
            <ProblemNotice details={status.message} className="max-w-none" testId="update-problem">
              {failedStep.current === "install"
                ? "The update was not installed. HoundLog keeps its current version and works as before; try again later."
                : "HoundLog could not check for updates. It works as before; try again later."}
            </ProblemNotice>
            <Button variant="outline" onClick={() => void model.check()}>
              <RefreshCw />
              Try again
            </Button>
          </>
        )}
      </CardContent>
    </Card>
  );
}

/** A system installation updates through apt: the verified package, its digest to compare, and the command. */
function SystemPackageNotice({ path, sha256 }: { path: string; sha256: string }) {
  return (
    <div className="space-y-1" data-testid="update-system-package">
      <p>HoundLog was installed with the system's package manager. The update is downloaded and verified; install it with:</p>
      <code className="block select-all break-all rounded-md border border-border p-2 text-xs">sudo apt install {path}</code>
      <p className="text-xs text-muted-foreground">
        Before installing, check that <code>sha256sum</code> shows the same digest:
      </p>
      <code className="block select-all break-all rounded-md border border-border p-2 text-xs" data-testid="update-sha256">
        {sha256}
      </code>
    </div>
  );
}
