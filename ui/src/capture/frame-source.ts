// Still pictures from a camera stream, for anything that needs the camera's
// frames while a session runs (the page's own recorder, the phone monitor).
// The on-screen preview comes and goes with the screen that shows it, so the
// frames come from a video element of their own, kept in the page (invisible)
// for as long as any user holds the source. Users of one stream share it, and
// the preview shows that same element while it is on screen (`show`).
//
//   const frames = acquireFrameSource(stream);
//   await frames.whenReady(3000);
//   if (frames.drawTo(canvas)) { ... canvas now holds the latest picture ... }
//   frames.release();
//
// Users that want pictures at the same pace (the recorder and the phone
// monitor each want about five a second) call `grab` instead of `drawTo`: the
// camera is then drawn once for all of them, onto one canvas they share.

export interface FrameSource {
  /** The element playing the stream; its size is the camera's picture size. */
  readonly video: HTMLVideoElement;
  /** The camera delivers pictures. */
  ready(): boolean;
  /** Resolves with `ready()` once pictures arrive or after `timeoutMs`. */
  whenReady(timeoutMs: number): Promise<boolean>;
  /** Draws the latest picture scaled onto the whole canvas; false until ready. */
  drawTo(canvas: HTMLCanvasElement | OffscreenCanvas): boolean;
  /**
   * The latest picture at the camera's size, drawn at most `maxAgeMs` ago by
   * any user of the stream (drawn now when older); null until ready.
   */
  grab(maxAgeMs: number): Grab | null;
  /**
   * Shows the element itself in `container` with `className` (the camera
   * preview) until the answered function puts it back out of sight. The page
   * then plays the camera once: a second playing element converts and
   * repaints every picture again.
   */
  show(container: HTMLElement, className: string): () => void;
  /** This user is done; the element goes away with the last user. */
  release(): void;
}

/** A picture shared by every user of a stream. */
export interface Grab {
  /** Read it (draw it elsewhere, encode it), never draw on it: the next grab redraws it. */
  readonly canvas: HTMLCanvasElement;
  /** performance.now() when the camera was drawn onto it. */
  readonly at: number;
}

/**
 * How old a shared picture may be and still be handed out. Half the period of
 * the users' five pictures a second, so two users of that pace share every
 * drawing whatever their timers' phase. Benchmarks set 0 to compare with
 * every user drawing for itself.
 */
export const FRAME_SHARING = { windowMs: 100 };

interface Shared {
  video: HTMLVideoElement;
  users: number;
  snapshot: { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D; at: number } | null;
  /** Drawings of the camera so far, for benchmarks. */
  draws: number;
}

/** How many times the camera of `stream` has been drawn for `grab` (0 when no user holds it). */
export function grabDrawCount(stream: MediaStream): number {
  return shared.get(stream)?.draws ?? 0;
}

const shared = new WeakMap<MediaStream, Shared>();

// In the document but out of sight: engines may stop decoding detached or undisplayed elements.
const OUT_OF_SIGHT = {
  position: "fixed",
  left: "0",
  top: "0",
  width: "2px",
  height: "2px",
  opacity: "0",
  pointerEvents: "none",
  zIndex: "-1",
} as const;

function putOutOfSight(video: HTMLVideoElement): void {
  video.className = "";
  video.setAttribute("aria-hidden", "true");
  Object.assign(video.style, OUT_OF_SIGHT);
}

function createElement(stream: MediaStream): HTMLVideoElement {
  const video = document.createElement("video");
  video.muted = true;
  video.playsInline = true;
  video.autoplay = true;
  putOutOfSight(video);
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
    entry = { video: createElement(stream), users: 0, snapshot: null, draws: 0 };
    shared.set(stream, entry);
  }
  entry.users++;
  const owner = entry;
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
    grab: (maxAgeMs) => {
      if (released || !ready()) return null;
      const now = performance.now();
      const { videoWidth: width, videoHeight: height } = video;
      let snapshot = owner.snapshot;
      const fits = snapshot !== null && snapshot.canvas.width === width && snapshot.canvas.height === height;
      if (snapshot && fits && now - snapshot.at < maxAgeMs) return { canvas: snapshot.canvas, at: snapshot.at };
      if (!snapshot) {
        const canvas = document.createElement("canvas");
        const context = canvas.getContext("2d", { alpha: false });
        if (!context) return null;
        snapshot = owner.snapshot = { canvas, context, at: 0 };
      }
      if (!fits) Object.assign(snapshot.canvas, { width, height });
      snapshot.context.drawImage(video, 0, 0, width, height);
      snapshot.at = now;
      owner.draws++;
      return { canvas: snapshot.canvas, at: now };
    },
    show: (container, className) => {
      // Moved, not detached: it stays in the document, so it keeps playing.
      container.appendChild(video);
      video.removeAttribute("aria-hidden");
      video.removeAttribute("style");
      video.className = className;
      return () => {
        if (video.parentElement !== container) return;
        putOutOfSight(video);
        document.body.appendChild(video);
      };
    },
    release: () => {
      if (released) return;
      released = true;
      const current = shared.get(stream);
      if (!current || --current.users > 0) return;
      shared.delete(stream);
      // Detached without a pause first: in WebKitGTK painting without GL, a
      // pause just before the stream was taken away sometimes locked the web
      // process for good (its main thread in a GStreamer state change, the
      // video sink's thread waiting for that thread to draw a picture).
      current.video.srcObject = null;
      current.video.remove();
      current.snapshot = null;
    },
  };
}
