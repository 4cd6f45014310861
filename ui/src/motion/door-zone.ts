// The door zone the owner drew on the camera's picture: one rectangle in
// shares of the picture (0–1), kept in the page's local storage like the
// other settings. A stored value that is not a rectangle inside the picture
// counts as no zone.
import type { ZoneRect } from "./motion-measure";

const KEY = "houndlog-setting-doorZone";
/** Smaller than this on either side is a slip of the pointer, not a zone. */
export const MIN_ZONE_SIDE = 0.03;

export function isZone(value: unknown): value is ZoneRect {
  if (typeof value !== "object" || value === null) return false;
  const { x, y, width, height } = value as Record<string, unknown>;
  const inside = (start: unknown, size: unknown) =>
    typeof start === "number" && typeof size === "number" && start >= 0 && size >= MIN_ZONE_SIDE && start + size <= 1 + 1e-9;
  return inside(x, width) && inside(y, height);
}

export function readDoorZone(): ZoneRect | null {
  const text = localStorage.getItem(KEY);
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return isZone(value) ? value : null;
  } catch {
    return null;
  }
}

/** null clears the zone. */
export function writeDoorZone(zone: ZoneRect | null): void {
  if (zone === null) localStorage.removeItem(KEY);
  else localStorage.setItem(KEY, JSON.stringify(zone));
}

/**
 * The rectangle between two pointer positions given in shares of the picture
 * (either corner first, clamped to the picture); null when it is too small
 * to be a zone.
 */
export function zoneFromDrag(a: { x: number; y: number }, b: { x: number; y: number }): ZoneRect | null {
  const clamp = (v: number) => Math.max(0, Math.min(1, v));
  const x0 = clamp(Math.min(a.x, b.x));
  const x1 = clamp(Math.max(a.x, b.x));
  const y0 = clamp(Math.min(a.y, b.y));
  const y1 = clamp(Math.max(a.y, b.y));
  const zone = { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  return isZone(zone) ? zone : null;
}
