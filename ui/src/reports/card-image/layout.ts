// The report card image's record, palette, fonts and the figures it derives
// from the record. Units: the card is 1080 × 1080, drawn at scale 2.

import { activityBins, activityPeak, activityTimeLabels, smoothBins, ACTIVITY_BIN_COUNT } from "../activity";
import { formatMinSec } from "@/lib/format";

export interface CardRecord {
  petName: string;
  grade: string;
  /** Already formatted: long weekday, long month, day. */
  date: string;
  /** Already formatted. */
  duration: string;
  totalVocalizations: number;
  vocalizationsPerMinute: number;
  timeToFirstSeconds: number | null;
  longestQuietStreak: number;
  quietRatio: number;
  barkCount: number;
  howlCount: number;
  whimperCount: number;
  events: readonly { offsetMs: number; type: string }[];
  /** 0 when unknown. */
  durationSeconds: number;
}

export const CARD_SIZE = 1080;
export const CARD_SCALE = 2;
export const MARGIN = 56;
export const CONTENT_WIDTH = CARD_SIZE - 2 * MARGIN;

export const PALETTE = {
  background: "#f6f4f1",
  text: "#1c1917",
  secondary: "#78716c",
  faint: "#a8a29e",
  green: "#3d8b5f",
  box: "#ffffff",
  barks: "#ef4444",
  howls: "#f59e0b",
  whimpers: "#3d8b5f",
  track: "#ece9e6",
} as const;

export const TEXT_FONT = "'Hanken Grotesk Variable', sans-serif";
export const NUMBER_FONT = "'JetBrains Mono Variable', monospace";
export const GRADE_FONT = "'Caveat Variable', cursive";

/** One probe per face, for document.fonts.load before drawing. */
export const CARD_FONTS = [`700 36px ${TEXT_FONT}`, `700 38px ${NUMBER_FONT}`, `700 190px ${GRADE_FONT}`];

/** The footer's web address. */
export const CARD_WEB_ADDRESS = "houndlog.app";

export const STRIP_TOP = 768;
export const STRIP_HEIGHT = 48;

/** Inside the image: "1h 2m" from one hour, else "4m 5s"; 0 reads "0m 0s". */
export { formatCardDuration } from "@/lib/format";

export function hasActivityStrip(record: Pick<CardRecord, "durationSeconds" | "events">): boolean {
  return record.durationSeconds > 0 && record.events.length > 0;
}

/** Where the quiet-ratio block starts: 20 units higher under the "Perfectly quiet" bar. */
export function quietBlockTop(record: Pick<CardRecord, "durationSeconds" | "events">): number {
  return hasActivityStrip(record) ? 856 : 836;
}

/** Width of the quiet bar: at least one full circle's width. */
export function quietBarWidth(quietRatio: number): number {
  return Math.max(26, CONTENT_WIDTH * quietRatio);
}

/** The strip's gradient stops, one per bin at i ÷ 199, as CSS rgba colours. */
export function stripStops(record: Pick<CardRecord, "durationSeconds" | "events">): { offset: number; color: string }[] {
  const smoothed = smoothBins(
    activityBins(
      record.events.map((e) => e.offsetMs),
      record.durationSeconds,
    ),
    6,
  );
  const peak = activityPeak(smoothed);
  return smoothed.map((v, i) => {
    const o = v / peak;
    const r = Math.round(239 * o + 236 * (1 - o));
    const g = Math.round(68 * o + 233 * (1 - o));
    const b = Math.round(68 * o + 230 * (1 - o));
    const a = 0.08 + 0.92 * o;
    return { offset: i / (ACTIVITY_BIN_COUNT - 1), color: `rgba(${r}, ${g}, ${b}, ${a})` };
  });
}

export interface PlacedLabel {
  text: string;
  x: number;
  align: CanvasTextAlign;
}

/** Up to five m:ss labels under the strip: first left-aligned, last right-aligned, others centred. */
export function stripTimeLabels(durationSeconds: number): PlacedLabel[] {
  const labels = activityTimeLabels(durationSeconds, 5);
  return labels.map((l, j) => ({
    text: formatMinSec(l.seconds),
    x: MARGIN + l.fraction * CONTENT_WIDTH,
    align: j === 0 ? "left" : j === labels.length - 1 ? "right" : "center",
  }));
}
