// A WebM recorder for webviews whose MediaRecorder cannot write WebM (WebKitGTK):
// the camera's pictures are drawn a few times a second, encoded with
// WebCodecs (VP8, Opus) and muxed with webm-muxer as a live (streaming) WebM,
// so the pieces it hands out, appended in order, make one playable file, the
// same as MediaRecorder's. It offers the part of MediaRecorder's surface that
// the session recorder uses.
//
// WebKitGTK cannot encode a VideoFrame made straight from a <video> element;
// one made from a canvas the picture was drawn onto encodes fine. Its
// WebCodecs also must not be touched before the page's first getUserMedia
// (the camera is always open before a recording starts).

import type { Muxer, StreamTarget } from "webm-muxer";
import { AudioClock, AUDIO_CLOCK_DEFAULTS } from "./audio-clock";
import { keyFrameDue } from "./key-frames";
import { acquireFrameSource, FRAME_SHARING, type FrameSource } from "./frame-source";
import { acquireAudioContext, CAPTURE_SAMPLE_RATE, type AudioContextHold } from "./audio-context";
import { everyInterval } from "@/lib/shared-interval";

export const PCM_TAP_MODULE_URL = "/pcm-tap.js";

export interface WebCodecsRecorderOptions {
  /** Pictures per second; a dog in a room needs few. */
  frameRate: number;
  videoBitsPerSecond: number;
  audioBitsPerSecond: number;
  /** A key frame at least this often, so clips can be cut anywhere close. */
  keyFrameIntervalSec: number;
}

export const WEBCODECS_DEFAULTS: WebCodecsRecorderOptions = {
  frameRate: 5,
  videoBitsPerSecond: 350_000,
  audioBitsPerSecond: 48_000,
  keyFrameIntervalSec: 2,
};

/**
 * Samples per block of sound handed to the encoder: about a third of a
 * second (16,384 samples at 48 kHz). Under load WebKitGTK's encoder falls
 * behind on many small blocks (at 4,096 samples of 48 kHz, two busy loops
 * left it 5 s behind and the muxer held every picture until its sound came,
 * so the file lagged the session by 7 s); with a quarter as many calls it
 * stays under a second behind. What counts is the calls a second, so the
 * block follows the capture's rate.
 */
export const AUDIO_BLOCK_FRAMES = Math.round((16_384 * CAPTURE_SAMPLE_RATE) / 48_000);
/** The audio clock weighs about 3 s of blocks before it corrects itself. */
const AUDIO_CLOCK = { ...AUDIO_CLOCK_DEFAULTS, windowBlocks: Math.ceil((3 * CAPTURE_SAMPLE_RATE) / AUDIO_BLOCK_FRAMES) };
const FALLBACK_SIZE = { width: 640, height: 480 };
/** How long a stopping recording waits for the sound tap's last samples. */
const TAP_DRAIN_TIMEOUT_MS = 500;

export type RecorderState = "inactive" | "recording";

/** Whether this webview has what the recorder needs. */
export function webCodecsRecordingSupported(): boolean {
  return (
    typeof VideoEncoder === "function" &&
    typeof AudioEncoder === "function" &&
    typeof AudioData === "function" &&
    typeof VideoFrame === "function" &&
    typeof AudioWorkletNode === "function"
  );
}

const even = (n: number) => Math.max(2, Math.floor(n / 2) * 2);

export class WebCodecsRecorder {
  readonly mimeType = "video/webm;codecs=vp8,opus";
  state: RecorderState = "inactive";
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  /** performance.now() of the recording's time 0, once pictures and sound flow. */
  startedAt: number | null = null;
  /** Main-thread time spent drawing, encoding, muxing and cutting pieces, and what was made. */
  readonly load = { busyMs: 0, frames: 0, audioBlocks: 0, bytes: 0 };

  private readonly stream: MediaStream;
  private readonly options: WebCodecsRecorderOptions;
  private pending: Uint8Array[] = [];
  private frames: FrameSource | null = null;
  private canvas: HTMLCanvasElement | null = null;
  private muxer: Muxer<StreamTarget> | null = null;
  private video: VideoEncoder | null = null;
  private audio: AudioEncoder | null = null;
  private audioContext: AudioContextHold | null = null;
  private audioClock: AudioClock | null = null;
  private frameCount = 0;
  private lastFrameTimestamp = 0;
  private lastKeyFrameTimestamp: number | null = null;
  /** Stops the recorder's repeating work. */
  private timers: Array<() => void> = [];
  private setup: Promise<void> | null = null;
  private stopping: Promise<void> | null = null;
  /** The sound tap, asked for its unfilled block when the recording stops. */
  private tap: AudioWorkletNode | null = null;
  private tapInput: MediaStreamAudioSourceNode | null = null;
  /** Called when the tap has answered a flush. */
  private tapDrained: (() => void) | null = null;

