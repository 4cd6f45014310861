// The statistics card's activity strip: 200 smoothed bins as gradient stops
// from the muted track colour to the alert colour.

import { activityBins, activityPeak, activityTimeLabels, smoothBins, ACTIVITY_BIN_COUNT } from "../activity";
import type { ChartTextProps } from "@/components/chart";
import { countOf, formatMinSec } from "@/lib/format";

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

/**
 * The strip in words and rows, for screen readers: how many vocalizations
 * fell between each pair of its time labels, and where the most did.
 */
export function stripText(offsetsMs: readonly number[], durationSeconds: number): ChartTextProps {
  const marks = activityTimeLabels(durationSeconds, MAX_LABELS).map((l) => l.seconds);
  const edges = marks.length > 1 ? marks : [0, Math.max(0, durationSeconds)];
  const stretches = edges.slice(1).map((end, i) => {
    const start = edges[i];
    const last = i === edges.length - 2;
    // The last stretch also holds anything stored past the recorded length.
    const count = offsetsMs.filter((ms) => ms / 1000 >= start && (last || ms / 1000 < end)).length;
    return { text: `${formatMinSec(start)}–${formatMinSec(end)}`, count };
  });
  const busiest = stretches.reduce((best, s) => (s.count > best.count ? s : best), stretches[0]);
  const all = countOf(offsetsMs.length, "vocalization");
  const summary =
    busiest.count > 0
      ? `Activity over the session: ${all} in ${formatMinSec(durationSeconds)}; the most, ${busiest.count}, between ${busiest.text.replace("–", " and ")}.`
      : `Activity over the session: ${all} in ${formatMinSec(durationSeconds)}.`;
  return { summary, columns: ["Between", "Vocalizations"], rows: stretches.map((s) => [s.text, s.count]) };
}
