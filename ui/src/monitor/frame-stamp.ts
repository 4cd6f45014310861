// When a camera picture was drawn from the camera, carried inside the JPEG the
// phone receives: a comment segment right after the start-of-image marker.
// Decoders skip comments, so the phone page and every client that only shows
// or measures the picture are unaffected, and the monitor server hands the
// bytes on untouched; a client that wants the picture's age reads the stamp.

const PREFIX = "houndlog-captured-at=";
const SOI = [0xff, 0xd8];
const COM = 0xfe;

/** `jpeg` with a comment saying `capturedAt` (wall-clock ms); anything not starting as a JPEG is returned as it is. */
export function stampJpeg(jpeg: Uint8Array, capturedAt: number): Uint8Array {
  if (jpeg.length < 2 || jpeg[0] !== SOI[0] || jpeg[1] !== SOI[1] || !Number.isFinite(capturedAt)) return jpeg;
  const text = PREFIX + String(Math.round(capturedAt));
  // The segment's length counts its own two length bytes, not the marker.
  const length = text.length + 2;
  const out = new Uint8Array(jpeg.length + 2 + length);
  out.set(SOI, 0);
  out[2] = 0xff;
  out[3] = COM;
  out[4] = length >> 8;
  out[5] = length & 0xff;
  for (let i = 0; i < text.length; i++) out[6 + i] = text.charCodeAt(i);
  out.set(jpeg.subarray(2), 6 + text.length);
  return out;
}

/** The capture time a stamped JPEG carries, or null when it carries none. */
export function jpegStamp(jpeg: Uint8Array): number | null {
  if (jpeg.length < 6 || jpeg[0] !== SOI[0] || jpeg[1] !== SOI[1] || jpeg[2] !== 0xff || jpeg[3] !== COM) return null;
  const length = (jpeg[4] << 8) | jpeg[5];
  if (length < 2 || 4 + length > jpeg.length) return null;
  const text = String.fromCharCode(...jpeg.subarray(6, 4 + length));
  if (!text.startsWith(PREFIX)) return null;
  const digits = text.slice(PREFIX.length);
  return /^\d+$/.test(digits) ? Number(digits) : null;
}
