// The report's event list: how each type is shown, the filter chips and
// their counts, quiet dividers between shown events, and score breakdowns.

import type { VocalizationEvent } from "@/data";

export type ColorToken = "alert" | "warn" | "calm" | "muted";

export interface TypeDisplay {
  label: string;
  color: ColorToken;
  emoji: string;
}

const TYPE_DISPLAY: Readonly<Record<string, TypeDisplay>> = {
  bark: { label: "Bark", color: "alert", emoji: "🐕" },
  yip: { label: "Yip", color: "alert", emoji: "🐕" },
  howl: { label: "Howl", color: "warn", emoji: "🐺" },
  growl: { label: "Growl", color: "warn", emoji: "😤" },
  whimper: { label: "Whimper", color: "calm", emoji: "🥺" },
};

/** Known types by their table; any other stored type as its raw text, muted, without emoji. */
export function typeDisplay(type: string): TypeDisplay {
  return Object.hasOwn(TYPE_DISPLAY, type) ? TYPE_DISPLAY[type] : { label: type, color: "muted", emoji: "" };
}

export type ListEvent = Pick<VocalizationEvent, "id" | "session_offset_ms" | "event_type" | "clip_path">;

export interface EventFilter {
  /** null: all types. */
  type: string | null;
  clipsOnly: boolean;
}

export interface TypeChip {
  type: string;
  count: number;
}

/** One chip per type present, in order of first occurrence. */
export function typeChips(events: readonly ListEvent[]): TypeChip[] {
  const counts = new Map<string, number>();
  for (const e of events) counts.set(e.event_type, (counts.get(e.event_type) ?? 0) + 1);
  return [...counts].map(([type, count]) => ({ type, count }));
}

export function clipCount(events: readonly ListEvent[]): number {
  return events.filter((e) => !!e.clip_path).length;
}

/** The two filters combine. */
export function filterEvents<E extends ListEvent>(events: readonly E[], filter: EventFilter): E[] {
  return events.filter((e) => (filter.type === null || e.event_type === filter.type) && (!filter.clipsOnly || !!e.clip_path));
}

/** A click on the selected type clears it; a click on another selects it. */
export function toggleType(filter: EventFilter, type: string): EventFilter {
  return { ...filter, type: filter.type === type ? null : type };
}

export type ListRow<E> = { kind: "event"; event: E } | { kind: "quiet"; key: string; text: string };

/** Shown events with a "<n>m quiet" divider wherever two neighbours are more than 60 s apart. */
export function withQuietDividers<E extends ListEvent>(shown: readonly E[]): ListRow<E>[] {
  const rows: ListRow<E>[] = [];
  shown.forEach((event, i) => {
    if (i > 0) {
      const gapSeconds = (event.session_offset_ms - shown[i - 1].session_offset_ms) / 1000;
      if (gapSeconds > 60) rows.push({ kind: "quiet", key: `quiet-${event.id}`, text: `${Math.round(gapSeconds / 60)}m quiet` });
    }
    rows.push({ kind: "event", event });
  });
  return rows;
}

export const BREAKDOWN_COLUMNS = [
  { key: "bark", label: "Bark", color: "alert" },
  { key: "howl", label: "Howl", color: "warn" },
  { key: "whimper", label: "Whimper", color: "calm" },
  { key: "yip", label: "Yip", color: "alert" },
  { key: "growl", label: "Growl", color: "warn" },
] as const;

export interface BreakdownColumn {
  key: string;
  label: string;
  color: ColorToken;
  score: number;
  /** Bar height in percent of the area, at least 2. */
  heightPercent: number;
  opacity: number;
  percentText: string;
}

/** The five score columns of a stored `scores_json`; null when it cannot be read. */
export function scoreBreakdown(scoresJson: string | null): BreakdownColumn[] | null {
  if (!scoresJson) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(scoresJson);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return null;
  const scores = parsed as Record<string, unknown>;
  const value = (k: string) => (typeof scores[k] === "number" && Number.isFinite(scores[k]) ? (scores[k] as number) : 0);
  const m = Math.max(0.01, ...BREAKDOWN_COLUMNS.map((c) => value(c.key)));
  return BREAKDOWN_COLUMNS.map((c) => {
    const score = value(c.key);
    return {
      ...c,
      score,
      heightPercent: Math.max((score / m) * 100, 2),
      opacity: score > 0 ? 0.7 : 0.15,
      percentText: `${Math.round(score * 100)}%`,
    };
  });
}
