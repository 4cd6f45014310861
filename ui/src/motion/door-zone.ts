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
