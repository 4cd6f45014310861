// What the owner's corrections make of a session's events. The detector's
// type stays in event_type; a correction lies over it, so every figure reads
// the events through here and a restore brings the detector's word back.

import type { VocalizationEvent, VocalizationType } from "./types";

export type Correction =
  /** "Not a vocalization": the row stays, flagged, and counts in no figure. */
  | { kind: "dismiss" }
  /** Another type; the detector's own type clears the correction. */
  | { kind: "retype"; type: VocalizationType }
  /** Back to what the detector said. */
  | { kind: "restore" }
  /** A detection the household's examples doubted counts after all. */
  | { kind: "count" };

type Corrected = Pick<VocalizationEvent, "event_type" | "corrected_type" | "dismissed" | "probably_not">;

/** The type the figures count: the owner's when given, else the detector's. */
export function effectiveType(event: Corrected): VocalizationType {
  return event.corrected_type ?? event.event_type;
}

export function isDismissed(event: Pick<VocalizationEvent, "dismissed">): boolean {
  return event.dismissed === 1;
}

/** Doubted by the household's examples, and not decided by the owner since. */
export function isProbablyNot(event: Pick<VocalizationEvent, "dismissed" | "probably_not" | "corrected_type">): boolean {
  return event.probably_not === 1 && !isDismissed(event) && event.corrected_type == null;
}

/** Counted in the figures: not dismissed, and not doubted unless the owner named its type. */
export function isCounted(event: Pick<VocalizationEvent, "dismissed" | "probably_not" | "corrected_type">): boolean {
  return !isDismissed(event) && (event.probably_not !== 1 || event.corrected_type != null);
}

/** True when the owner changed anything about the event (counting a doubted one included). */
export function isCorrected(event: Pick<VocalizationEvent, "corrected_type" | "dismissed">): boolean {
  return isDismissed(event) || event.corrected_type != null;
}

/**
 * The events that count, each with the type it counts as in `event_type`, so
 * every figure made of events (statistics, strips, charts, the card image)
 * reads the owner's word without knowing of corrections.
 */
export function countedEvents<E extends Corrected>(events: readonly E[]): E[] {
  return events.filter(isCounted).map((e) => (e.corrected_type ? { ...e, event_type: e.corrected_type } : e));
}

export interface CorrectionColumns {
  corrected_type: VocalizationType | null;
  dismissed: 0 | 1;
}

/**
 * The correction columns the event takes. The detector's doubt
 * (`probably_not`) is its own word and stays; a type the owner names, the
 * detector's own included, overrides it, and a restore brings it back.
 */
export function correctedColumns(event: Pick<VocalizationEvent, "event_type" | "corrected_type" | "probably_not">, correction: Correction): CorrectionColumns {
  const doubted = event.probably_not === 1;
  switch (correction.kind) {
    case "dismiss":
      return { corrected_type: null, dismissed: 1 };
    case "retype":
      // Naming a type says it is a vocalization, so it counts again.
      return { corrected_type: correction.type === event.event_type && !doubted ? null : correction.type, dismissed: 0 };
    case "restore":
      return { corrected_type: null, dismissed: 0 };
    case "count":
      return { corrected_type: event.corrected_type ?? event.event_type, dismissed: 0 };
  }
}
