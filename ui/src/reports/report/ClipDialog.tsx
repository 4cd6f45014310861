import * as DialogPrimitive from "@radix-ui/react-dialog";
import { Film, X } from "lucide-react";
import { useFocusReturn } from "@/components/ui/dialog";
import type { VocalizationEvent } from "@/data";
import { formatOffset } from "@/lib/format";
import { convertFileSrc } from "@/platform/convertFileSrc";
import { typeDisplay } from "./events";
import { VideoPlayer } from "./VideoPlayer";

/** One event's clip in a modal player. */
export function ClipDialog({ event, onClose }: { event: VocalizationEvent | null; onClose: () => void }) {
  const title = event ? `${typeDisplay(event.event_type).label} at ${formatOffset(event.session_offset_ms)}` : "";
  const focusReturn = useFocusReturn();
  return (
    <DialogPrimitive.Root open={!!event?.clip_path} onOpenChange={(open) => !open && onClose()}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-50 bg-black/80" />
        <DialogPrimitive.Content
          className="fixed left-1/2 top-1/2 z-50 w-[calc(100%-2rem)] max-w-[32rem] -translate-x-1/2 -translate-y-1/2 rounded-xl border border-border bg-popover p-4 text-popover-foreground shadow-card"
          aria-describedby={undefined}
          data-testid="clip-dialog"
          {...focusReturn}
        >
          <div className="mb-3 flex items-center gap-2">
            <Film className="size-4 text-primary" aria-hidden />
            <DialogPrimitive.Title className="text-sm font-semibold">{title}</DialogPrimitive.Title>
            <DialogPrimitive.Close className="ml-auto rounded-sm text-muted-foreground hover:text-foreground" aria-label="Close">
              <X className="size-4" aria-hidden />
            </DialogPrimitive.Close>
          </div>
          {event?.clip_path && <VideoPlayer src={convertFileSrc(event.clip_path)} title={title} />}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
