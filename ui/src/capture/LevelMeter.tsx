import { cn } from "@/lib/cn";
import { meterBars, meterLevel, METER_MAX_LEVEL, type BarTone } from "./level-meter";

const toneClass: Record<BarTone, string> = {
  rec: "bg-rec",
  warn: "bg-warn",
  calm: "bg-sage-400",
  off: "bg-muted-foreground/30",
};

/**
 * The microphone's loudness (the latest rms) as a row of 20 bars. No
 * transition between levels: it kept the window painting for 75 ms after
 * each of the many changes a second.
 */
export function LevelMeter({ level, className }: { level: number; className?: string }) {
  return (
    <div
      role="meter"
      aria-label="Audio level"
      aria-valuemin={0}
      aria-valuemax={METER_MAX_LEVEL}
      aria-valuenow={meterLevel(level)}
      className={cn("flex h-8 items-end gap-[2.5px]", className)}
    >
      {meterBars(level).map((bar, i) => (
        <div
          key={i}
          data-tone={bar.tone}
          className={cn("w-[3px] rounded-full", toneClass[bar.tone])}
          style={{ height: `${bar.heightPercent}%` }}
        />
      ))}
    </div>
  );
}
