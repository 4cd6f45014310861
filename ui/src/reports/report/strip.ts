// The statistics card's activity strip: 200 smoothed bins as gradient stops
// from the muted track colour to the alert colour.

import { activityBins, activityPeak, activityTimeLabels, smoothBins, ACTIVITY_BIN_COUNT } from "../activity";
import { formatMinSec } from "@/lib/format";

const SMOOTHING_RADIUS = 3;
const MAX_LABELS = 6;

export function stripStop(value: number, peak: number): string {
  const r = value / peak;
  return r < 0.05
    ? "color-mix(in oklab, var(--color-muted) 100%, transparent)"
    : `color-mix(in oklab, var(--color-alert) ${Math.round(r * 100)}%, var(--color-muted))`;
}

/** The CSS background of the strip. */
export function stripGradient(offsetsMs: readonly number[], durationSeconds: number): string {
  const smoothed = smoothBins(activityBins(offsetsMs, durationSeconds), SMOOTHING_RADIUS);
  const peak = activityPeak(smoothed);
  const stops = smoothed.map((v, i) => `${stripStop(v, peak)} ${((i / (ACTIVITY_BIN_COUNT - 1)) * 100).toFixed(2)}%`);
  return `linear-gradient(to right, ${stops.join(", ")})`;
}

export function stripLabels(durationSeconds: number): string[] {
  return activityTimeLabels(durationSeconds, MAX_LABELS).map((l) => formatMinSec(l.seconds));
}
