// The per-second motion values as stored with a session: one byte a second,
// the moved share in thousandths (capped at 255, a quarter of the picture,
// which is movement enough for any figure), as Base64 text. A four-hour
// session keeps 19 kB.

import type { MotionSeconds } from "./motion-meter";
import { restlessPeriods, type RestlessPeriod } from "./restless-periods";

export const MOTION_SCALE = 1000;
const MAX_BYTE = 255;

export function encodeMotion(values: readonly number[]): string {
  const bytes = new Uint8Array(values.length);
  values.forEach((v, i) => {
    bytes[i] = Math.min(MAX_BYTE, Math.max(0, Math.round((Number.isFinite(v) ? v : 0) * MOTION_SCALE)));
  });
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** The stored values back as shares; a text that is not Base64 throws with what was wrong. */
export function decodeMotion(text: string | null | undefined): number[] {
  if (!text) return [];
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    throw new Error(`Stored motion values are not Base64: "${text.slice(0, 20)}"`);
  }
  return Array.from(binary, (c) => c.charCodeAt(0) / MOTION_SCALE);
}

/** What a session keeps of its motion: the stored texts and the periods found in exactly what is stored. */
export function motionFacts(seconds: MotionSeconds): { perSecond: string; doorZonePerSecond: string | null; periods: RestlessPeriod[] } {
  const perSecond = encodeMotion(seconds.whole);
  // Periods from the stored values, so a report recomputing them from the row finds the same.
  return {
    perSecond,
    doorZonePerSecond: seconds.zone ? encodeMotion(seconds.zone) : null,
    periods: restlessPeriods(decodeMotion(perSecond)),
  };
}
