import { DoorClosed, Film, ListOrdered, Play } from "lucide-react";
import { Fragment, useMemo, useState } from "react";
import { Button } from "@/components/ui/button";
import type { SoundEventRow, VocalizationEvent } from "@/data";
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

export function EventTimeline({ events, sounds = [] }: { events: readonly VocalizationEvent[]; sounds?: readonly SoundEventRow[] }) {
  const [filter, setFilter] = useState<EventFilter>({ type: null, clipsOnly: false });
  // Door and destruction sounds are no vocalizations: their chip shows them instead of the events, never among them.
  const [soundsShown, setSoundsShown] = useState(false);
  const [openScores, setOpenScores] = useState<number | null>(null);
  const [watching, setWatching] = useState<VocalizationEvent | null>(null);
  const anyClip = useMemo(() => events.some((e) => e.clip_path), [events]);
  const chips = useMemo(() => typeChips(events), [events]);
  const clips = useMemo(() => clipCount(events), [events]);
  const shown = useMemo(() => filterEvents(events, filter), [events, filter]);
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

function EventRow({
  event,
  open,
  onToggle,
  onWatch,
  watchSlot,
}: {
  event: VocalizationEvent;
  open: boolean;
  onToggle: () => void;
  onWatch: () => void;
  watchSlot: boolean;
}) {
  const d = typeDisplay(event.event_type);
  const percent = Math.round(event.confidence * 100);
  const describe = (
    <>
      <span className={cn("h-6 w-1 shrink-0 rounded-full", FILL[d.color])} />
      <span className="w-10 font-mono text-xs text-muted-foreground tabular-nums">{formatOffset(event.session_offset_ms)}</span>
      <span aria-hidden>{d.emoji}</span>
      <span className={cn("text-sm font-medium", TEXT[d.color])}>{d.label}</span>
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
      className={cn("flex items-center gap-3 border-b border-border px-4 py-2 last:border-b-0", event.scores_json && "cursor-pointer hover:bg-muted/50")}
      onClick={onToggle}
      data-testid="event-row"
      data-type={event.event_type}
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
            <Button
              variant="outline"
              size="sm"
              className="h-6 gap-1 px-2 text-[11px]"
              onClick={(e) => {
                e.stopPropagation();
                onWatch();
              }}
            >
              <Play className="size-3" />
              Watch
            </Button>
          )}
        </span>
      )}
    </div>
  );
}
