import { Heart, Lightbulb, Target, TrendingUp, type LucideIcon } from "lucide-react";
import { cn } from "@/lib/cn";
import type { Insight, InsightType } from "./insights";

// The icon tile is tinted with the type colour at 15% (Tailwind mixes it in oklab).
const TYPE_STYLES: Record<InsightType, { icon: LucideIcon; tile: string }> = {
  milestone: { icon: Target, tile: "bg-primary/15 text-primary" },
  trend: { icon: TrendingUp, tile: "bg-calm/15 text-calm" },
  tip: { icon: Lightbulb, tile: "bg-warn/15 text-warn" },
  encouragement: { icon: Heart, tile: "bg-calm/15 text-calm" },
};

/** One insight: the type's icon tile beside the title and body. Unknown types draw as tips. */
export function InsightCard({ insight, className }: { insight: Insight; className?: string }) {
  const style = TYPE_STYLES[insight.type] ?? TYPE_STYLES.tip;
  const Icon = style.icon;
  return (
    <div className={cn("flex items-start gap-3 py-3", className)} data-insight={insight.id}>
      <div className={cn("flex size-7 shrink-0 items-center justify-center rounded-lg", style.tile)}>
        <Icon size={14} aria-hidden />
      </div>
      <div className="min-w-0">
        <p className="text-[13px] font-semibold leading-tight text-foreground">{insight.title}</p>
        <p className="mt-1 text-xs leading-relaxed text-muted-foreground">{insight.body}</p>
      </div>
    </div>
  );
}

/** Insights one under the other, with thin dividers between them. */
export function InsightList({ insights, className }: { insights: readonly Insight[]; className?: string }) {
  return (
    <div className={cn("divide-y divide-border", className)}>
      {insights.map((insight) => (
        <InsightCard key={insight.id} insight={insight} />
      ))}
    </div>
  );
}
