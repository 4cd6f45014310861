// The monitor publisher with a recording bridge, a stand-in camera and a
// stand-in JPEG encoder. Real pictures, the real bridge and a real phone are
// in the browser end-to-end test (e2e/monitor_live.e2e.mjs).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { monitorDetectionEvent, monitorStatistics } from "@/session/monitor-stats";
import { FRAME_SHARING } from "@/capture/frame-source";
import { frameSize, jpegBytesFromDataUrl, MonitorPublisher, PUBLISH_PERIOD_MS, WATCHERS_PERIOD_MS, type PublishSource } from "./publisher";
import { jpegStamp, stampJpeg } from "./frame-stamp";

describe("frameSize", () => {
  it.each([
    ["portrait is cut to 640 wide, shape kept", 720, 1280, { width: 640, height: 1138 }],
    ["small is never scaled up", 320, 240, { width: 320, height: 240 }],
    ["exactly 640 stays", 640, 480, { width: 640, height: 480 }],
    ["wide landscape", 1920, 1080, { width: 640, height: 360 }],
    ["no picture yet", 0, 0, null],
    ["width known, height not", 640, 0, null],
  ])("%s: %i × %i", (_name, width, height, expected) => {
    expect(frameSize(width, height)).toEqual(expected);
  });
});

describe("jpegBytesFromDataUrl", () => {
  const jpeg = [0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x80, 0xff, 0xd9];
  it.each([
    ["a JPEG", `data:image/jpeg;base64,${btoa(String.fromCharCode(...jpeg))}`, jpeg],
    ["an empty canvas", "data:,", null],
    ["a PNG, when JPEG is not offered", "data:image/png;base64,iVBORw0KGgo=", null],
    ["a JPEG without bytes", "data:image/jpeg;base64,", null],
    ["broken base64", "data:image/jpeg;base64,@@@", null],
  ])("%s", (_name, url, expected) => {
    const bytes = jpegBytesFromDataUrl(url);
    expect(bytes && [...bytes]).toEqual(expected);
  });
});

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A camera whose picture size can change; `grab` answers a canvas-like picture of the camera's size, drawn at `drawnAt` (monotonic ms). */
function camera(width: number, height: number, drawnAt = 0) {
  const source = {
    video: { videoWidth: width, videoHeight: height } as HTMLVideoElement,
    grabs: [] as number[],
    grab(maxAgeMs: number) {
      source.grabs.push(maxAgeMs);
      const { videoWidth, videoHeight } = source.video;
      return { canvas: { width: videoWidth, height: videoHeight } as HTMLCanvasElement, at: drawnAt };
    },
  };
  return source;
}

/** The harness's clocks: the wall clock and the monotonic clock at the moment of a tick. */
const WALL_NOW = 1_700_000_000_000;
const MONOTONIC_NOW = 5_000;

/** `watchers`: what the core answers about the phones watching, changeable between ticks. */
function harness({ invoke, watchers = { pictures: 1, sound: 1 } }: { invoke?: (cmd: string) => Promise<unknown>; watchers?: unknown } = {}) {
  const calls: Call[] = [];
  const phones = { watchers };
  const encoded: { width: number; height: number; quality: number }[] = [];
  const drawn: { width: number; height: number }[] = [];
  const encodings: ((bytes: Uint8Array | null) => void)[] = [];
  const ownCanvas = {
    width: 300,
    height: 150,
    getContext: () => ({
      drawImage: (_image: unknown, _x: number, _y: number, width: number, height: number) => drawn.push({ width, height }),
    }),
  } as unknown as HTMLCanvasElement;
  const publisher = new MonitorPublisher({
    call: (<T>(cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      if (invoke) return invoke(cmd) as Promise<T>;
      return Promise.resolve(cmd === "get_monitor_watchers" ? phones.watchers : null) as Promise<T>;
    }) as never,
    createCanvas: () => ownCanvas,
    encodeJpeg: (canvas, quality) => {
      encoded.push({ width: canvas.width, height: canvas.height, quality });
      return new Promise((resolve) => encodings.push(resolve));
    },
    port: 7743,
    now: () => WALL_NOW,
    monotonicNow: () => MONOTONIC_NOW,
  });
  const of = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  const pushes = () => calls.filter((c) => c.cmd !== "get_monitor_watchers");
  return { publisher, calls, pushes, of, encoded, drawn, encodings, ownCanvas, phones };
}

