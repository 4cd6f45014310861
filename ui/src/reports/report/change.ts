// Change figures on the statistics card: this session against the baseline.

export interface ChangeFigure {
  text: string;
  /** "better" draws in the calm colour, "worse" in the alert colour. */
  tone: "better" | "worse";
}

/**
 * The rounded difference (current − baseline) with a "+" on positive values
 * and the suffix; null when either side is missing or the rounded difference
 * is 0.
 */
export function changeFigure(
  current: number | null | undefined,
  baseline: number | null | undefined,
  higherIsBetter: boolean,
  suffix = "",
): ChangeFigure | null {
  if (current == null || baseline == null) return null;
  const diff = Math.round(current - baseline);
  // Math.round(-0.4) is -0; it still shows nothing.
  if (diff === 0) return null;
  return {
    text: `${diff > 0 ? "+" : ""}${diff}${suffix}`,
    tone: diff > 0 === higherIsBetter ? "better" : "worse",
  };
}

interface FigureStats {
  total_vocalizations: number;
  time_to_first_seconds: number | null;
  longest_quiet_streak_seconds: number | null;
  quiet_ratio: number;
}

/** The four figures' changes, in card order; all null without a baseline. */
export function statChanges(current: FigureStats, baseline: FigureStats | null) {
  if (!baseline) return { vocalizations: null, firstBark: null, quietStreak: null, quietRatio: null };
  return {
    vocalizations: changeFigure(current.total_vocalizations, baseline.total_vocalizations, false),
    firstBark: changeFigure(current.time_to_first_seconds, baseline.time_to_first_seconds, true, "s"),
    quietStreak: changeFigure(current.longest_quiet_streak_seconds ?? 0, baseline.longest_quiet_streak_seconds ?? 0, true, "s"),
    quietRatio: changeFigure(Math.round(current.quiet_ratio * 100), Math.round(baseline.quiet_ratio * 100), true, "%"),
  };
}
