import { Check, ChevronDown, Mic, Video } from "lucide-react";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/components/ui/dropdown-menu";
import type { CaptureDevice, DeviceKind } from "@/capture/devices";

const KIND_ICON = { audio: Mic, video: Video } as const;
const NONE_TEXT = { audio: " No mic", video: " No camera" } as const;
const SINGLE_FALLBACK = { audio: "Microphone", video: "Camera" } as const;

/** The chosen device when it is listed, else the first one. */
export function selectedDevice(devices: readonly CaptureDevice[], chosenId: string): CaptureDevice | undefined {
  return devices.find((d) => d.deviceId === chosenId) ?? devices[0];
}

/** A menu entry's text: the label, or "Device " and the id's first 8 characters. */
export function menuEntryText(device: CaptureDevice): string {
  return device.label || `Device ${device.deviceId.slice(0, 8)}`;
}

interface DeviceChoiceProps {
  kind: DeviceKind;
  devices: readonly CaptureDevice[];
  chosenId: string;
  onChoose: (deviceId: string) => void;
}

/** One half of the device line: nothing found, the one device, or a picker among several. */
export function DeviceChoice({ kind, devices, chosenId, onChoose }: DeviceChoiceProps) {
  const Icon = KIND_ICON[kind];
  if (devices.length === 0) {
    return (
      <span className="inline-flex items-center text-destructive" data-device-kind={kind}>
        <Icon className="size-3.5" aria-hidden />
        {NONE_TEXT[kind]}
      </span>
    );
  }
  if (devices.length === 1) {
    return (
      <span className="inline-flex items-center gap-1" data-device-kind={kind}>
        <Icon className="size-3.5" aria-hidden />
        {devices[0].label || SINGLE_FALLBACK[kind]}
      </span>
    );
  }
  return <DevicePicker kind={kind} devices={devices} chosenId={chosenId} onChoose={onChoose} />;
}

export function DevicePicker({ kind, devices, chosenId, onChoose }: DeviceChoiceProps) {
  const Icon = KIND_ICON[kind];
  const selected = selectedDevice(devices, chosenId);
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger
        className="inline-flex h-7 cursor-pointer items-center gap-1.5 rounded-md border border-border bg-card px-2 text-xs font-medium outline-none hover:bg-muted focus-visible:ring-2 focus-visible:ring-ring"
        data-device-kind={kind}
      >
        <Icon className="size-3.5 shrink-0" aria-hidden />
        <span className="max-w-[130px] truncate">{selected?.label || "Unknown device"}</span>
        <ChevronDown className="size-3.5 shrink-0 text-muted-foreground" aria-hidden />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="min-w-[200px]">
        {devices.map((device) => (
          <DropdownMenuItem key={device.deviceId} onSelect={() => onChoose(device.deviceId)}>
            <span className="flex-1 truncate">{menuEntryText(device)}</span>
            {device.deviceId === selected?.deviceId && <Check className="text-primary" aria-label="Selected" />}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
