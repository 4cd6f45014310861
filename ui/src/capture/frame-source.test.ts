// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { acquireFrameSource } from "./frame-source";

beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
});

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

// jsdom plays nothing; what matters here is which element is where.
const stream = () => ({ getVideoTracks: () => [] }) as unknown as MediaStream;

it("the preview shows the users' own element and puts it back out of sight, still playing the stream", () => {
  const camera = stream();
  const recorder = acquireFrameSource(camera);
  const hiddenStyle = recorder.video.getAttribute("style");
  const preview = acquireFrameSource(camera);
  expect(preview.video).toBe(recorder.video);

  const box = document.createElement("div");
  document.body.appendChild(box);
  const hide = preview.show(box, "aspect-video w-full");
  expect(box.firstChild).toBe(recorder.video);
  expect(recorder.video.className).toBe("aspect-video w-full");
  expect(recorder.video.hasAttribute("aria-hidden")).toBe(false);
  expect(recorder.video.style.opacity).toBe("");
  expect(recorder.video.style.position).toBe("");

  hide();
  preview.release();
  expect(box.childElementCount).toBe(0);
  expect(recorder.video.parentElement).toBe(document.body);
  expect(recorder.video.getAttribute("aria-hidden")).toBe("true");
  expect(recorder.video.className).toBe("");
  expect(recorder.video.getAttribute("style")).toBe(hiddenStyle);
  expect(recorder.video.srcObject).toBe(camera);

  // The last user takes the element away.
  recorder.release();
  expect(document.querySelector("video")).toBeNull();
});