const tick = () => vi.advanceTimersByTimeAsync(PUBLISH_PERIOD_MS);
/** `n` ticks of the publisher. */
const ticks = async (n: number) => {
  for (let i = 0; i < n; i++) await tick();
};
/** Ticks between two questions about the phones watching. */
const QUESTION_TICKS = WATCHERS_PERIOD_MS / PUBLISH_PERIOD_MS;

describe("MonitorPublisher", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends the figures at every tick, also while the camera has no picture", async () => {
    const h = harness();
    const source = camera(0, 0);
    let n = 0;
    h.publisher.startPublishing(source as PublishSource, () => ({ timer: `0:0${n++}` }));
    await tick();
    await tick();
    await tick();
    expect(h.of("push_monitor_stats").map((c) => c.args.statsJson)).toEqual(['{"timer":"0:00"}', '{"timer":"0:01"}', '{"timer":"0:02"}']);
    expect(source.grabs).toEqual([]);
    expect(h.encoded).toEqual([]);
    expect(h.of("push_video_frame")).toEqual([]);

    // The first picture arrives: frames follow from the next tick on.
    source.video = { videoWidth: 320, videoHeight: 240 } as HTMLVideoElement;
    await tick();
    expect(h.encoded).toEqual([{ width: 320, height: 240, quality: 0.6 }]);
    expect(source.grabs).toEqual([FRAME_SHARING.windowMs]);
  });

  it("sends the figures without waiting for the picture's encoding", async () => {
    const h = harness();
    h.publisher.startPublishing(camera(640, 480), () => ({ timer: "0:01" }));
    await tick();
    await tick();
    // Neither encoding has finished, yet both ticks' figures went out.
    expect(h.encoded).toHaveLength(2);
    expect(h.of("push_monitor_stats")).toHaveLength(2);
    expect(h.of("push_video_frame")).toHaveLength(0);

    h.encodings[0](Uint8Array.of(0xff, 0xd8, 0xff, 0xd9));
    h.encodings[1](null);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.of("push_video_frame").map((c) => [...(c.args.data as Uint8Array)])).toEqual([[...stampJpeg(Uint8Array.of(0xff, 0xd8, 0xff, 0xd9), WALL_NOW - MONOTONIC_NOW)]]);
  });

  it.each([
    ["drawn for this picture", MONOTONIC_NOW, WALL_NOW],
    ["shared, drawn 80 ms earlier by another user", MONOTONIC_NOW - 80, WALL_NOW - 80],
  ])("stamps each picture with when it was drawn from the camera: %s", async (_name, drawnAt, stamp) => {
    const h = harness();
    h.publisher.startPublishing(camera(640, 480, drawnAt), () => ({}));
    await tick();
    // The stamp is taken when the picture is grabbed, not when its encoding ends.
    h.encodings[0](Uint8Array.of(0xff, 0xd8, 0xff, 0xd9));
    await vi.advanceTimersByTimeAsync(0);
    const [sent] = h.of("push_video_frame");
    expect(jpegStamp(sent.args.data as Uint8Array)).toBe(stamp);
  });

  it.each([
    ["a camera of the right size is encoded as shared, not redrawn", 640, 480, [], { width: 640, height: 480 }],
    ["a larger camera is drawn down onto the publisher's canvas", 1280, 720, [{ width: 640, height: 360 }], { width: 640, height: 360 }],
    ["portrait", 720, 1280, [{ width: 640, height: 1138 }], { width: 640, height: 1138 }],
  ])("%s", async (_name, width, height, drawn, encodedSize) => {
    const h = harness();
    h.publisher.startPublishing(camera(width, height), () => ({}));
    await tick();
    expect(h.drawn).toEqual(drawn);
    expect(h.encoded).toEqual([{ ...encodedSize, quality: 0.6 }]);
  });

  it("puts the real statistics and detection objects on the wire in their member order", async () => {
    const h = harness();
    const start = 1_700_000_000_000;
    const stats = monitorStatistics({
      now: start + 3_725_400,
      startTime: start,
      lastEventTime: start + 3_722_000,
      elapsed: 300,
      count: 10,
      notListening: "the microphone stopped",
    });
    h.publisher.startPublishing(null, () => stats);
    await tick();
    h.publisher.publishEvent(
      monitorDetectionEvent(
        { detected: true, eventType: "bark", confidence: 0.874, className: "bark", classScores: { bark: 0.874, howl: 0, whimper: 0, yip: 0, growl: 0 } },
        725_900,
      ),
    );
    expect(h.of("push_monitor_stats").map((c) => c.args.statsJson)).toEqual([
      // Not listening, the streak is 0: time not heard is never quiet.
      '{"timer":"1:02:05","vocalizations":10,"rate":2,"quietStreak":0,"notListening":"the microphone stopped"}',
      '{"event":{"type":"bark","label":"bark","time":"12:05","confidence":87}}',
    ]);
  });

  it("sends detections whether or not it publishes", async () => {
    const h = harness();
    const event = { type: "howl", label: "Howl", time: "0:07", confidence: 64 };
    h.publisher.publishEvent(event);
    h.publisher.startPublishing(null, () => ({}));
    h.publisher.publishEvent(event);
    h.publisher.stopPublishing();
    h.publisher.publishEvent(event);
    const text = '{"event":{"type":"howl","label":"Howl","time":"0:07","confidence":64}}';
    expect(h.of("push_monitor_stats").map((c) => c.args.statsJson)).toEqual([text, text, text]);
  });

  it("raises and lowers the phone's episode banner whether or not pictures are published", () => {
    const h = harness();
    h.publisher.publishEpisode({ index: 1, dog: "Rex", vocalizing: true });
    h.publisher.startPublishing(null, () => ({}));
    h.publisher.publishEpisode(null);
    h.publisher.stopPublishing();
    h.publisher.publishEpisode({ index: 2, dog: "Rex", vocalizing: false });
    expect(h.of("push_monitor_stats").map((c) => c.args.statsJson)).toEqual([
      '{"episode":{"index":1,"dog":"Rex","vocalizing":true}}',
      '{"episode":null}',
      '{"episode":{"index":2,"dog":"Rex","vocalizing":false}}',
    ]);
  });

  it("forwards sound only while publishing, as 32-bit floats of the chunk's own window", async () => {
    const h = harness();
    // A chunk that is a window onto a larger buffer, as the worklet's messages can be.
    const buffer = new Float32Array([9, 9, 0.5, -1, 9]);
    const chunk = buffer.subarray(2, 4);

    h.publisher.forwardAudioChunk(chunk, 1000);
    h.publisher.startPublishing(null, () => ({}));
    h.publisher.forwardAudioChunk(chunk, undefined);
    h.publisher.stopPublishing();
    h.publisher.forwardAudioChunk(chunk, 1000);
    // 0.5 and −1, little-endian.
    expect(h.of("push_audio_chunk").map((c) => [...(c.args.data as Uint8Array)])).toEqual([[0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0xbf]]);
    expect(h.of("push_monitor_stats")).toEqual([]);
  });

  it("says just before a chunk when its last sample was captured, when that is known", async () => {
    const h = harness();
    h.publisher.startPublishing(null, () => ({}));
    h.publisher.forwardAudioChunk(new Float32Array(16_000), 1_700_000_123_456.6);
    h.publisher.forwardAudioChunk(new Float32Array(3), Number.NaN);
    expect(h.pushes().map((c) => [c.cmd, c.cmd === "push_monitor_stats" ? c.args.statsJson : (c.args.data as Uint8Array).length])).toEqual([
      ["push_monitor_stats", `{"sound":{"endedAt":1700000123457,"sentAt":${WALL_NOW},"samples":16000}}`],
      ["push_audio_chunk", 64_000],
      ["push_audio_chunk", 12],
    ]);
  });

  it("makes pictures and sound only while a phone takes them, and the figures always; asks once a second", async () => {
    const h = harness({ watchers: { pictures: 0, sound: 0 } });
    const source = camera(640, 480);
    h.publisher.startPublishing(source, () => ({ timer: "0:01" }));
    // Asked at once, so the first tick already knows.
    expect(h.of("get_monitor_watchers")).toHaveLength(1);
    await tick();
    h.publisher.forwardAudioChunk(new Float32Array(48_000), WALL_NOW);
    expect(source.grabs).toEqual([]);
    expect(h.encoded).toEqual([]);
    expect(h.of("push_audio_chunk")).toEqual([]);
    expect(h.pushes().map((c) => c.args.statsJson)).toEqual(['{"timer":"0:01"}']);

    // A phone opens the socket only: sound from the next question's answer, no pictures.
    h.phones.watchers = { pictures: 0, sound: 1 };
    await ticks(QUESTION_TICKS - 2);
    h.publisher.forwardAudioChunk(new Float32Array(48_000), WALL_NOW);
    expect(h.of("push_audio_chunk")).toEqual([]);
    await tick();
    expect(h.of("get_monitor_watchers")).toHaveLength(2);
    h.publisher.forwardAudioChunk(new Float32Array(48_000), WALL_NOW);
    expect(h.of("push_audio_chunk")).toHaveLength(1);
    expect(source.grabs).toEqual([]);

    // And the picture stream: pictures from the tick after the answer.
    h.phones.watchers = { pictures: 1, sound: 1 };
    await ticks(QUESTION_TICKS);
    expect(source.grabs).toEqual([]);
    await tick();
    expect(source.grabs).toEqual([FRAME_SHARING.windowMs]);

    // The phone leaves: the pictures stop after the next answer.
    h.phones.watchers = { pictures: 0, sound: 0 };
    await ticks(QUESTION_TICKS);
    h.publisher.forwardAudioChunk(new Float32Array(48_000), WALL_NOW);
    expect(source.grabs).toHaveLength(QUESTION_TICKS);
    expect(h.of("push_audio_chunk")).toHaveLength(1);
    expect(h.of("get_monitor_watchers")).toHaveLength(4);
    // Every tick's figures, and the one chunk's timing.
    expect(h.of("push_monitor_stats")).toHaveLength(3 * QUESTION_TICKS + 1 + 1);
  });

  it.each([
    ["a refused question", () => Promise.reject("Unknown command")],
    ["a malformed answer", () => Promise.resolve({ pictures: "none" })],
    ["no answer", () => Promise.resolve(null)],
  ])("takes phones to watch after %s", async (_name, answer) => {
    const h = harness({ invoke: (cmd) => (cmd === "get_monitor_watchers" ? answer() : Promise.resolve(null)) });
    const source = camera(640, 480);
    h.publisher.startPublishing(source, () => ({}));
    await tick();
    h.publisher.forwardAudioChunk(new Float32Array(48_000));
    expect(source.grabs).toHaveLength(1);
    expect(h.of("push_audio_chunk")).toHaveLength(1);
  });

  it("asks no new question while the last one is unanswered, and forgets the counts when publishing stops", async () => {
    let answer!: (value: unknown) => void;
    const h = harness({
      invoke: (cmd) => (cmd === "get_monitor_watchers" ? new Promise((resolve) => (answer = resolve)) : Promise.resolve(null)),
    });
    const source = camera(640, 480);
    h.publisher.startPublishing(source, () => ({}));
    await ticks(2 * QUESTION_TICKS);
    expect(h.of("get_monitor_watchers")).toHaveLength(1);
    answer({ pictures: 0, sound: 0 });
    await ticks(QUESTION_TICKS);
    expect(h.of("get_monitor_watchers")).toHaveLength(2);
    const grabs = source.grabs.length;
    answer({ pictures: 0, sound: 0 });
    await tick();
    expect(source.grabs).toHaveLength(grabs);

    // The next session starts as if watched until the core says otherwise.
    h.publisher.stopPublishing();
    h.publisher.startPublishing(source, () => ({}));
    await tick();
    expect(source.grabs).toHaveLength(grabs + 1);
  });

  it("publishes the figures from the start and a camera's pictures from when it is shown until it is taken away", async () => {
    const h = harness();
    const source = camera(640, 480);
    h.publisher.showPictures(source);
    h.publisher.startPublishing(null, () => ({}));
    await tick();
    expect(source.grabs).toEqual([]);
    h.publisher.showPictures(source);
    await tick();
    expect(source.grabs).toHaveLength(1);
    h.publisher.showPictures(null);
    await tick();
    expect(source.grabs).toHaveLength(1);
    expect(h.of("push_monitor_stats")).toHaveLength(3);
  });

  it("keeps the first source and provider when started again, and stops its timer", async () => {
    const h = harness();
    const first = camera(320, 240);
    const second = camera(640, 480);
    h.publisher.startPublishing(first, () => ({ from: "first" }));
    h.publisher.startPublishing(second, () => ({ from: "second" }));
    expect(h.publisher.publishing).toBe(true);
    await tick();
    expect(h.of("push_monitor_stats").map((c) => c.args.statsJson)).toEqual(['{"from":"first"}']);
    expect(second.grabs).toEqual([]);

    h.publisher.stopPublishing();
    expect(h.publisher.publishing).toBe(false);
    await tick();
    await tick();
    expect(h.of("push_monitor_stats")).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);

    // A picture still being encoded when publishing stopped is still sent.
    h.encodings[0](Uint8Array.of(1, 2, 3));
    await vi.advanceTimersByTimeAsync(0);
    expect(h.of("push_video_frame")).toHaveLength(1);

    // And publishing can start again, with a new source.
    h.publisher.startPublishing(second, () => ({ from: "second" }));
    await tick();
    expect(h.of("push_monitor_stats").at(-1)?.args.statsJson).toBe('{"from":"second"}');
  });

  it("swallows every failure: refused commands, a throwing provider, a failing camera", async () => {
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", onUnhandled);
    try {
      const h = harness({ invoke: () => Promise.reject("Unknown command") });
      const broken = { video: { videoWidth: 640, videoHeight: 480 } as HTMLVideoElement, grab: () => { throw new Error("gone"); } };
      let calls = 0;
      h.publisher.startPublishing(broken, () => {
        if (calls++ === 0) throw new Error("no figures");
        return { timer: "0:01" };
      });
      h.publisher.publishEvent({ type: "bark" });
      h.publisher.forwardAudioChunk(new Float32Array(4));
      await tick();
      await tick();
      // The second tick still ran after the first one's provider threw.
      expect(h.of("push_monitor_stats").map((c) => c.args.statsJson)).toEqual(['{"event":{"type":"bark"}}', '{"timer":"0:01"}']);
      h.publisher.stopPublishing();
      await vi.advanceTimersByTimeAsync(0);
      expect(unhandled).toEqual([]);
    } finally {
      process.off("unhandledRejection", onUnhandled);
    }
  });
});
