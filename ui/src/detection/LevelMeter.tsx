import { cn } from "@/lib/cn";
import { meterBars, type BarTone } from "./level-meter";

const toneClass: Record<BarTone, string> = {
  rec: "bg-rec",
  warn: "bg-warn",
  calm: "bg-sage-400",
  off: "bg-muted-foreground/30",
};

/** The microphone's loudness (the latest rms) as a row of 20 bars. */
export function LevelMeter({ level, className }: { level: number; className?: string }) {
  return (
    <div
      role="meter"
      aria-label="Audio level"
      aria-valuemin={0}
      aria-valuemax={0.2}
      aria-valuenow={Math.min(Math.max(level, 0), 0.2)}
      className={cn("flex h-8 items-end gap-[2.5px]", className)}
    >
      {meterBars(level).map((bar, i) => (
        <div
          key={i}
          data-tone={bar.tone}
          className={cn("w-[3px] rounded-full transition-[height,background-color] duration-75", toneClass[bar.tone])}
          style={{ height: `${bar.heightPercent}%` }}
        />
      ))}
    </div>
  );
}
