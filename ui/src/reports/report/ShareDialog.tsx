import * as DialogPrimitive from "@radix-ui/react-dialog";
import { Check, Copy, ImageDown, Loader2, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { useLoad, valueOr } from "@/lib/use-load";
import { writePngToClipboard } from "@/platform/clipboard";
import { saveFileDialog } from "@/platform/dialog";
import { copyFile, saveClip } from "@/platform/media";
import type { CardRecord } from "../card-image/layout";
import { renderReportCard } from "../card-image/render";
import { cardFileName } from "./card-record";

const COPIED_MS = 2000;

/**
 * Previews the report card image and copies or saves it. The image is drawn
 * each time the dialog opens and dropped when it closes.
 */
export function ShareDialog({
  open,
  onClose,
  sessionId,
  name,
  buildRecord,
  onFailure,
}: {
  open: boolean;
  onClose: () => void;
  sessionId: number;
  name: string;
  buildRecord: () => CardRecord;
  onFailure: (what: string, failure: unknown) => void;
}) {
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // buildRecord is rebuilt on every render of the report; the image is drawn once per opening.
  const image = useLoad(
    open
      ? async (signal) => {
          try {
            return await renderReportCard(buildRecord());
          } catch (e) {
            if (!signal.aborted) console.error("Failed to generate share image:", e);
            return null;
          }
        }
      : null,
    [open],
  );
  const png = valueOr(image, null);
  const rendering = image.status === "loading";

  // The preview's address lives as long as its image: a closed dialog drops both.
  const [preview, setPreview] = useState<{ png: Blob; url: string } | null>(null);
  useLayoutEffect(() => {
    if (!png) return;
    const url = URL.createObjectURL(png);
    setPreview({ png, url });
    return () => URL.revokeObjectURL(url);
  }, [png]);
  const previewUrl = preview && preview.png === png ? preview.url : null;

  useEffect(() => {
    if (open) setCopied(false);
  }, [open]);

  useEffect(() => () => {
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
  }, []);

  const copy = async () => {
    if (!png) return;
    try {
      await writePngToClipboard(png);
      setCopied(true);
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch (e) {
      console.error("Failed to copy to clipboard:", e);
      onFailure("Could not copy the image", e);
    }
  };

  const save = async () => {
    if (!png) return;
    try {
      const dest = await saveFileDialog({ defaultPath: cardFileName(name), filters: [{ name: "Image", extensions: ["png"] }] });
      if (!dest) return;
      const stored = await saveClip(sessionId, "_share_card.png", new Uint8Array(await png.arrayBuffer()));
      await copyFile(stored, dest);
    } catch (e) {
      console.error("Failed to save share image:", e);
      onFailure("Could not save the image", e);
    }
  };

  return (
    <DialogPrimitive.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-50 bg-black/60" />
        <DialogPrimitive.Content
          className="fixed left-1/2 top-1/2 z-50 w-[calc(100%-2rem)] max-w-[28rem] -translate-x-1/2 -translate-y-1/2 overflow-hidden rounded-xl border border-border bg-popover text-popover-foreground shadow-card"
          aria-describedby={undefined}
          data-testid="share-dialog"
        >
          <DialogPrimitive.Title className="sr-only">Share report card</DialogPrimitive.Title>
          <div className="relative flex aspect-square items-center justify-center bg-muted">
            {previewUrl ? (
              <img src={previewUrl} alt="Report card preview" className="block size-full" />
            ) : rendering ? (
              <Loader2 className="size-8 animate-spin text-muted-foreground" data-testid="share-spinner" />
            ) : null}
            <DialogPrimitive.Close
              aria-label="Close"
              className="absolute right-3 top-3 flex size-8 items-center justify-center rounded-full bg-black/70 text-white hover:bg-black/85"
            >
              <X className="size-4" />
            </DialogPrimitive.Close>
          </div>
          <div className="grid grid-cols-2 gap-2 border-t border-border p-3">
            <Button onClick={copy} disabled={!png}>
              {copied ? <Check /> : <Copy />}
              {copied ? "Copied!" : "Copy to Clipboard"}
            </Button>
            <Button variant="outline" onClick={save} disabled={!png}>
              <ImageDown />
              Save PNG
            </Button>
          </div>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
