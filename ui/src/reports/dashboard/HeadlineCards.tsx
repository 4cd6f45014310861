import { Activity, Timer, TrendingDown, TrendingUp, Volume2 } from "lucide-react";
import { Card } from "@/components/ui/card";
import { cn } from "@/lib/cn";
import type { HeadlineFigure, HeadlineKind } from "./headline";

const ICONS: Record<HeadlineKind, typeof Activity> = { rate: Activity, quiet: Volume2, timeToFirst: Timer };

/** Three figures in a row (one column on narrow windows), each with its trend mark and caption. */
export function HeadlineCards({ figures }: { figures: readonly HeadlineFigure[] }) {
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
      {figures.map((f) => {
        const Icon = ICONS[f.kind];
        const Arrow = f.trend.direction === "up" ? TrendingUp : TrendingDown;
        return (
          <Card key={f.kind} className="p-5" data-headline={f.kind}>
            <div className="flex items-center gap-2 text-xs font-semibold text-muted-foreground">
              <Icon className="size-4" aria-hidden />
              {f.title}
            </div>
            <div className="mt-2 flex items-baseline gap-2">
              <span className="font-mono text-3xl font-semibold tabular-nums">{f.figure}</span>
              {f.mark && (
                <span
                  className={cn("flex items-center gap-0.5 text-xs font-semibold", f.mark === "calm" ? "text-calm" : "text-alert")}
                  data-trend={f.trend.direction}
                >
                  <Arrow className="size-3.5" aria-hidden />
                  {f.trend.percent}%
                </span>
              )}
            </div>
            <p className="mt-1 text-xs text-muted-foreground">{f.caption}</p>
          </Card>
        );
      })}
    </div>
  );
}
