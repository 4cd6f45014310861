// The camera's picture that goes with an alert: one JPEG of at most 200 kB,
// as base64. A phone notification shows a picture a few hundred pixels wide,
// so the picture is stepped down (quality first, then size) until it fits
// rather than refused.

import { FRAME_SHARING, acquireFrameSource, type FrameSource } from "@/capture/frame-source";

export const SNAPSHOT_MAX_BYTES = 200_000;

/** The tries in order: each a little smaller than the one before. */
export const SNAPSHOT_STEPS: ReadonlyArray<{ maxWidth: number; quality: number }> = [
  { maxWidth: 1280, quality: 0.8 },
  { maxWidth: 1280, quality: 0.6 },
  { maxWidth: 960, quality: 0.6 },
  { maxWidth: 640, quality: 0.6 },
  { maxWidth: 640, quality: 0.4 },
  { maxWidth: 320, quality: 0.4 },
];

/** The bytes a base64 text decodes to. */
export function base64Bytes(base64: string): number {
  const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  return Math.floor((base64.length * 3) / 4) - padding;
}

/**
 * The first step's picture that fits `maxBytes`; null when none does or the
 * encoder yields nothing (no picture yet). `encode` answers base64 JPEG.
 */
export function fitJpeg(encode: (maxWidth: number, quality: number) => string | null, maxBytes = SNAPSHOT_MAX_BYTES): string | null {
  for (const { maxWidth, quality } of SNAPSHOT_STEPS) {
    const base64 = encode(maxWidth, quality);
    if (base64 === null) return null;
    if (base64Bytes(base64) <= maxBytes) return base64;
  }
  return null;
}

/** One session's camera pictures for its alerts. */
export interface CameraPictures {
  /** The picture now, base64 JPEG within the limit; null while the camera shows none. */
  picture(): string | null;
  release(): void;
}

const JPEG_PREFIX = "data:image/jpeg;base64,";

/** The camera's pictures through the shared frame source, so the alert draws no camera of its own. */
export function cameraPictures(stream: MediaStream, acquire: (stream: MediaStream) => FrameSource = acquireFrameSource): CameraPictures {
  const frames = acquire(stream);
  const canvas = document.createElement("canvas");
  return {
    picture: () => {
      const grab = frames.grab(FRAME_SHARING.windowMs);
      if (!grab) return null;
      const { width, height } = grab.canvas;
      const context = canvas.getContext("2d", { alpha: false });
      if (!context || !(width > 0) || !(height > 0)) return null;
      return fitJpeg((maxWidth, quality) => {
        const w = Math.min(maxWidth, width);
        const size = { width: w, height: Math.round((w * height) / width) };
        if (canvas.width !== size.width || canvas.height !== size.height) Object.assign(canvas, size);
        context.drawImage(grab.canvas, 0, 0, size.width, size.height);
        const url = canvas.toDataURL("image/jpeg", quality);
        return url.startsWith(JPEG_PREFIX) && url.length > JPEG_PREFIX.length ? url.slice(JPEG_PREFIX.length) : null;
      });
    },
    release: () => frames.release(),
  };
}
