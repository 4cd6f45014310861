import { DoorClosed, Ellipsis, Film, ListOrdered, Play } from "lucide-react";
import { Fragment, useMemo, useState } from "react";
import { Button } from "@/components/ui/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "@/components/ui/dropdown-menu";
import { effectiveType, isCorrected, isCounted, isDismissed, isProbablyNot, type Correction, type SoundEventRow, type VocalizationEvent, type VocalizationType } from "@/data";
import { SOUND_WORDS } from "./activity-track";
import { cn } from "@/lib/cn";
import { countOf, formatOffset } from "@/lib/format";
import { ClipDialog } from "./ClipDialog";
import {
  clipCount,
  filterEvents,
  scoreBreakdown,
  toggleType,
  typeChips,
  typeDisplay,
  withQuietDividers,
  type ColorToken,
  type EventFilter,
} from "./events";

const TEXT: Record<ColorToken, string> = { alert: "text-alert", warn: "text-warn", calm: "text-calm", muted: "text-muted-foreground" };
const FILL: Record<ColorToken, string> = { alert: "bg-alert", warn: "bg-warn", calm: "bg-calm", muted: "bg-muted-foreground" };

function Chip({ selected, fill, onClick, children, testId }: { selected: boolean; fill: string; onClick: () => void; children: React.ReactNode; testId: string }) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-pressed={selected}
      className={cn(
        "flex items-center gap-1 rounded-full border px-2.5 py-1 text-xs font-semibold transition-colors",
        selected ? cn(fill, "border-transparent text-primary-foreground") : "border-border bg-card text-foreground hover:bg-muted",
      )}
      data-testid={testId}
    >
      {children}
    </button>
  );
}

function ScoreBreakdown({ scoresJson }: { scoresJson: string | null }) {
  const columns = scoreBreakdown(scoresJson);
  if (!columns) return null;
  return (
    <div className="flex gap-4 px-4 pb-3 pt-1" data-testid="score-breakdown">
      {columns.map((c) => (
        <div key={c.key} className="flex flex-col items-center gap-1">
          <div className="flex h-12 items-end">
            <div className={cn("w-5 rounded-t-sm", FILL[c.color])} style={{ height: `${c.heightPercent}%`, opacity: c.opacity }} />
          </div>
          <span className="font-mono text-[10px] tabular-nums">{c.percentText}</span>
          <span className="text-[10px] text-muted-foreground">{c.label}</span>
        </div>
      ))}
    </div>
  );
}

/** An event as the list shows it: under the type it counts as, with the detector's own type beside. */
type ListedEvent = VocalizationEvent & { detected_type: VocalizationType };

/**
 * `onCorrect` stores the owner's correction of one event; without it the
 * list only shows the corrections made.
 */
