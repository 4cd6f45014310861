import { TriangleAlert } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { deleteQuestion } from "./history-rows";

export interface DeleteTarget {
  id: number;
  date: string;
}

/**
 * Asks before a session is deleted for good. "Delete permanently" runs
 * `onConfirm` and closes the dialog however that ends; cancelling, a click
 * outside or Escape close it without change.
 */
export function DeleteDialog({
  target,
  name,
  onConfirm,
  onClose,
}: {
  target: DeleteTarget | null;
  name: string;
  onConfirm: (id: number) => Promise<void>;
  onClose: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const confirm = async () => {
    if (!target || busy) return;
    setBusy(true);
    try {
      await onConfirm(target.id);
    } finally {
      setBusy(false);
      onClose();
    }
  };
  return (
    <Dialog open={target !== null} onOpenChange={(open) => !open && !busy && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <TriangleAlert className="size-5 text-destructive" aria-hidden />
            Delete Report Card
          </DialogTitle>
          <DialogDescription>{target ? deleteQuestion(name, target.date) : ""}</DialogDescription>
        </DialogHeader>
        <p className="rounded-md bg-muted px-3 py-2 text-xs text-muted-foreground">
          Tip: If you just want to exclude this session from your progress charts, use the hide button instead.
        </p>
        <DialogFooter>
          <Button variant="outline" onClick={onClose} disabled={busy}>
            Cancel
          </Button>
          <Button variant="destructive" onClick={confirm} disabled={busy}>
            Delete permanently
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
