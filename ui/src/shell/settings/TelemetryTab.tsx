import { ChartColumn, ShieldCheck } from "lucide-react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { isTelemetryEnabled, setTelemetryEnabled } from "@/data";
import { cn } from "@/lib/cn";
import { useLoad, valueOr } from "@/lib/use-load";

export function TelemetryTab() {
  // null until the stored consent is read (and after a failed read); the switch is disabled meanwhile.
  const consent = useLoad(
    () =>
      isTelemetryEnabled().catch((e) => {
        console.error("Failed to load telemetry setting:", e);
        return null;
      }),
    [],
  );
  const enabled = valueOr(consent, null);

  const flip = () => {
    if (enabled === null) return;
    const next = !enabled;
    consent.set(next);
    // A failed store leaves the switch showing the new value.
    setTelemetryEnabled(next).catch((e) => console.error("Failed to save telemetry setting:", e));
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle className="flex items-center gap-2">
          <ChartColumn className="size-4" /> Anonymous Telemetry
        </CardTitle>
        <CardDescription>Help improve HoundLog by sharing anonymous usage data.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <div className="flex items-center justify-between gap-4">
          <div className="flex flex-col gap-1">
            <span id="telemetry-label" className="text-sm font-medium">
              Send anonymous data
            </span>
            <span className="text-xs text-muted-foreground">
              App version, operating system, and crash reports. No audio, video, session data, or personal information.
            </span>
          </div>
          <button
            type="button"
            role="switch"
            aria-checked={enabled === true}
            aria-labelledby="telemetry-label"
            disabled={enabled === null}
            onClick={flip}
            className={cn(
              "relative h-6 w-10 shrink-0 cursor-pointer rounded-full transition-colors disabled:cursor-not-allowed disabled:opacity-50",
              enabled ? "bg-primary" : "border border-border bg-muted",
            )}
          >
            <span
              className={cn(
                "absolute left-0.5 top-1/2 size-5 -translate-y-1/2 rounded-full bg-white shadow transition-transform",
                enabled && "translate-x-[18px]",
              )}
            />
          </button>
        </div>
        <div className="flex items-start gap-2 rounded-md bg-muted p-3 text-xs text-muted-foreground">
          <ShieldCheck className="mt-0.5 size-4 shrink-0" />
          <span>
            HoundLog never collects information about you, your dog, or your sessions. Telemetry only includes app
            version, OS, and crash stack traces to help us fix bugs.
          </span>
        </div>
      </CardContent>
    </Card>
  );
}
