import { AlertTriangle, Smartphone } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { errorText } from "@/lib/error-text";
import { unpairPhones } from "@/platform/monitor-pairing";

type Outcome = { kind: "none" } | { kind: "done" } | { kind: "failed"; text: string };

/**
 * Unpairing every phone. Its failure is shown, not only logged: the owner
 * must not believe a lost phone is locked out when it is not.
 */
export function PhonesCard() {
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>({ kind: "none" });

  const unpair = async () => {
    setBusy(true);
    try {
      await unpairPhones();
      setOutcome({ kind: "done" });
    } catch (e) {
      console.error("Failed to unpair phones:", e);
      setOutcome({ kind: "failed", text: errorText(e, "The phones could not be unpaired") });
    }
    setBusy(false);
    setConfirming(false);
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <Smartphone className="size-4" /> Paired Phones
        </CardTitle>
        <CardDescription>Phones that scanned the QR code can watch the monitor until you unpair them</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-2">
        <Button
          variant="outline"
          className="self-start border-destructive/50 text-destructive hover:bg-destructive/10"
          onClick={() => setConfirming(true)}
        >
          Unpair all phones
        </Button>
        {outcome.kind === "done" && (
          <p className="text-sm text-muted-foreground" role="status">
            All phones are unpaired. Scan the new QR code on the Monitor screen to pair a phone again.
          </p>
        )}
        {outcome.kind === "failed" && (
          <p className="text-sm text-destructive" role="alert">
            Could not unpair the phones: {outcome.text}
          </p>
        )}
      </CardContent>
      <Dialog open={confirming} onOpenChange={(open) => !busy && setConfirming(open)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle className="flex items-center gap-2">
              <AlertTriangle className="size-5 text-destructive" /> Unpair All Phones
            </DialogTitle>
            <DialogDescription>
              Every phone that scanned the QR code loses access at once, including any that is watching now. To watch
              again, scan the new QR code on the Monitor screen.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setConfirming(false)} disabled={busy}>
              Cancel
            </Button>
            <Button variant="destructive" onClick={unpair} disabled={busy}>
              {busy ? "Unpairing..." : "Unpair all phones"}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </Card>
  );
}