  constructor(stream: MediaStream, options: Partial<WebCodecsRecorderOptions> = {}) {
    this.stream = stream;
    this.options = { ...WEBCODECS_DEFAULTS, ...options };
  }

  /** Starts recording; a piece of everything written so far is handed out every `timesliceMs`. */
  start(timesliceMs: number): void {
    if (this.state !== "inactive") throw new DOMException("The recorder is already recording", "InvalidStateError");
    this.state = "recording";
    this.setup = this.begin(timesliceMs).catch((error: unknown) => this.fail(error));
  }

  /** Stops; the last piece, then the stop event, follow once the encoders have drained. */
  stop(): void {
    if (this.state === "inactive") return;
    this.state = "inactive";
    this.stopping ??= this.end();
  }

  private async begin(timesliceMs: number): Promise<void> {
    // The muxer's code loads with the first recording, not with the page: the
    // first screen never needs it. It loads while the camera's first picture comes.
    const muxing = import("webm-muxer");
    const videoTrack = this.stream.getVideoTracks()[0];
    const audioTrack = this.stream.getAudioTracks()[0];
    if (videoTrack) {
      this.frames = acquireFrameSource(this.stream);
      await this.frames.whenReady(3000);
    }
    const { Muxer, StreamTarget } = await muxing;
    if (this.state !== "recording") return;
    const source = this.frames?.video;
    const size = source && source.videoWidth > 0 ? { width: even(source.videoWidth), height: even(source.videoHeight) } : FALLBACK_SIZE;

    this.muxer = new Muxer({
      // The muxer refuses a callback that does not name the position; a streaming muxer only appends, so it is not needed.
      target: new StreamTarget({ onData: (data, _position) => this.pending.push(data.slice()) }),
      video: videoTrack ? { codec: "V_VP8", ...size, frameRate: this.options.frameRate } : undefined,
      audio: audioTrack ? { codec: "A_OPUS", sampleRate: CAPTURE_SAMPLE_RATE, numberOfChannels: 1 } : undefined,
      streaming: true,
      // Sound captured before the first picture starts a little later than 0.
      firstTimestampBehavior: "permissive",
    });
    const muxer = this.muxer;

    if (videoTrack) {
      this.canvas = document.createElement("canvas");
      Object.assign(this.canvas, size);
      this.video = new VideoEncoder({
        output: (chunk, meta) => this.timed(() => muxer.addVideoChunk(chunk, meta)),
        error: (error) => this.fail(error),
      });
      this.video.configure({
        codec: "vp8",
        ...size,
        bitrate: this.options.videoBitsPerSecond,
        framerate: this.options.frameRate,
        latencyMode: "realtime",
      });
    }
    if (audioTrack) await this.startAudio(audioTrack, muxer);
    if (this.state !== "recording") return;

    this.startedAt = performance.now();
    if (this.video) {
      this.timed(() => this.captureFrame());
      // On the camera users' common tick: one wake-up, one drawing of the camera for all of them.
      this.timers.push(everyInterval(1000 / this.options.frameRate, () => this.timed(() => this.captureFrame())));
    }
    const pieces = setInterval(() => this.timed(() => this.flushPiece()), timesliceMs);
    this.timers.push(() => clearInterval(pieces));
  }

  private async startAudio(track: MediaStreamTrack, muxer: Muxer<StreamTarget>): Promise<void> {
    this.audio = new AudioEncoder({
      output: (chunk, meta) => this.timed(() => muxer.addAudioChunk(chunk, meta)),
      error: (error) => this.fail(error),
    });
    this.audio.configure({
      codec: "opus",
      sampleRate: CAPTURE_SAMPLE_RATE,
      numberOfChannels: 1,
      bitrate: this.options.audioBitsPerSecond,
    });
    const hold = acquireAudioContext();
    this.audioContext = hold;
    const { context } = hold;
    await hold.addModule(PCM_TAP_MODULE_URL);
    const input = context.createMediaStreamSource(new MediaStream([track]));
    const tap = new AudioWorkletNode(context, "pcm-tap", {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      processorOptions: { blockFrames: AUDIO_BLOCK_FRAMES },
    });
    tap.port.onmessage = (event: MessageEvent<Float32Array<ArrayBuffer> | { rest: Float32Array<ArrayBuffer> }>) => {
      const message = event.data;
      if (message instanceof Float32Array) return this.timed(() => this.encodeAudio(message, context.sampleRate));
      if (message.rest.length > 0) this.timed(() => this.encodeAudio(message.rest, context.sampleRate));
      this.tapDrained?.();
    };
    this.tap = tap;
    this.tapInput = input;
    input.connect(tap);
    // Pulled by the destination so the graph runs; the tap writes silence.
    tap.connect(context.destination);
    if (context.state === "suspended") await context.resume().catch(() => {});
  }

