import { Activity, Mic, MicOff, Square, Timer, Video } from "lucide-react";
import { memo, useLayoutEffect, useMemo, useRef, type ComponentType, type ReactNode } from "react";
import { cn } from "@/lib/cn";
import { Pill } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Slider } from "@/components/ui/slider";
import { LevelMeter } from "@/capture/LevelMeter";
import { acquireFrameSource } from "@/capture/frame-source";
import { ProblemNotice } from "@/components/ProblemNotice";
import { formatClock, formatOffset } from "@/lib/format";
import { recordingProblem } from "./recording-problem";
import { cardRate, confidencePercent, typeTone } from "./monitor-stats";
import type { EventItem, SessionState } from "./session-controller";
import { useAudioLevel, type ListenerView } from "./SessionProvider";

const SENSITIVITY_RANGE = { min: 0.1, max: 0.8, step: 0.05 } as const;

function CardLabel({ icon: Icon, children }: { icon: ComponentType<{ className?: string }>; children: ReactNode }) {
  return (
    <CardTitle className="flex items-center gap-1.5 text-muted-foreground">
      <Icon className="size-4" aria-hidden />
      {children}
    </CardTitle>
  );
}

function FigureCard({
  icon,
  title,
  children,
  caption,
}: {
  icon: ComponentType<{ className?: string }>;
  title: string;
  children: ReactNode;
  caption: ReactNode;
}) {
  return (
    <Card role="region" aria-label={title}>
      <CardHeader>
        <CardLabel icon={icon}>{title}</CardLabel>
      </CardHeader>
      <CardContent className="flex flex-col gap-1">
        <div className="figures text-3xl font-semibold">{children}</div>
        <div className="min-h-4 text-xs text-muted-foreground">{caption}</div>
      </CardContent>
    </Card>
  );
}

function CameraStatus({ session }: { session: SessionState }) {
  if (session.recording) return <Pill tone="destructive" className="font-sans">● REC</Pill>;
  if (session.recordingFailure) return <Pill tone="warn" className="font-sans">Stopped</Pill>;
  return <Pill tone="outline" className="font-sans">{session.cameraStream ? "Ready" : "Off"}</Pill>;
}

/** Shown at once when the session stops hearing: nothing it did not hear counts as quiet. */
function NotListeningBanner({ reason, unheardMs }: { reason: string; unheardMs: number }) {
  return (
    <div
      role="alert"
      data-testid="not-listening"
      className="flex items-start gap-3 rounded-lg border border-destructive/40 bg-destructive/10 px-4 py-3 text-sm text-destructive"
    >
      <MicOff className="mt-0.5 size-5 shrink-0" aria-hidden />
      <div className="flex min-w-0 flex-col gap-0.5 break-words">
        <span className="font-semibold">Not listening — {reason}</span>
        <span className="text-foreground/80">
          HoundLog is trying to open the microphone again. Not heard so far:{" "}
          <span className="figures">{formatClock(unheardMs / 1000)}</span>. A session not heard for more than half its
          length gets no grade.
        </span>
      </div>
    </div>
  );
}

function CameraPreview({ stream }: { stream: MediaStream | null }) {
  const box = useRef<HTMLDivElement>(null);
  // The preview is the element the recorder and the phone take their pictures
  // from, so the camera is played once. Layout effect: the picture is let go
  // in the same commit that drops the stream, before the session stops the
  // camera's tracks under it.
  useLayoutEffect(() => {
    const container = box.current;
    if (!stream || !container) return;
    const frames = acquireFrameSource(stream);
    const hide = frames.show(container, PREVIEW_CLASS);
    return () => {
      hide();
      frames.release();
    };
  }, [stream]);
  if (!stream) {
    return (
      <div className="flex aspect-video items-center justify-center rounded-md bg-muted text-sm text-muted-foreground">
        Connecting camera...
      </div>
    );
  }
  return <div ref={box} className="contents" />;
}

const PREVIEW_CLASS = "aspect-video w-full rounded-md bg-black object-cover";

type LogItem = EventItem & { doubted?: boolean; counted?: boolean };

/**
 * Drawn again only when a detection arrives, not with each tick of the clock.
 * Detections the household's examples doubted show dimmed, with one click to count them.
 */
const DetectionLog = memo(function DetectionLog({
  events,
  doubted,
  onCount,
}: {
  events: readonly EventItem[];
  doubted: SessionState["doubted"];
  onCount?: (itemId: number) => void;
}) {
  const items = useMemo<LogItem[]>(
    () => [...events, ...doubted.map((d) => ({ ...d, doubted: true }))].sort((a, b) => a.offsetMs - b.offsetMs),
    [events, doubted],
  );
  if (items.length === 0) {
    return <p className="py-6 text-center text-sm text-muted-foreground">No vocalizations detected yet</p>;
  }
  return (
    <ul aria-label="Detections" className="flex max-h-64 flex-col divide-y divide-border overflow-y-auto">
      {[...items].reverse().map((item) => {
        const dim = item.doubted && !item.counted;
        return (
          <li key={item.id} className={cn("flex items-center gap-3 py-2 text-sm", dim && "opacity-60")} data-probably-not={dim || undefined}>
            <span className="figures w-14 text-muted-foreground">{formatOffset(item.offsetMs)}</span>
            <Pill tone={dim ? "neutral" : typeTone(item.detection.className)}>{item.detection.className}</Pill>
            {dim && <span className="text-xs text-muted-foreground">Probably not a vocalization</span>}
            <span className="figures ml-auto">{confidencePercent(item.detection.confidence)}%</span>
            {dim && onCount && (
              <Button variant="outline" size="sm" className="h-6 px-2 text-[11px]" onClick={() => onCount(item.id)}>
                Count it
              </Button>
            )}
          </li>
        );
      })}
    </ul>
  );
});

