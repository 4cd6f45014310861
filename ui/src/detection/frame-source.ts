// Still pictures from a camera stream, for anything that needs the camera's
// frames while a session runs (the page's own recorder, the phone monitor).
// The on-screen preview comes and goes with the screen that shows it, so the
// frames come from a video element of their own, kept in the page (invisible)
// for as long as any user holds the source. Users of one stream share it.
//
//   const frames = acquireFrameSource(stream);
//   await frames.whenReady(3000);
//   if (frames.drawTo(canvas)) { ... canvas now holds the latest picture ... }
//   frames.release();

export interface FrameSource {
  /** The element playing the stream; its size is the camera's picture size. */
  readonly video: HTMLVideoElement;
  /** The camera delivers pictures. */
  ready(): boolean;
  /** Resolves with `ready()` once pictures arrive or after `timeoutMs`. */
  whenReady(timeoutMs: number): Promise<boolean>;
  /** Draws the latest picture scaled onto the whole canvas; false until ready. */
  drawTo(canvas: HTMLCanvasElement | OffscreenCanvas): boolean;
  /** This user is done; the element goes away with the last user. */
  release(): void;
}

interface Shared {
  video: HTMLVideoElement;
  users: number;
}

const shared = new WeakMap<MediaStream, Shared>();

function createElement(stream: MediaStream): HTMLVideoElement {
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  video.autoplay = true;
  video.setAttribute("aria-hidden", "true");
  // In the document but out of sight: engines may stop decoding detached or undisplayed elements.
  Object.assign(video.style, {
    position: "fixed",
    left: "0",
    top: "0",
    width: "2px",
    height: "2px",
    opacity: "0",
    pointerEvents: "none",
    zIndex: "-1",
  });
  video.srcObject = stream;
  document.body.appendChild(video);
  void video.play().catch(() => {
    // Autoplay of a muted stream is allowed; a refusal leaves `ready()` false.
  });
  return video;
}

export function acquireFrameSource(stream: MediaStream): FrameSource {
  let entry = shared.get(stream);
  if (!entry) {
    entry = { video: createElement(stream), users: 0 };
    shared.set(stream, entry);
  }
  entry.users++;
  const { video } = entry;
  let released = false;
  const contexts = new WeakMap<object, CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D>();

  const ready = () => video.videoWidth > 0 && video.videoHeight > 0 && video.readyState >= 2;
  return {
    video,
    ready,
    whenReady: async (timeoutMs) => {
      const until = performance.now() + timeoutMs;
      while (!ready() && performance.now() < until) await new Promise((r) => setTimeout(r, 50));
      return ready();
    },
    drawTo: (canvas) => {
      if (released || !ready()) return false;
      let context = contexts.get(canvas);
      if (!context) {
        context = canvas.getContext("2d", { alpha: false }) as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
        if (!context) return false;
        contexts.set(canvas, context);
      }
      context.drawImage(video, 0, 0, canvas.width, canvas.height);
      return true;
    },
    release: () => {
      if (released) return;
      released = true;
      const current = shared.get(stream);
      if (!current || --current.users > 0) return;
      shared.delete(stream);
      current.video.pause();
      current.video.srcObject = null;
      current.video.remove();
    },
  };
}
