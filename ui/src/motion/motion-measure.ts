// How much of the camera's picture moved between two small grey images: the
// share of pixels whose change exceeds a noise level. Pure, so the same
// measure runs on the live camera's drawings and on an imported video's
// frames, and a file and a live session of the same scene agree.
//
// A light switched on or off, or the camera's exposure settling, changes
// every pixel at once by a similar gain and offset. Before comparing, the new
// image is brought to the previous one's brightness and contrast (its mean
// and spread), which takes such a change out; what is left and still covers
// most of the picture is not a dog moving but the scene's light, and counts 0.

/** The size of the grey image every measure works on. */
export const MOTION_WIDTH = 80;
export const MOTION_HEIGHT = 60;
export const MOTION_PIXELS = MOTION_WIDTH * MOTION_HEIGHT;

/**
 * A pixel moved when its grey level changed by more than this (0–255) after
 * the brightness match. Webcam sensor noise in a dim room stays within about
 * ±8 at 80 × 60 (the downscale averages it), a moving dog's edge changes by
 * far more.
 */
export const NOISE_LEVEL = 24;

/** A raw change over more than this share of the picture is the scene's light, not movement. */
export const GLOBAL_CHANGE_SHARE = 0.5;

/** A rectangle in shares of the picture's width and height (0–1), like the door zone. */
export interface ZoneRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Grey levels (ITU-R BT.601 luma) of an RGBA image, one byte per pixel. */
export function greyFromRgba(rgba: Uint8ClampedArray | Uint8Array, out = new Uint8Array(rgba.length >> 2)): Uint8Array {
  for (let i = 0, p = 0; p < out.length; i += 4, p++) {
    // Integer weights of 0.299, 0.587, 0.114 in 1/256ths.
    out[p] = (rgba[i] * 77 + rgba[i + 1] * 150 + rgba[i + 2] * 29) >> 8;
  }
  return out;
}

function meanAndSpread(image: Uint8Array): { mean: number; spread: number } {
  let sum = 0;
  for (let i = 0; i < image.length; i++) sum += image[i];
  const mean = sum / image.length;
  let squares = 0;
  for (let i = 0; i < image.length; i++) squares += (image[i] - mean) ** 2;
  return { mean, spread: Math.sqrt(squares / image.length) };
}

/** Pixel indexes inside a zone of a `width` × `height` image, as a mask; null for no zone. */
export function zoneMask(zone: ZoneRect | null, width = MOTION_WIDTH, height = MOTION_HEIGHT): Uint8Array | null {
  if (!zone) return null;
  const mask = new Uint8Array(width * height);
  const x0 = Math.max(0, Math.floor(zone.x * width));
  const y0 = Math.max(0, Math.floor(zone.y * height));
  const x1 = Math.min(width, Math.ceil((zone.x + zone.width) * width));
  const y1 = Math.min(height, Math.ceil((zone.y + zone.height) * height));
  for (let y = y0; y < y1; y++) mask.fill(1, y * width + x0, y * width + Math.max(x0, x1));
  return mask;
}

export interface MotionShares {
  /** Share of the whole picture that moved, 0–1. */
  whole: number;
  /** Share of the zone's pixels that moved, 0–1; 0 without a zone. */
  zone: number;
}

/**
 * The moved shares between `previous` and `next` (same length). `zone` is a
 * mask from zoneMask, or null.
 */
export function motionBetween(previous: Uint8Array, next: Uint8Array, zone: Uint8Array | null = null): MotionShares {
  if (previous.length !== next.length || next.length === 0) throw new Error(`Motion images differ in size: ${previous.length} and ${next.length} pixels`);
  const before = meanAndSpread(previous);
  const after = meanAndSpread(next);
  // A flat image (lens covered, dark room) has no spread to match: only the offset is taken out.
  const gain = after.spread > 1 && before.spread > 1 ? before.spread / after.spread : 1;
  let moved = 0;
  let raw = 0;
  let zoneMoved = 0;
  let zoneSize = 0;
  for (let i = 0; i < next.length; i++) {
    const matched = (next[i] - after.mean) * gain + before.mean;
    const changed = Math.abs(matched - previous[i]) > NOISE_LEVEL;
    if (Math.abs(next[i] - previous[i]) > NOISE_LEVEL) raw++;
    if (changed) moved++;
    if (zone && zone[i]) {
      zoneSize++;
      if (changed) zoneMoved++;
    }
  }
  if (raw / next.length > GLOBAL_CHANGE_SHARE) return { whole: 0, zone: 0 };
  return { whole: moved / next.length, zone: zoneSize > 0 ? zoneMoved / zoneSize : 0 };
}
