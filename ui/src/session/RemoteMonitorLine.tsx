// The live screen's line about the phone monitor: its address to copy, and a
// QR code a phone scans to open it.

import { Check, ChevronDown, CircleCheck, Copy, Network, QrCode } from "lucide-react";
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/components/ui/dropdown-menu";
import { Tooltip } from "@/components/ui/tooltip";
import type { MonitorAddress } from "@/platform/desktop";
import { addressLabel } from "./monitor-address";

// The code that draws the QR code loads when the owner first asks for it, not with the first screen.
const QRCodeSVG = lazy(() => import("qrcode.react").then((m) => ({ default: m.QRCodeSVG })));

export const COPIED_MS = 2000;

/** Puts text on the clipboard: the async clipboard where the page may use it, else the selection's copy command. */
async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // Not offered here (an insecure origin, an older webview): copy a selection instead.
  }
  const field = document.createElement("textarea");
  field.value = text;
  field.setAttribute("readonly", "");
  Object.assign(field.style, { position: "fixed", opacity: "0", left: "0", top: "0" });
  document.body.appendChild(field);
  field.select();
  const copied = document.execCommand("copy");
  field.remove();
  if (!copied) throw new Error("The clipboard refused the text");
}

/** The interface the link names, among several: the machine's networks by name (Wi-Fi, Ethernet, a VPN). */
function AddressChoice({
  offered,
  chosen,
  onChoose,
}: {
  offered: readonly MonitorAddress[];
  chosen: string;
  onChoose: (name: string) => void;
}) {
  const selected = offered.find((a) => a.interface === chosen) ?? offered[0];
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger
        className="inline-flex h-7 cursor-pointer items-center gap-1.5 rounded-md border border-border bg-card px-2 text-xs font-medium outline-none hover:bg-muted focus-visible:ring-2 focus-visible:ring-ring"
        aria-label="Network for the phone link"
        data-testid="monitor-address-choice"
      >
        <Network className="size-3.5 shrink-0" aria-hidden />
        <span className="max-w-[220px] truncate">{addressLabel(selected)}</span>
        <ChevronDown className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="min-w-[240px]">
        {offered.map((address) => (
          <DropdownMenuItem key={address.interface} onSelect={() => onChoose(address.interface)}>
            <span className="flex-1 truncate">{addressLabel(address)}</span>
            {address.interface === selected.interface && <Check className="text-primary" aria-label="Selected" />}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export interface RemoteMonitorLineProps {
  url: string;
  /** The machine's addresses; a choice is offered when there is more than one. */
  offered?: readonly MonitorAddress[];
  chosenInterface?: string;
  onChooseInterface?: (name: string) => void;
}

export function RemoteMonitorLine({ url, offered = [], chosenInterface = "", onChooseInterface }: RemoteMonitorLineProps) {
  const [copied, setCopied] = useState(false);
  const [qrOpen, setQrOpen] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (copiedTimer.current !== null && clearTimeout(copiedTimer.current)), []);

  const copy = () => {
    copyText(url).then(
      () => {
        setCopied(true);
        if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      (error: unknown) => console.error("Failed to copy the monitor URL:", error),
    );
  };

  return (
    <div className="flex flex-wrap items-center gap-2 text-sm" role="group" aria-label="Remote monitoring">
      <span className="relative flex size-2" aria-hidden>
        <span className="absolute -inset-1 inline-flex animate-blink rounded-full bg-calm opacity-60" />
        <span className="relative inline-flex size-2 rounded-full bg-calm" />
      </span>
      <span className="font-medium">Remote monitoring</span>
      {offered.length > 1 && onChooseInterface && (
        <AddressChoice offered={offered} chosen={chosenInterface} onChoose={onChooseInterface} />
      )}
      <span className="select-text break-all font-mono text-xs text-muted-foreground" data-testid="monitor-url">
        {url}
      </span>
      <Tooltip content={copied ? "Copied!" : "Copy URL"}>
        <Button variant="ghost" size="icon" className="size-7" onClick={copy} aria-label={copied ? "Copied!" : "Copy URL"}>
          {copied ? <CircleCheck className="text-calm" aria-hidden /> : <Copy aria-hidden />}
        </Button>
      </Tooltip>
      <Tooltip content="Show QR code">
        <Button variant="ghost" size="icon" className="size-7" onClick={() => setQrOpen(true)} aria-label="Show QR code">
          <QrCode aria-hidden />
        </Button>
      </Tooltip>
      <Dialog open={qrOpen} onOpenChange={setQrOpen}>
        <DialogContent className="w-[300px] max-w-[300px] justify-items-center gap-3 p-5">
          <DialogTitle className="justify-self-start text-base">Scan to monitor</DialogTitle>
          <DialogDescription className="sr-only">Open this address on a phone on the same network</DialogDescription>
          <div className="rounded-md bg-white p-2">
            <Suspense fallback={<div className="size-[200px]" />}>
              <QRCodeSVG value={url} size={200} bgColor="#ffffff" fgColor="#000000" marginSize={0} role="img" aria-label="QR code of the monitor URL" />
            </Suspense>
          </div>
          <p className="break-all text-center font-mono text-[11px] text-muted-foreground">{url}</p>
        </DialogContent>
      </Dialog>
    </div>
  );
}
