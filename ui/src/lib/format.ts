// Texts for times, durations and sizes that several screens share. Each
// screen writes durations its own way, so each way has its own function.
// Fractional seconds are cut to whole seconds, as the session clock does,
// except in milestone texts, which round.

const pad2 = (n: number) => String(n).padStart(2, "0");

function wholeSeconds(seconds: number): number {
  return Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
}

/** Session clock: "h:mm:ss" from one hour, else "m:ss"; the leading figure unpadded. */
export function formatClock(seconds: number): string {
  const s = wholeSeconds(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(r)}` : `${m}:${pad2(r)}`;
}

/**
 * "m:ss" with minutes unpadded and never wrapped into hours (61:00), from the
 * whole seconds of `seconds`; anything not finite reads "0:00".
 */
export function formatMinSec(seconds: number): string {
  const s = wholeSeconds(seconds);
  return `${Math.floor(s / 60)}:${pad2(s % 60)}`;
}

/** An offset within a session, in milliseconds, as "m:ss". */
export function formatOffset(offsetMs: number): string {
  return formatMinSec(offsetMs / 1000);
}

function hoursMinutes(s: number): string {
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

function minutesSeconds(s: number): string {
  return `${Math.floor(s / 60)}m ${s % 60}s`;
}

/** Session report: "--" for none or 0, "1h 2m" from one hour, else "4m 5s". */
export function formatReportDuration(seconds: number | null | undefined): string {
  const s = wholeSeconds(seconds ?? 0);
  if (s === 0) return "--";
  return s >= 3600 ? hoursMinutes(s) : minutesSeconds(s);
}

/** History rows: "--" for none or 0, "1h 5m" from one hour, else whole minutes "5m". */
export function formatHistoryDuration(seconds: number | null | undefined): string {
  const s = wholeSeconds(seconds ?? 0);
  if (s === 0) return "--";
  return s >= 3600 ? hoursMinutes(s) : `${Math.floor(s / 60)}m`;
}

/** Dashboard headline: "--" for none or 0, "1h 2m", "4m 5s", or "45s" under a minute. */
export function formatHeadlineDuration(seconds: number | null | undefined): string {
  const s = wholeSeconds(seconds ?? 0);
  if (s === 0) return "--";
  if (s >= 3600) return hoursMinutes(s);
  return s >= 60 ? minutesSeconds(s) : `${s}s`;
}

/** Report card image: "1h 2m" from one hour, else "4m 5s"; 0 reads "0m 0s". */
export function formatCardDuration(seconds: number): string {
  const s = wholeSeconds(seconds);
  return s >= 3600 ? hoursMinutes(s) : minutesSeconds(s);
}

/** Milestone texts: rounded to whole seconds, "5m 3s" from one minute, else "45s". */
export function formatMilestoneDuration(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  return s >= 60 ? minutesSeconds(s) : `${s}s`;
}

const KIB = 1024;

/** "0 B", "1023 B", "1.5 KB", "5.0 MB", "3.00 GB". */
export function formatBytes(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < KIB ** 2) return `${(bytes / KIB).toFixed(1)} KB`;
  if (bytes < KIB ** 3) return `${(bytes / KIB ** 2).toFixed(1)} MB`;
  return `${(bytes / KIB ** 3).toFixed(2)} GB`;
}

/** The per-type scores of a detection, in this key order, as stored in `scores_json`. */
export const SCORE_KEY_ORDER = ["bark", "howl", "whimper", "yip", "growl"] as const;

export type ClassScores = Record<(typeof SCORE_KEY_ORDER)[number], number>;

/**
 * Compact JSON of the five scores: fixed key order, no blanks, each number in
 * its shortest decimal form (0.03, not 0.030; 0, not 0.000).
 */
export function compactScoresJson(scores: ClassScores): string {
  const ordered: Record<string, number> = {};
  for (const key of SCORE_KEY_ORDER) ordered[key] = scores[key];
  return JSON.stringify(ordered);
}

/** "1 bark", "2 barks", "0 barks": a count with its noun, singular for exactly one. */
export function countOf(n: number, singular: string, plural = `${singular}s`): string {
  return `${n} ${n === 1 ? singular : plural}`;
}
