import { Eye, EyeOff, Trash2 } from "lucide-react";
import { memo, type MouseEvent } from "react";
import { Tooltip } from "@/components/ui/tooltip";
import { cn } from "@/lib/cn";
import { GradeStamp } from "../GradeStamp";
import type { HistoryRow } from "./history-rows";

const HEAD = "px-2 pb-2 text-[10px] font-semibold uppercase tracking-wide text-muted-foreground";
const FIGURE = "px-2 text-right font-mono text-[13px] tabular-nums";

export interface SessionTableProps {
  rows: readonly HistoryRow[];
  onOpen: (id: number) => void;
  onToggleHidden: (id: number) => void;
  onDelete: (row: HistoryRow) => void;
}

/** The sessions, newest first, in seven columns shared by the header and the rows. */
export function SessionTable({ rows, onOpen, onToggleHidden, onDelete }: SessionTableProps) {
  return (
    <div className="rounded-lg border border-border bg-card px-2 pt-3 shadow-card">
      <table className="w-full table-fixed border-collapse" aria-label="Report cards">
        <colgroup>
          <col style={{ width: 44 }} />
          <col />
          <col style={{ width: 80 }} />
          <col style={{ width: 70 }} />
          <col style={{ width: 70 }} />
          <col style={{ width: 70 }} />
          <col style={{ width: 60 }} />
        </colgroup>
        <thead>
          <tr>
            <th className={HEAD} aria-label="Grade" />
            <th className={cn(HEAD, "text-left")}>Session</th>
            <th className={cn(HEAD, "text-right")}>Duration</th>
            <th className={cn(HEAD, "text-right")}>Barks</th>
            <th className={cn(HEAD, "text-right")}>Quiet</th>
            <th className={cn(HEAD, "text-right")}>Rate</th>
            <th className={HEAD} aria-label="Actions" />
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <SessionRow key={row.id} row={row} onOpen={onOpen} onToggleHidden={onToggleHidden} onDelete={onDelete} />
          ))}
        </tbody>
      </table>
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
    <tr
      className={cn("cursor-pointer border-t border-border transition-colors hover:bg-muted/60", row.hidden && "opacity-50")}
      onClick={() => onOpen(row.id)}
      data-session={row.id}
    >
      <td className="py-2 pl-1">{row.grade && <GradeStamp letter={row.grade} size="sm" />}</td>
      <td className="min-w-0 px-2 py-2">
        <div className="flex min-w-0 items-center gap-1.5">
          <span className="truncate text-sm font-semibold">{row.firstLine}</span>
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
      </td>
      <td className={FIGURE}>{row.duration}</td>
      <td className={FIGURE}>{row.barks}</td>
      <td className={FIGURE}>{row.quiet}</td>
      <td className={FIGURE}>{row.rate}</td>
      <td className="pr-1">
        <div className="flex justify-end gap-0.5">
          <Tooltip content={eyeLabel}>
            <button
              type="button"
              aria-label={eyeLabel}
              className="flex size-7 items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-muted hover:text-foreground"
              onClick={own(() => onToggleHidden(row.id))}
            >
              {row.hidden ? <Eye className="size-4" /> : <EyeOff className="size-4" />}
            </button>
          </Tooltip>
          <button
            type="button"
            aria-label="Delete report card"
            className="flex size-7 items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-destructive/10 hover:text-destructive"
            onClick={own(() => onDelete(row))}
          >
            <Trash2 className="size-4" />
          </button>
        </div>
      </td>
    </tr>
  );
});