/** The only part of the screen that follows the microphone's level, every animation frame. */
function SessionLevelMeter() {
  return <LevelMeter level={useAudioLevel()} className="h-10" />;
}

export function RunningView({
  session,
  listener,
  onFinish,
  onCountDoubted,
}: {
  session: SessionState;
  listener: ListenerView;
  onFinish: () => void;
  /** Counts a detection the household's examples doubted; without it the log only shows them. */
  onCountDoubted?: (itemId: number) => void;
}) {
  const finishing = session.phase === "finishing";
  const last = listener.lastDetection;
  return (
    <div className="flex flex-col gap-5">
      <div className="flex items-center justify-between gap-4">
        <div className="flex items-center gap-3">
          <span className="relative flex size-3" aria-hidden>
            <span className="absolute -inset-1 inline-flex animate-blink rounded-full bg-rec opacity-60" />
            <span className="relative inline-flex size-3 rounded-full bg-rec" />
          </span>
          <span role="timer" aria-label="Session clock" className="figures text-5xl font-semibold tracking-tight">
            {formatClock(session.elapsed)}
          </span>
        </div>
        <Button variant="destructive" size="lg" onClick={onFinish} disabled={finishing}>
          <Square aria-hidden />
          {finishing ? "Finishing..." : "Finish Report Card"}
        </Button>
      </div>

      {session.notListening && <NotListeningBanner reason={session.notListening} unheardMs={session.unheardMs} />}

      <div className="grid grid-cols-3 gap-4">
        <FigureCard icon={Activity} title="Vocalizations" caption={cardRate(session.events.length, session.elapsed)}>
          {session.events.length}
        </FigureCard>
        <FigureCard icon={Timer} title="Quiet Streak" caption={session.notListening ? "not listening now" : "since last bark"}>
          {formatClock(session.quiet)}
        </FigureCard>
        <FigureCard
          icon={Video}
          title="Camera"
          caption={session.recording ? "Recording full session" : session.recordingFailure ? "Recording stopped" : "No camera"}
        >
          <CameraStatus session={session} />
        </FigureCard>
      </div>

      <div className="grid grid-cols-2 gap-4">
        <Card role="region" aria-label="Audio Level">
          <CardHeader>
            <CardLabel icon={Mic}>Audio Level</CardLabel>
          </CardHeader>
          <CardContent className="flex flex-col gap-4">
            <SessionLevelMeter />
            <div className="flex flex-col gap-1">
              <div className="text-xs font-medium">
                Detection sensitivity: <span className="figures">{session.sensitivity.toFixed(2)}</span>
              </div>
              <Slider
                aria-label="Detection sensitivity"
                aria-describedby="sensitivity-reason"
                value={[session.sensitivity]}
                {...SENSITIVITY_RANGE}
                disabled
              />
              <div className="flex justify-between text-[11px] text-muted-foreground">
                <span>More sensitive</span>
                <span>Less sensitive</span>
              </div>
              <p id="sensitivity-reason" className="text-[11px] text-muted-foreground">
                Fixed while the session runs, so every minute of it is judged alike.
              </p>
            </div>
            {!session.notListening && session.unheardMs >= 1000 && (
              <p className="text-xs text-muted-foreground" data-testid="unheard-so-far">
                Listening again · not heard for <span className="figures">{formatClock(session.unheardMs / 1000)}</span>
              </p>
            )}
            {last && (
              <p className="text-xs text-muted-foreground" data-testid="last-classification">
                Last classification: {last.className} ({confidencePercent(last.confidence)}%)
              </p>
            )}
          </CardContent>
        </Card>
        <Card role="region" aria-label="Camera Preview">
          <CardHeader>
            <CardLabel icon={Video}>Camera Preview</CardLabel>
          </CardHeader>
          <CardContent>
            <CameraPreview stream={session.cameraStream} />
            {session.recordingFailure && (
              <ProblemNotice className="mt-2 max-w-none text-xs" details={session.recordingFailure} testId="recording-problem">
                {recordingProblem(session.recordingFailure, session.recordingStoppedAtSec ?? session.elapsed)}
              </ProblemNotice>
            )}
          </CardContent>
        </Card>
      </div>

      <Card role="region" aria-label="Detection Log">
        <CardHeader>
          <CardLabel icon={Activity}>Detection Log</CardLabel>
        </CardHeader>
        <CardContent>
          <DetectionLog events={session.events} doubted={session.doubted} onCount={onCountDoubted} />
        </CardContent>
      </Card>
    </div>
  );
}
