// The level meter's bar rules, apart from its markup.

export const METER_BARS = 20;

export type BarTone = "rec" | "warn" | "calm" | "off";

export interface MeterBar {
  /** Share of the meter's height, 30 % (bar 0) to 96.5 % (bar 19). */
  heightPercent: number;
  tone: BarTone;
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