  private encodeAudio(samples: Float32Array<ArrayBuffer>, sampleRate: number): void {
    if (!this.audio || this.startedAt === null || this.audio.state !== "configured") return;
    this.audioClock ??= new AudioClock(sampleRate, AUDIO_CLOCK);
    const timestamp = this.audioClock.stamp((performance.now() - this.startedAt) * 1000, samples.length);
    if (timestamp === null) return;
    const data = new AudioData({
      format: "f32-planar",
      sampleRate,
      numberOfFrames: samples.length,
      numberOfChannels: 1,
      timestamp,
      data: samples,
    });
    this.audio.encode(data);
    data.close();
    this.load.audioBlocks++;
  }

  private captureFrame(): void {
    const encoder = this.video;
    if (!encoder || !this.canvas || !this.frames || this.startedAt === null || encoder.state !== "configured") return;
    // An encoder that falls behind skips pictures rather than piling them up.
    if (encoder.encodeQueueSize > 2) return;
    // The camera is drawn once for the recording and the phone monitor together.
    const picture = this.frames.grab(FRAME_SHARING.windowMs);
    if (!picture) return;
    // Stamped with when the picture was taken; a shared one may be a little older than this tick.
    const timestamp = this.frameCount === 0 ? 0 : Math.round((picture.at - this.startedAt) * 1000);
    if (this.frameCount > 0 && timestamp <= this.lastFrameTimestamp) return;
    let image = picture.canvas;
    if (image.width !== this.canvas.width || image.height !== this.canvas.height) {
      const context = this.canvas.getContext("2d", { alpha: false });
      if (!context) return;
      context.drawImage(image, 0, 0, this.canvas.width, this.canvas.height);
      image = this.canvas;
    }
    const frame = new VideoFrame(image, { timestamp });
    this.lastFrameTimestamp = timestamp;
    const keyFrame = keyFrameDue(timestamp, this.lastKeyFrameTimestamp, this.options.keyFrameIntervalSec);
    if (keyFrame) this.lastKeyFrameTimestamp = timestamp;
    encoder.encode(frame, { keyFrame });
    frame.close();
    this.frameCount++;
    this.load.frames++;
  }

  private flushPiece(): void {
    if (this.pending.length === 0) return;
    const piece = new Blob(this.pending as BlobPart[], { type: this.mimeType });
    this.pending = [];
    this.load.bytes += piece.size;
    this.ondataavailable?.({ data: piece });
  }

  private async end(): Promise<void> {
    try {
      await this.setup;
      for (const stop of this.timers) stop();
      this.timers = [];
      await this.drainTap();
      this.disconnectTap();
      await this.audioContext?.release().catch(() => {});
      if (this.video?.state === "configured") await this.video.flush();
      if (this.audio?.state === "configured") await this.audio.flush();
      this.muxer?.finalize();
    } catch (error) {
      console.error("Recording encoder failed:", error);
    } finally {
      this.flushPiece();
      this.closeEncoders();
      this.frames?.release();
      this.frames = null;
      this.onstop?.();
    }
  }

  /**
   * Encodes the sound of the block the tap has not filled yet (up to a third
   * of a second, which the recording would otherwise lose at its end). A tap
   * that does not answer, as in a context that no longer renders, is not
   * waited for long.
   */
  private async drainTap(): Promise<void> {
    const tap = this.tap;
    if (!tap || this.audioContext?.context.state === "closed") return;
    await new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, TAP_DRAIN_TIMEOUT_MS);
      this.tapDrained = () => {
        clearTimeout(timer);
        resolve();
      };
      tap.port.postMessage("flush");
    });
    this.tapDrained = null;
  }

  /** The shared context renders on for its other users: the tap leaves its graph. */
  private disconnectTap(): void {
    if (this.tap) this.tap.port.onmessage = null;
    this.tapInput?.disconnect();
    this.tap?.disconnect();
    this.tapInput = null;
    this.tap = null;
  }

  private timed(work: () => void): void {
    const t = performance.now();
    try {
      work();
    } finally {
      this.load.busyMs += performance.now() - t;
    }
  }

  private closeEncoders(): void {
    for (const encoder of [this.video, this.audio]) {
      if (encoder && encoder.state !== "closed") encoder.close();
    }
  }

  private fail(error: unknown): void {
    console.error("Recording encoder failed:", error);
    this.onerror?.({ error });
    this.stop();
  }
}
