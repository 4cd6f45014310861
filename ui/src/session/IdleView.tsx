import { LoaderCircle, Mic, MicOff, Play, RefreshCw } from "lucide-react";
import { useState, type ReactNode } from "react";
import { ProblemNotice } from "@/components/ProblemNotice";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import type { CaptureDevices, DeviceKind } from "@/capture/devices";
import { DeviceChoice } from "./DevicePicker";
import { DoorZoneCard } from "./DoorZoneCard";
import { startBlocker } from "./start-readiness";

export interface IdleViewProps {
  name: string;
  /** Null until the devices have been listed. */
  devices: CaptureDevices | null;
  chosen: Record<DeviceKind, string>;
  onChooseDevice: (kind: DeviceKind, deviceId: string) => void;
  /** A start is under way (row being created, model loading). */
  starting: boolean;
  modelLoading: boolean;
  /** The latest failed start: the owner's sentence and the technical text behind it. */
  error: string | null;
  problem?: string | null;
  onStart: () => void;
  /** Lists the devices again. */
  onCheckDevices?: () => void;
  /** Above the ready card: the card of the session just finished. */
  lastSession?: ReactNode;
  /** Above the start button: the next session's plan and context. */
  plan?: ReactNode;
  /** The plan was refused: no start until it is put right. */
  planRefused?: boolean;
}

export function IdleView({
  name,
  devices,
  chosen,
  onChooseDevice,
  starting,
  modelLoading,
  error,
  problem = null,
  onStart,
  onCheckDevices,
  lastSession,
  plan,
  planRefused = false,
}: IdleViewProps) {
  const blocker = startBlocker(devices);
  // The session opens the camera itself: not while the door zone's picture holds it.
  const [drawingZone, setDrawingZone] = useState(false);
  return (
    <div className="flex flex-col gap-4">
      {lastSession}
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
        {plan}
        <Button
          size="lg"
          onClick={onStart}
          disabled={starting || modelLoading || blocker !== null || planRefused || drawingZone}
          aria-describedby={blocker ? "start-blocker" : undefined}
        >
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
        {blocker && (
          <div
            id="start-blocker"
            data-testid="start-blocker"
            className="flex max-w-md items-start gap-2 rounded-lg border border-border bg-muted px-3 py-2 text-left text-sm"
          >
            <MicOff className="mt-0.5 size-4 shrink-0 text-destructive" aria-hidden />
            <div className="flex flex-col gap-1">
              <span className="font-semibold">{blocker.reason}</span>
              <span className="text-muted-foreground">{blocker.fix}</span>
              {onCheckDevices && (
                <Button variant="outline" size="sm" className="mt-1 h-7 w-fit gap-1 px-2 text-xs" onClick={onCheckDevices}>
                  <RefreshCw className="size-3.5" aria-hidden />
                  Check again
                </Button>
              )}
            </div>
          </div>
        )}
        {error && !starting && (
          <ProblemNotice details={problem ? error : null} testId="start-problem">
            {problem ?? error}
          </ProblemNotice>
        )}
      </Card>
      {devices && devices.cameras.length > 0 && <DoorZoneCard onDrawingChange={setDrawingZone} />}
    </div>
  );
}