export function EventTimeline({
  events,
  sounds = [],
  onCorrect,
}: {
  events: readonly VocalizationEvent[];
  sounds?: readonly SoundEventRow[];
  onCorrect?: (event: VocalizationEvent, correction: Correction) => void;
}) {
  const [filter, setFilter] = useState<EventFilter>({ type: null, clipsOnly: false });
  // Door and destruction sounds are no vocalizations: their chip shows them instead of the events, never among them.
  const [soundsShown, setSoundsShown] = useState(false);
  const [openScores, setOpenScores] = useState<number | null>(null);
  const [watching, setWatching] = useState<VocalizationEvent | null>(null);
  const listed = useMemo<ListedEvent[]>(() => events.map((e) => ({ ...e, event_type: effectiveType(e), detected_type: e.event_type })), [events]);
  const anyClip = useMemo(() => events.some((e) => e.clip_path), [events]);
  // An event that does not count is under no type: it shows under All only.
  const chips = useMemo(() => typeChips(listed.filter(isCounted)), [listed]);
  const clips = useMemo(() => clipCount(events), [events]);
  const shown = useMemo(
    () => filterEvents(listed, filter).filter((e) => filter.type === null || isCounted(e)),
    [listed, filter],
  );
  const rows = useMemo(() => withQuietDividers(shown), [shown]);

  return (
    <div data-testid="event-timeline">
      <div className="mb-3 flex items-center gap-2 text-sm font-semibold">
        <ListOrdered className="size-4 text-muted-foreground" aria-hidden />
        Event Timeline
      </div>
      {sounds.length > 0 && (
        <div className="mb-2 flex flex-wrap gap-1.5">
          <Chip selected={soundsShown} fill="bg-foreground" onClick={() => setSoundsShown((shown) => !shown)} testId="chip-sounds">
            <DoorClosed className="size-3.5" />
            Door & destruction ({sounds.length})
          </Chip>
        </div>
      )}
      {soundsShown ? (
        <SoundList sounds={sounds} />
      ) : events.length === 0 ? (
        <p className="text-sm text-muted-foreground">No vocalizations detected</p>
      ) : (
        <>
          <div className="flex flex-wrap gap-1.5">
            <Chip selected={filter.type === null} fill="bg-primary" onClick={() => setFilter((f) => ({ ...f, type: null }))} testId="chip-all">
              All ({events.length})
            </Chip>
            {chips.map((chip) => {
              const d = typeDisplay(chip.type);
              return (
                <Chip
                  key={chip.type}
                  selected={filter.type === chip.type}
                  fill={FILL[d.color]}
                  onClick={() => setFilter((f) => toggleType(f, chip.type))}
                  testId={`chip-${chip.type}`}
                >
                  <span aria-hidden>{d.emoji}</span>
                  {d.label} ({chip.count})
                </Chip>
              );
            })}
            {clips > 0 && (
              <Chip selected={filter.clipsOnly} fill="bg-primary" onClick={() => setFilter((f) => ({ ...f, clipsOnly: !f.clipsOnly }))} testId="chip-clips">
                <Film className="size-3.5" />
                With clips ({clips})
              </Chip>
            )}
          </div>
          <p className="mt-2 text-xs text-muted-foreground" data-testid="showing">
            Showing {shown.length} of {countOf(events.length, "event")}
          </p>
          <div className="mt-2 max-h-[36rem] overflow-y-auto rounded-lg border border-border" data-testid="event-list">
            {rows.map((row) =>
              row.kind === "quiet" ? (
                <div key={row.key} className="flex items-center gap-2 px-4 py-1.5 text-[10px] text-muted-foreground" data-testid="quiet-divider">
                  <span className="h-px flex-1 bg-border" />
                  {row.text}
                  <span className="h-px flex-1 bg-border" />
                </div>
              ) : (
                <Fragment key={row.event.id}>
                  <EventRow
                    event={row.event}
                    open={openScores === row.event.id}
                    onToggle={() => row.event.scores_json && setOpenScores((id) => (id === row.event.id ? null : row.event.id))}
                    onWatch={() => setWatching(row.event)}
                    watchSlot={anyClip}
                    onCorrect={onCorrect && ((correction) => onCorrect(row.event, correction))}
                  />
                  {openScores === row.event.id && <ScoreBreakdown scoresJson={row.event.scores_json} />}
                </Fragment>
              ),
            )}
          </div>
        </>
      )}
      <ClipDialog event={watching} onClose={() => setWatching(null)} />
    </div>
  );
}

/** A small button on an event row; its click is its own, not the row's. */
function RowAction({ onClick, testId, children }: { onClick: () => void; testId?: string; children: React.ReactNode }) {
  return (
    <Button
      variant="outline"
      size="sm"
      className="h-6 gap-1 px-2 text-[11px]"
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      data-testid={testId}
    >
      {children}
    </Button>
  );
}

function SoundList({ sounds }: { sounds: readonly SoundEventRow[] }) {
  return (
    <>
      <p className="mt-2 text-xs text-muted-foreground" data-testid="showing">
        Showing {sounds.length} door and destruction {sounds.length === 1 ? "sound" : "sounds"}
      </p>
      <div className="mt-2 max-h-[36rem] overflow-y-auto rounded-lg border border-border" data-testid="sound-list">
        {sounds.map((sound) => {
          const percent = Math.round(sound.confidence * 100);
          const fill = sound.kind === "destruction" ? "bg-alert" : "bg-foreground";
          return (
            <div key={sound.id} className="flex items-center gap-3 border-b border-border px-4 py-2 last:border-b-0" data-testid="sound-row" data-kind={sound.kind}>
              <span className={cn("h-6 w-1 shrink-0 rounded-full", fill)} />
              <span className="w-10 font-mono text-xs text-muted-foreground tabular-nums">{formatOffset(sound.offset_ms)}</span>
              <span className="text-sm font-medium first-letter:uppercase">{SOUND_WORDS[sound.kind][0]}</span>
              <span className="ml-auto flex items-center gap-1.5" title="Confidence">
                <span className="h-1.5 w-14 overflow-hidden rounded-full bg-muted" aria-hidden>
                  <span className={cn("block h-full opacity-60", fill)} style={{ width: `${percent}%` }} />
                </span>
                <span className="w-6 font-mono text-[10px] tabular-nums">{percent}</span>
              </span>
            </div>
          );
        })}
      </div>
    </>
  );
}

/** The Watch button's width: every row keeps it when any row has a clip, so the confidence bars line up. */
const WATCH_SLOT = "w-[68px] shrink-0 flex justify-end";

const TYPES: readonly VocalizationType[] = ["bark", "yip", "howl", "growl", "whimper"];

