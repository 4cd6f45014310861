import { Film, LoaderCircle } from "lucide-react";
import { Card } from "@/components/ui/card";
import type { ProgressCardView } from "./history-rows";

/** One dashed card per running job: what it processes, its step and how far it is. */
export function ProgressCards({ cards }: { cards: readonly ProgressCardView[] }) {
  return (
    <>
      {cards.map((card) => (
        <Card key={card.id} className="border-dashed p-4" data-job={card.id}>
          <div className="flex items-center gap-3">
            <div className="flex size-9 shrink-0 items-center justify-center rounded-full bg-muted">
              <LoaderCircle className="size-4 animate-spin text-muted-foreground" aria-hidden />
            </div>
            <div className="min-w-0 flex-1">
              <div className="flex items-center gap-2">
                <p className="truncate text-sm font-semibold">{card.title}</p>
                <span className="inline-flex shrink-0 items-center gap-1 rounded-md border border-border bg-muted px-1.5 py-0.5 font-mono text-[10px] font-semibold tabular-nums">
                  <Film className="size-3" aria-hidden />
                  {card.counter}
                </span>
              </div>
              <p className="mt-0.5 truncate text-xs text-muted-foreground">{card.step}</p>
            </div>
          </div>
          <div className="mt-3 h-1 overflow-hidden rounded-full bg-muted" role="progressbar" aria-valuenow={card.percent} aria-valuemin={0} aria-valuemax={100}>
            <div className="h-full rounded-full bg-primary transition-[width] duration-300" style={{ width: `${card.percent}%` }} />
          </div>
        </Card>
      ))}
    </>
  );
}
