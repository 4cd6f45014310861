import { Eye, EyeOff, Trash2 } from "lucide-react";
import { memo, type CSSProperties, type MouseEvent } from "react";
import { Tooltip } from "@/components/ui/tooltip";
import { cn } from "@/lib/cn";
import { GradeStamp } from "../GradeStamp";
import type { HistoryRow } from "./history-rows";

const HEAD = "text-[10px] font-semibold uppercase tracking-wide text-muted-foreground";
const FIGURE = "text-right font-mono text-[13px] tabular-nums";
// Eight columns shared by the header and every row: grade (fitted to the small
// stamp), session, duration, barks, quiet, rate, restless, buttons.
const COLUMNS = "grid grid-cols-[32px_minmax(0,1fr)_80px_70px_70px_70px_70px_60px] items-center gap-x-2 px-2";
// Rows out of view skip layout and paint until they scroll near, so a long
// history draws as fast as a short one; the size stands in until then.
const OFFSCREEN: CSSProperties = { contentVisibility: "auto", containIntrinsicSize: "auto 53px" };

export interface SessionTableProps {
  rows: readonly HistoryRow[];
  onOpen: (id: number) => void;
  onToggleHidden: (id: number) => void;
  onDelete: (row: HistoryRow) => void;
}

/** The sessions, newest first, in eight columns shared by the header and the rows. */
export function SessionTable({ rows, onOpen, onToggleHidden, onDelete }: SessionTableProps) {
  return (
    <div role="table" aria-label="Report cards" className="rounded-lg border border-border bg-card px-2 pt-3 shadow-card">
      <div role="rowgroup">
        <div role="row" className={cn(COLUMNS, "pb-2")}>
          <span role="columnheader" aria-label="Grade" />
          <span role="columnheader" className={HEAD}>Session</span>
          <span role="columnheader" className={cn(HEAD, "text-right")}>Duration</span>
          <span role="columnheader" className={cn(HEAD, "text-right")}>Barks</span>
          <span role="columnheader" className={cn(HEAD, "text-right")}>Quiet</span>
          <span role="columnheader" className={cn(HEAD, "text-right")}>Rate</span>
          <span role="columnheader" className={cn(HEAD, "text-right")} title="Restless minutes, from the camera">Restless</span>
          <span role="columnheader" aria-label="Actions" />
        </div>
      </div>
      <div role="rowgroup">
        {rows.map((row) => (
          <SessionRow key={row.id} row={row} onOpen={onOpen} onToggleHidden={onToggleHidden} onDelete={onDelete} />
        ))}
      </div>
    </div>
  );
}

const SessionRow = memo(function SessionRow({
  row,
  onOpen,
  onToggleHidden,
  onDelete,
}: { row: HistoryRow } & Omit<SessionTableProps, "rows">) {
  // The buttons act on their own; a click anywhere else on the row opens the report.
  const own = (action: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    action();
  };
  const eyeLabel = row.hidden ? "Show in progress" : "Hide from progress";
  return (
    <div
      role="row"
      className={cn(
        COLUMNS,
        "cursor-pointer border-t border-border py-2 transition-colors hover:bg-muted/60",
        (row.hidden || row.notMonitored) && "opacity-50",
      )}
      data-not-monitored={row.notMonitored ? "" : undefined}
      style={OFFSCREEN}
      onClick={() => onOpen(row.id)}
      data-session={row.id}
    >
      <div role="cell" className="flex justify-center">
        {row.grade && <GradeStamp letter={row.grade} size="sm" />}
      </div>
      <div role="cell" className="min-w-0">
        <div className="flex min-w-0 items-center gap-1.5">
          {/* The row opens on a click anywhere; this is the same for the keyboard. */}
          <button
            type="button"
            className="min-w-0 cursor-pointer truncate rounded-sm text-left text-sm font-semibold"
            onClick={own(() => onOpen(row.id))}
            data-testid="open-report"
          >
            {row.firstLine}
          </button>
          {row.live && (
            <span className="shrink-0 rounded bg-destructive px-1.5 py-px text-[10px] font-semibold text-destructive-foreground">
              Live
            </span>
          )}
          {row.hidden && (
            <span className="shrink-0 rounded border border-border px-1.5 py-px text-[10px] font-semibold text-muted-foreground">
              Hidden
            </span>
          )}
        </div>
        <div className="truncate text-[11px] text-muted-foreground">{row.secondLine}</div>
        {row.notMonitored && (
          <div className="truncate text-[11px] font-medium text-destructive" title={row.notMonitored} data-testid="not-monitored-reason">
            {row.notMonitored}
          </div>
        )}
      </div>
      <div role="cell" className={FIGURE}>{row.duration}</div>
      <div role="cell" className={FIGURE}>{row.barks}</div>
      <div role="cell" className={FIGURE}>{row.quiet}</div>
      <div role="cell" className={FIGURE}>{row.rate}</div>
      <div role="cell" className={FIGURE} data-testid="restless-cell">{row.restless}</div>
      <div role="cell" className="flex justify-end gap-0.5">
        <Tooltip content={eyeLabel}>
          <button
            type="button"
            aria-label={eyeLabel}
            className="flex size-7 items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-muted hover:text-foreground"
            onClick={own(() => onToggleHidden(row.id))}
          >
            {row.hidden ? <Eye className="size-4" aria-hidden /> : <EyeOff className="size-4" aria-hidden />}
          </button>
        </Tooltip>
        <button
          type="button"
          aria-label="Delete report card"
          className="flex size-7 items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-destructive/10 hover:text-destructive"
          onClick={own(() => onDelete(row))}
        >
          <Trash2 className="size-4" aria-hidden />
        </button>
      </div>
    </div>
  );
});