/** The owner's choices for one event: not a vocalization, another type, or back to what was detected. */
function CorrectionMenu({ event, onCorrect }: { event: ListedEvent; onCorrect: (correction: Correction) => void }) {
  const dismissed = isDismissed(event);
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger asChild>
        <Button
          variant="ghost"
          size="sm"
          className="h-6 w-6 shrink-0 p-0"
          aria-label={`Correct the ${formatOffset(event.session_offset_ms)} event`}
          data-testid="correct-event"
          onClick={(e) => e.stopPropagation()}
        >
          <Ellipsis className="size-4" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" onClick={(e) => e.stopPropagation()}>
        {!dismissed && (
          <DropdownMenuItem onSelect={() => onCorrect({ kind: "dismiss" })} data-testid="dismiss-event">
            Not a vocalization
          </DropdownMenuItem>
        )}
        {TYPES.filter((t) => dismissed || t !== event.event_type).map((type) => (
          <DropdownMenuItem key={type} onSelect={() => onCorrect({ kind: "retype", type })} data-testid={`retype-${type}`}>
            {dismissed ? `Count as ${typeDisplay(type).label}` : `It was a ${typeDisplay(type).label.toLowerCase()}`}
          </DropdownMenuItem>
        ))}
        {isCorrected(event) && (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuItem onSelect={() => onCorrect({ kind: "restore" })} data-testid="restore-event">
              Restore ({typeDisplay(event.detected_type).label}, as detected)
            </DropdownMenuItem>
          </>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function EventRow({
  event,
  open,
  onToggle,
  onWatch,
  watchSlot,
  onCorrect,
}: {
  event: ListedEvent;
  open: boolean;
  onToggle: () => void;
  onWatch: () => void;
  watchSlot: boolean;
  onCorrect?: (correction: Correction) => void;
}) {
  const dismissed = isDismissed(event);
  const doubted = isProbablyNot(event);
  const d = typeDisplay(event.event_type);
  const detected = typeDisplay(event.detected_type);
  const percent = Math.round(event.confidence * 100);
  const describe = (
    <>
      <span className={cn("h-6 w-1 shrink-0 rounded-full", dismissed || doubted ? "bg-muted-foreground" : FILL[d.color])} />
      <span className="w-10 font-mono text-xs text-muted-foreground tabular-nums">{formatOffset(event.session_offset_ms)}</span>
      <span aria-hidden>{dismissed || doubted ? "" : d.emoji}</span>
      {dismissed || doubted ? (
        <span className="text-sm font-medium text-muted-foreground" data-testid="event-flag">
          {dismissed ? "Not a vocalization" : "Probably not a vocalization"} <span className="text-xs font-normal">(heard as {detected.label})</span>
        </span>
      ) : (
        <span className={cn("text-sm font-medium", TEXT[d.color])}>
          {d.label}
          {event.event_type !== event.detected_type && (
            <span className="ml-1.5 text-xs font-normal text-muted-foreground" data-testid="event-flag">
              corrected, heard as {detected.label}
            </span>
          )}
        </span>
      )}
      <span className="ml-auto flex items-center gap-1.5" title="Confidence">
        <span className="h-1.5 w-14 overflow-hidden rounded-full bg-muted" aria-hidden>
          <span className={cn("block h-full opacity-60", FILL[d.color])} style={{ width: `${percent}%` }} />
        </span>
        <span className="w-6 font-mono text-[10px] tabular-nums">{percent}</span>
      </span>
    </>
  );
  return (
    // The whole row toggles for the pointer; the keyboard reaches the same
    // toggle through the row's button, whose click bubbles up here.
    <div
      className={cn(
        "flex items-center gap-3 border-b border-border px-4 py-2 last:border-b-0",
        event.scores_json && "cursor-pointer hover:bg-muted/50",
        (dismissed || doubted) && "opacity-60",
      )}
      onClick={onToggle}
      data-testid="event-row"
      data-type={event.event_type}
      data-dismissed={dismissed || undefined}
      data-probably-not={doubted || undefined}
    >
      {event.scores_json ? (
        <button
          type="button"
          aria-expanded={open}
          className="flex min-w-0 flex-1 cursor-pointer items-center gap-3 rounded-sm text-left"
        >
          {describe}
        </button>
      ) : (
        <div className="flex min-w-0 flex-1 items-center gap-3">{describe}</div>
      )}
      {watchSlot && (
        <span className={WATCH_SLOT}>
          {event.clip_path && (
            <RowAction onClick={onWatch}>
              <Play className="size-3" />
              Watch
            </RowAction>
          )}
        </span>
      )}
      {doubted && onCorrect && (
        <RowAction onClick={() => onCorrect({ kind: "count" })} testId="count-event">
          Count it
        </RowAction>
      )}
      {onCorrect && <CorrectionMenu event={event} onCorrect={onCorrect} />}
    </div>
  );
}
