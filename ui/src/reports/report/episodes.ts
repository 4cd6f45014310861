// The report's distress episodes: one line among the figures, and where each
// lies on the activity strip.

import type { DistressEpisode } from "@/data";
import { formatOffset } from "@/lib/format";

type EpisodeTimes = Pick<DistressEpisode, "start_ms" | "end_ms">;

/**
 * "Episodes: 2, first at 4:12". A session without one says "none": that is
 * the news an owner hopes for, and a line left out would read like a report
 * that cannot tell.
 */
export function episodesFigure(episodes: readonly EpisodeTimes[]): string {
  if (episodes.length === 0) return "Episodes: none";
  const first = formatOffset(Math.min(...episodes.map((e) => e.start_ms)));
  return episodes.length === 1 ? `Episodes: 1, at ${first}` : `Episodes: ${episodes.length}, first at ${first}`;
}

export interface EpisodeSpan {
  /** Per cent of the strip's width. */
  left: number;
  width: number;
  /** "4:12–5:40". */
  label: string;
}

/** Each episode as a span of the session's length; one still open (no end) spans its start. */
export function episodeSpans(episodes: readonly EpisodeTimes[], durationSeconds: number): EpisodeSpan[] {
  if (!(durationSeconds > 0)) return [];
  const total = durationSeconds * 1000;
  const clamp = (ms: number) => Math.min(100, Math.max(0, (ms / total) * 100));
  return episodes.map(({ start_ms, end_ms }) => {
    const left = clamp(start_ms);
    const right = clamp(end_ms ?? start_ms);
    const label = end_ms === null ? formatOffset(start_ms) : `${formatOffset(start_ms)}–${formatOffset(end_ms)}`;
    return { left, width: Math.max(0, right - left), label };
  });
}
