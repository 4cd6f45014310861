// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { acquireFrameSource, FRAME_SHARING, PREVIEW_PERIOD_MS } from "./frame-source";

beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
});

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

// jsdom plays nothing; what matters here is which element is where.
const stream = () => ({ getVideoTracks: () => [] }) as unknown as MediaStream;

it("the preview shows the users' shared drawing on their common tick, and the playing element stays out of sight", () => {
  vi.useFakeTimers();
  try {
    const camera = stream();
    const recorder = acquireFrameSource(camera);
    const hiddenStyle = recorder.video.getAttribute("style");
    const preview = acquireFrameSource(camera);
    expect(preview.video).toBe(recorder.video);
    // A camera with a 640 × 480 picture, and a 2D context that counts what is drawn onto the shared canvas.
    Object.defineProperties(recorder.video, {
      videoWidth: { value: 640 },
      videoHeight: { value: 480 },
      readyState: { value: 4 },
    });
    const drawn: unknown[] = [];
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ drawImage: (image: unknown) => drawn.push(image) } as never);

    const box = document.createElement("div");
    document.body.appendChild(box);
    const hide = preview.show(box, "aspect-video w-full");
    const canvas = box.firstChild as HTMLCanvasElement;
    expect(canvas).toBeInstanceOf(HTMLCanvasElement);
    expect(canvas.className).toBe("aspect-video w-full");
    expect([canvas.width, canvas.height]).toEqual([640, 480]);
    expect(drawn).toEqual([recorder.video]);
    expect(recorder.video.parentElement).toBe(document.body);
    expect(recorder.video.getAttribute("style")).toBe(hiddenStyle);

    // What the recorder grabs is what the preview shows.
    vi.advanceTimersByTime(PREVIEW_PERIOD_MS);
    expect(drawn).toHaveLength(2);
    expect(recorder.grab(FRAME_SHARING.windowMs)?.canvas).toBe(canvas);
    expect(drawn).toHaveLength(2);

    hide();
    preview.release();
    vi.advanceTimersByTime(10 * PREVIEW_PERIOD_MS);
    expect(drawn).toHaveLength(2);
    expect(box.childElementCount).toBe(0);
    expect(recorder.video.srcObject).toBe(camera);

    // The last user takes the element away.
    recorder.release();
    expect(document.querySelector("video")).toBeNull();
  } finally {
    vi.useRealTimers();
  }
});
