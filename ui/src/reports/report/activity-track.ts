// The report's Activity track and its figures: the camera's motion through
// the session, its restless periods and the door and destruction sounds,
// placed on the timeline chart's time axis (its buckets span whole five
// minutes, so the axis runs past a session's end to its last bucket's).

import type { RestlessPeriodRow, SoundEventRow, SoundKind } from "@/data";
import { formatOffset } from "@/lib/format";
import { BUCKET_SECONDS, bucketCount } from "./timeline";
import { activeSeconds } from "@/motion/restless-periods";
import { decodeMotion } from "@/motion/motion-series";

/** At most this many points in the drawn motion line: more than a report is wide gains nothing. */
export const TRACK_POINTS = 300;

export const SOUND_WORDS: Readonly<Record<SoundKind, [string, string]>> = {
  scratch: ["scratching", "scratching"],
  knock: ["knock", "knocks"],
  door: ["door sound", "door sounds"],
  destruction: ["crash", "crashes"],
};

/** "40 s" under a minute, else whole minutes: "6 min". */
function timeWords(ms: number): string {
  const seconds = Math.round(ms / 1000);
  return seconds < 60 ? `${seconds} s` : `${Math.round(seconds / 60)} min`;
}

/** "Restless: 6 min in 4 periods", or "Restless: none". */
export function restlessFigure(periods: readonly Pick<RestlessPeriodRow, "start_ms" | "end_ms">[]): string {
  if (periods.length === 0) return "Restless: none";
  const ms = periods.reduce((sum, p) => sum + (p.end_ms - p.start_ms), 0);
  return `Restless: ${timeWords(ms)} in ${periods.length} ${periods.length === 1 ? "period" : "periods"}`;
}

/** "Near the door: 3 min" from the door zone's per-second values; "Near the door: none" when nothing moved there. */
export function doorFigure(doorValues: readonly number[]): string {
  const seconds = activeSeconds(doorValues);
  return seconds === 0 ? "Near the door: none" : `Near the door: ${timeWords(seconds * 1000)}`;
}

export interface ActivityTrack {
  /** SVG polyline points in a 100 × 1 box, 0 at the top: higher motion is higher up. */
  line: string;
  bands: { left: number; width: number; label: string }[];
  marks: { left: number; kind: SoundKind; label: string }[];
}

/** Per cent of the chart's axis for an offset in ms. */
const axisPercent = (ms: number, axisMs: number) => Math.max(0, Math.min(100, (ms / axisMs) * 100));

export function activityTrack(
  values: readonly number[],
  periods: readonly Pick<RestlessPeriodRow, "start_ms" | "end_ms">[],
  sounds: readonly Pick<SoundEventRow, "offset_ms" | "kind">[],
  durationSeconds: number | null,
): ActivityTrack {
  const axisMs = bucketCount(durationSeconds) * BUCKET_SECONDS * 1000;
  const step = Math.max(1, Math.ceil(values.length / TRACK_POINTS));
  // The busiest second of each step, scaled to the session's own peak so a calm session's small stirs still show.
  const peaks: number[] = [];
  for (let i = 0; i < values.length; i += step) peaks.push(Math.max(...values.slice(i, i + step)));
  const top = Math.max(0.02, ...peaks);
  const line = peaks
    .map((v, k) => `${axisPercent((k * step + step / 2) * 1000, axisMs).toFixed(2)},${(1 - Math.min(1, v / top)).toFixed(3)}`)
    .join(" ");
  return {
    line,
    bands: periods.map((p) => ({
      left: axisPercent(p.start_ms, axisMs),
      width: axisPercent(p.end_ms - p.start_ms, axisMs),
      label: `${formatOffset(p.start_ms)}–${formatOffset(p.end_ms)}`,
    })),
    marks: sounds.map((s) => ({ left: axisPercent(s.offset_ms, axisMs), kind: s.kind, label: `${SOUND_WORDS[s.kind][0]} at ${formatOffset(s.offset_ms)}` })),
  };
}

/** The track in words, for screen readers. */
export function activityText(periods: readonly Pick<RestlessPeriodRow, "start_ms" | "end_ms">[], sounds: readonly Pick<SoundEventRow, "kind">[]): string {
  const counts = new Map<SoundKind, number>();
  for (const s of sounds) counts.set(s.kind, (counts.get(s.kind) ?? 0) + 1);
  const soundText =
    counts.size === 0 ? "no door or destruction sounds" : [...counts].map(([kind, n]) => `${n} ${SOUND_WORDS[kind][n === 1 ? 0 : 1]}`).join(", ");
  const spans = periods.map((p) => `${formatOffset(p.start_ms)}–${formatOffset(p.end_ms)}`).join(", ");
  return `Activity from the camera. ${restlessFigure(periods)}${spans ? ` (${spans})` : ""}; ${soundText}.`;
}

/** Stored motion values, or none (logged) when the text cannot be read: a report never fails for its Activity track. */
export function readMotion(text: string | null | undefined, what: string): number[] {
  try {
    return decodeMotion(text);
  } catch (error) {
    console.error(`Failed to read ${what}:`, error);
    return [];
  }
}
