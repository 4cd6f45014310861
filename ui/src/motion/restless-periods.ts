// Restless periods from the per-second motion values: seconds above a level,
// joined across short pauses (a pacing dog stops at each turn), kept when the
// joined stretch lasts a few seconds (a single twitch or a passing shadow is
// not restlessness).

/** A second is active when more than this share of the picture moved. */
export const RESTLESS_LEVEL = 0.01;
/** Active seconds this close (pause in seconds) belong to one period. */
export const JOIN_GAP_SECONDS = 8;
/** A period lasts at least this many seconds, first active second to last. */
export const MIN_PERIOD_SECONDS = 3;

export interface RestlessPeriod {
  /** From the session's start, ms. */
  startMs: number;
  endMs: number;
}

export function restlessPeriods(values: readonly number[], level = RESTLESS_LEVEL): RestlessPeriod[] {
  const periods: RestlessPeriod[] = [];
  let first = -1;
  let last = -1;
  const close = () => {
    if (first >= 0 && last - first + 1 >= MIN_PERIOD_SECONDS) periods.push({ startMs: first * 1000, endMs: (last + 1) * 1000 });
  };
  values.forEach((value, second) => {
    if (!(value > level)) return;
    if (first >= 0 && second - last - 1 > JOIN_GAP_SECONDS) {
      close();
      first = -1;
    }
    if (first < 0) first = second;
    last = second;
  });
  close();
  return periods;
}

/** Seconds with more than `level` of the zone moving: the time the dog spent moving there. */
export function activeSeconds(values: readonly number[], level = RESTLESS_LEVEL): number {
  return values.filter((v) => v > level).length;
}

/** Whole restless time of `periods`, ms. */
export function restlessMs(periods: readonly RestlessPeriod[]): number {
  return periods.reduce((sum, p) => sum + (p.endMs - p.startMs), 0);
}
