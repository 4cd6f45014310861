// A finished session's statistics, computed from its counted events and its
// stored duration so that live and imported sessions come out alike. Pure:
// the stored row is made in stats.ts, a corrected one in corrections.ts.

import type { SessionStatsFigures } from "./stats";
import type { VocalizationEvent } from "./types";

type EventFacts = Pick<VocalizationEvent, "session_offset_ms" | "event_type">;

/** Every vocalization counts as this many seconds of noise in the quiet ratio. */
const NOISE_SECONDS_PER_VOCALIZATION = 2;

/** round(x × 10^k) ÷ 10^k with halves rounded up. */
function roundHalfUp(x: number, decimals: number): number {
  const scale = 10 ** decimals;
  return Math.round(x * scale) / scale;
}

/**
 * The figures of the statistics row, rounded for storage. `events` are
 * earliest first, `durationSeconds` whole seconds (null counts as 0). Every
 * figure is computed from unrounded inputs; only the results are rounded.
 */
export function sessionFigures(
  events: readonly EventFacts[],
  durationSeconds: number | null,
): Omit<SessionStatsFigures, "session_id"> {
  const d = durationSeconds ?? 0;
  const n = events.length;
  const offsets = events.map((e) => e.session_offset_ms / 1000);

  const rate = d > 0 ? n / (d / 60) : 0;
  const timeToFirst = n > 0 ? offsets[0] : null;

  let longestQuiet = d;
  if (n > 0) {
    // A last event just past the end gives a negative tail; the first offset
    // is never negative, so the tail then never wins.
    longestQuiet = Math.max(offsets[0], d - offsets[n - 1]);
    for (let i = 1; i < n; i++) longestQuiet = Math.max(longestQuiet, offsets[i] - offsets[i - 1]);
  }

  const quietRatio = d > 0 ? 1 - Math.min(NOISE_SECONDS_PER_VOCALIZATION * n, d) / d : 1;

  let barks = 0;
  let howls = 0;
  let whimpers = 0;
  for (const { event_type } of events) {
    if (event_type === "bark" || event_type === "yip") barks++;
    else if (event_type === "howl") howls++;
    else if (event_type === "whimper" || event_type === "growl") whimpers++;
  }

  return {
    total_vocalizations: n,
    vocalizations_per_minute: roundHalfUp(rate, 2),
    time_to_first_seconds: timeToFirst === null ? null : roundHalfUp(timeToFirst, 1),
    longest_quiet_streak_seconds: roundHalfUp(longestQuiet, 1),
    quiet_ratio: roundHalfUp(quietRatio, 3),
    bark_count: barks,
    howl_count: howls,
    whimper_count: whimpers,
  };
}

/**
 * The seconds a session heard: its length less the time it was not
 * listening, so a minute without a microphone never counts as a quiet one.
 */
export function heardSeconds(session: { duration_seconds: number | null; unheard_seconds?: number }): number | null {
  if (session.duration_seconds === null) return null;
  return Math.max(0, session.duration_seconds - (session.unheard_seconds ?? 0));
}
