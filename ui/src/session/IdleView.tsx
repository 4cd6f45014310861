import { LoaderCircle, Mic, Play, TriangleAlert } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import type { CaptureDevices, DeviceKind } from "@/detection/devices";
import { DeviceChoice } from "./DevicePicker";

export interface IdleViewProps {
  name: string;
  /** Null until the devices have been listed. */
  devices: CaptureDevices | null;
  chosen: Record<DeviceKind, string>;
  onChooseDevice: (kind: DeviceKind, deviceId: string) => void;
  /** A start is under way (row being created, model loading). */
  starting: boolean;
  modelLoading: boolean;
  error: string | null;
  onStart: () => void;
}

export function IdleView({ name, devices, chosen, onChooseDevice, starting, modelLoading, error, onStart }: IdleViewProps) {
  return (
    <Card className="flex flex-col items-center gap-5 px-8 py-12 text-center">
      <div className="flex size-20 items-center justify-center rounded-2xl bg-linear-to-br from-sage-200 to-sage-400 text-sage-900 shadow-card">
        <Mic className="size-9" aria-hidden />
      </div>
      <div className="flex flex-col gap-1.5">
        <h2 className="text-xl font-bold">Ready to record {name}&apos;s report card?</h2>
        <p className="text-sm text-muted-foreground">We&apos;ll listen for barks, howls, and whimpers while you&apos;re away</p>
      </div>
      {devices && (
        <div className="flex flex-wrap items-center justify-center gap-2 text-xs text-muted-foreground" data-testid="device-line">
          <DeviceChoice
            kind="audio"
            devices={devices.microphones}
            chosenId={chosen.audio}
            onChoose={(id) => onChooseDevice("audio", id)}
          />
          <span aria-hidden>·</span>
          <DeviceChoice
            kind="video"
            devices={devices.cameras}
            chosenId={chosen.video}
            onChoose={(id) => onChooseDevice("video", id)}
          />
        </div>
      )}
      <Button size="lg" onClick={onStart} disabled={starting || modelLoading}>
        {modelLoading ? (
          <>
            <LoaderCircle className="animate-spin" aria-hidden />
            Loading model...
          </>
        ) : (
          <>
            <Play aria-hidden />
            Start {name}&apos;s Report Card
          </>
        )}
      </Button>
      {error && (
        <div
          role="alert"
          className="flex max-w-md items-start gap-2 rounded-lg border border-destructive/30 bg-destructive/10 px-3 py-2 text-left text-sm text-destructive"
        >
          <TriangleAlert className="mt-0.5 size-4 shrink-0" aria-hidden />
          <span>{error}</span>
        </div>
      )}
    </Card>
  );
}
