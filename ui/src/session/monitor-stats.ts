// The live session's figures as the screen and the phone monitor show them.
// Pure, so the rules are tested on their own with plain numbers.

import { formatClock, formatOffset } from "@/lib/format";
import type { VocalizationResult } from "@/detection/vocalization";

/** What the monitor publisher sends about the running session; member order is the wire order. */
export interface MonitorStatistics {
  timer: string;
  vocalizations: number;
  rate: number;
  quietStreak: number;
  /** Why the session is not listening; null while it listens. */
  notListening: string | null;
}

/** One detection as the phone's log shows it; member order is the wire order. */
export interface MonitorDetectionEvent {
  type: string;
  label: string;
  time: string;
  confidence: number;
  /**
   * The wall-clock ms at which the detected chunk's last sample was captured,
   * when known: how long the phone heard of it after the sound was over.
   */
  chunkEndedAt?: number;
}

export interface SessionFigures {
  /** Wall-clock ms. */
  now: number;
  /** Wall-clock ms of the session's start. */
  startTime: number;
  /** Wall-clock ms of the latest detection; 0 when there is none yet. */
  lastEventTime: number;
  /** The session clock's once-a-second value, whole seconds. */
  elapsed: number;
  /** Detections so far. */
  count: number;
  /** Why the session is not listening; null (or absent) while it listens. */
  notListening?: string | null;
}

/** Whole seconds since the latest detection, or since the start before the first one. */
export function quietSeconds(now: number, startTime: number, lastEventTime: number): number {
  return Math.floor((now - (lastEventTime || startTime)) / 1000);
}

/** Detections per minute with one decimal; 0 before the clock's first tick. */
export function monitorRate(count: number, elapsed: number): number {
  return elapsed > 0 ? Math.round((count / elapsed) * 60 * 10) / 10 : 0;
}

/** The Vocalizations card's rate ("2.0/min"), or null before the clock's first tick. */
export function cardRate(count: number, elapsed: number): string | null {
  return elapsed > 0 ? `${((count / elapsed) * 60).toFixed(1)}/min` : null;
}

export function monitorStatistics({ now, startTime, lastEventTime, elapsed, count, notListening = null }: SessionFigures): MonitorStatistics {
  return {
    timer: formatClock((now - startTime) / 1000),
    vocalizations: count,
    rate: monitorRate(count, elapsed),
    // Time not heard is never quiet.
    quietStreak: notListening ? 0 : quietSeconds(now, startTime, lastEventTime),
    notListening,
  };
}

/** A confidence (0 to 1) as a whole per cent. */
export function confidencePercent(confidence: number): number {
  return Math.round(confidence * 100);
}

export function monitorDetectionEvent(result: VocalizationResult, offsetMs: number, chunkEndedAt?: number): MonitorDetectionEvent {
  const event: MonitorDetectionEvent = {
    type: result.eventType,
    label: result.className,
    time: formatOffset(offsetMs),
    confidence: confidencePercent(result.confidence),
  };
  if (chunkEndedAt !== undefined && Number.isFinite(chunkEndedAt)) event.chunkEndedAt = Math.round(chunkEndedAt);
  return event;
}

export type TypeTone = "alert" | "warn" | "calm" | "outline";

/** Badge colours of the detection log: barks and yips alert, howls and growls warn, whimpers calm. */
export function typeTone(className: string): TypeTone {
  switch (className) {
    case "bark":
    case "yip":
      return "alert";
    case "howl":
    case "growl":
      return "warn";
    case "whimper":
      return "calm";
    default:
      return "outline";
  }
}
