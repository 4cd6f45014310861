import type { SessionStorage, StorageStats } from "@/platform/storage";

export type SegmentKind = "clips" | "database" | "photos";

export interface BarSegment {
  kind: SegmentKind;
  /** Width in per cent of the bar; a small part still shows 2 % wide. */
  widthPct: number;
}

export const MIN_SEGMENT_PCT = 2;

/** The bar's segments in order clips, database, photos; parts of 0 bytes are left out. */
export function barSegments(stats: Pick<StorageStats, "total_bytes" | "clips_bytes" | "db_bytes" | "photos_bytes">): BarSegment[] {
  const parts: [SegmentKind, number][] = [
    ["clips", stats.clips_bytes],
    ["database", stats.db_bytes],
    ["photos", stats.photos_bytes],
  ];
  return parts
    .filter(([, bytes]) => bytes > 0)
    .map(([kind, bytes]) => ({
      kind,
      widthPct: Math.max(MIN_SEGMENT_PCT, stats.total_bytes > 0 ? (bytes / stats.total_bytes) * 100 : 0),
    }));
}

/** Sessions by size, largest first (a copy; the figures stay as given). */
export function sessionsBySize(sessions: SessionStorage[]): SessionStorage[] {
  return [...sessions].sort((a, b) => b.bytes - a.bytes);
}
