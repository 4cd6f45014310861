// The level meter's bar rules, apart from its markup.

export const METER_BARS = 20;

export type BarTone = "rec" | "warn" | "calm" | "off";

export interface MeterBar {
  /** Share of the meter's height, 30 % (bar 0) to 96.5 % (bar 19). */
  heightPercent: number;
  tone: BarTone;
}

/** The loudest level the meter shows; every bar is lit from there on. */
export const METER_MAX_LEVEL = 0.2;

/**
 * The level as the meter shows it: clamped to 0…0.2 in steps of 0.01, one
 * bar each, so the meter draws again only when a bar lights or goes out, not
 * on each new level the microphone reports.
 */
export function meterLevel(level: number): number {
  // A bar is 0.01 of level (20 bars up to 0.2).
  return litBars(level) / 100;
}

/** How many bars a level lights: round(min(level × 5, 1) × 20). */
export function litBars(level: number): number {
  const scaled = Math.min(level * 5, 1);
  return scaled > 0 ? Math.round(scaled * METER_BARS) : 0;
}

export function meterBars(level: number): MeterBar[] {
  const lit = litBars(level);
  return Array.from({ length: METER_BARS }, (_, i) => {
    const position = i / METER_BARS;
    const tone: BarTone = i >= lit ? "off" : position > 0.7 ? "rec" : position > 0.5 ? "warn" : "calm";
    return { heightPercent: 30 + position * 70, tone };
  });
}
