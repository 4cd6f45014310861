import { DoorOpen, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { readStoredDevice } from "@/capture/devices";
import { stopStream } from "@/capture/camera";
import { errorText } from "@/lib/error-text";
import { readDoorZone, writeDoorZone, zoneFromDrag } from "@/motion/door-zone";
import type { ZoneRect } from "@/motion/motion-measure";

const percent = (zone: ZoneRect) => ({
  left: `${zone.x * 100}%`,
  top: `${zone.y * 100}%`,
  width: `${zone.width * 100}%`,
  height: `${zone.height * 100}%`,
});

/**
 * The door zone, drawn as one rectangle on the camera's picture before a
 * session: the report then counts the time the dog moved there. The camera
 * is open only while the owner draws, and closed before a session may start.
 */
export function DoorZoneCard({ onDrawingChange }: { onDrawingChange: (drawing: boolean) => void }) {
  const [zone, setZone] = useState<ZoneRect | null>(readDoorZone);
  const [stream, setStream] = useState<MediaStream | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [draft, setDraft] = useState<ZoneRect | null>(null);
  const from = useRef<{ x: number; y: number } | null>(null);
  const video = useRef<HTMLVideoElement>(null);

  useEffect(() => {
    onDrawingChange(stream !== null);
  }, [stream, onDrawingChange]);

  useEffect(() => {
    const element = video.current;
    if (!element || !stream) return;
    element.srcObject = stream;
    return () => {
      // Detached before the tracks stop: WebKitGTK can lock when a played stream ends beneath it.
      element.srcObject = null;
      stopStream(stream);
    };
  }, [stream]);

  const open = async () => {
    setProblem(null);
    try {
      const chosen = readStoredDevice("video");
      setStream(await navigator.mediaDevices.getUserMedia({ video: chosen ? { deviceId: { exact: chosen } } : true }));
      setDraft(zone);
    } catch (error) {
      setProblem(`Could not open the camera: ${errorText(error, "unknown error")}`);
    }
  };
  const close = () => setStream(null);
  const save = () => {
    writeDoorZone(draft);
    setZone(draft);
    close();
  };
  const clear = () => {
    writeDoorZone(null);
    setZone(null);
  };

  const share = (e: React.PointerEvent<HTMLElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    return { x: (e.clientX - box.left) / box.width, y: (e.clientY - box.top) / box.height };
  };

  return (
    <Card className="flex flex-col gap-3 p-5" data-testid="door-zone-card">
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <DoorOpen className="size-4 text-muted-foreground" aria-hidden />
        <span className="font-semibold">Door zone</span>
        <span className="text-muted-foreground" data-testid="door-zone-state">
          {zone ? "drawn: the report counts the time spent moving there" : "not drawn"}
        </span>
        {!stream && (
          <span className="ml-auto flex gap-2">
            {zone && (
              <Button variant="ghost" size="sm" onClick={clear}>
                <X aria-hidden />
                Clear
              </Button>
            )}
            <Button variant="outline" size="sm" onClick={() => void open()}>
              {zone ? "Redraw" : "Draw on the camera picture"}
            </Button>
          </span>
        )}
      </div>
      {problem && <p className="text-sm text-destructive">{problem}</p>}
      {stream && (
        <>
          <p className="text-xs text-muted-foreground">Drag a rectangle around the door on the picture.</p>
          <div
            className="relative aspect-[4/3] w-full max-w-md cursor-crosshair touch-none select-none overflow-hidden rounded-lg bg-muted"
            data-testid="door-zone-picture"
            onPointerDown={(e) => {
              e.currentTarget.setPointerCapture(e.pointerId);
              from.current = share(e);
            }}
            onPointerMove={(e) => {
              if (from.current) setDraft(zoneFromDrag(from.current, share(e)));
            }}
            onPointerUp={(e) => {
              if (from.current) setDraft(zoneFromDrag(from.current, share(e)) ?? draft);
              from.current = null;
            }}
          >
            {/* Stretched to the box, so shares of the box are shares of the picture. */}
            <video ref={video} autoPlay muted playsInline className="size-full object-fill" />
            {draft && <span className="absolute rounded-sm border-2 border-warn bg-warn/20" style={percent(draft)} data-testid="door-zone-rect" />}
          </div>
          <div className="flex gap-2">
            <Button size="sm" onClick={save} disabled={!draft}>
              Save door zone
            </Button>
            <Button variant="ghost" size="sm" onClick={close}>
              Cancel
            </Button>
          </div>
        </>
      )}
    </Card>
  );
}
