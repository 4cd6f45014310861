// The live listener: keeps the microphone open while the live screen wants
// it, publishes the audio level, forwards every one-second chunk to the
// monitor, and classifies chunks one at a time with a cool-down after every
// detection: for the 4 s after one, no chunk counts as classified (no
// `lastDetection`, no detection), since one bark is heard in overlapping
// chunks and a spree would count every second. Those chunks still go through
// the model, though, and their results are `lastHeard`: a knock at the door
// right after a bark is in their scores, and the session's sounds read it
// there. Framework-free; React binds it through useLiveListener.
//
// A session that films hands the listener its camera stream, whose sound
// comes from the same microphone: the listener then listens to that capture
// instead of opening the device a second time. Two captures of one device
// are two clocks (and, with a file-fed microphone, two playbacks from two
// starts), so a detected chunk would not sit where the recording holds it.

import { buildCaptureGraph, type BuildCaptureGraph, type CaptureGraph, type WorkletMessage } from "@/capture/capture-graph";
import { CaptureClock } from "@/capture/capture-clock";
import type { YamnetClassifier } from "./classifier";
import { openMicrophone, shareSound } from "@/capture/devices";
import { DEFAULT_THRESHOLD, type VocalizationResult } from "./vocalization";
import { yamnet } from "./yamnet";
import { errorText } from "@/lib/error-text";
import { Store } from "@/lib/store";

export const COOL_DOWN_MS = 4000;
/** How often a running capture is checked for having ended. */
export const CAPTURE_CHECK_MS = 500;
/** How long after a capture is lost (and between tries) the microphone is opened again. */
export const REOPEN_DELAY_MS = 2000;
/** A suspended audio context that a resume has not woken within this long has stopped. */
export const SUSPENDED_CAPTURE_MS = 2000;

/** Why a capture that was running stopped, as the owner reads it after "Not listening — ". */
export const CAPTURE_LOST = {
  trackEnded: "the microphone stopped (unplugged, switched off or taken by another app)",
  contextClosed: "the system closed the sound input",
  contextSuspended: "the system paused the sound input",
} as const;

export interface ListenerState {
  isListening: boolean;
  audioLevel: number;
  modelLoaded: boolean;
  modelLoading: boolean;
  /** The latest classification's result, detected or not; a cool-down's chunks leave it as it was. */
  lastDetection: VocalizationResult | null;
  /** The latest chunk's result, a cool-down's included: where door and destruction sounds are read. */
  lastHeard: VocalizationResult | null;
  /** Why the latest start failed, as the webview put it (the technical text). */
  error: string | null;
  /** The same failure as a sentence for the owner: what happened and what to do. */
  problem: string | null;
  /**
   * While a capture that had started is lost (its track ended, its audio
   * stopped): why, as the owner reads it after "Not listening — ". The
   * listener keeps opening the chosen (or default) microphone again until it
   * listens or is stopped. Null while listening or stopped.
   */
  interruption: string | null;
}

/** When the detected sound was captured: the wall-clock ms at which its chunk began and ended. */
export interface DetectionTiming {
  chunkStartedAt: number;
  chunkEndedAt: number;
}

export type DetectionCallback = (result: VocalizationResult, timing: DetectionTiming) => void;

export interface ListenerDeps {
  classifier: Pick<YamnetClassifier, "initYamnet" | "isYamnetLoaded" | "classifyAudio">;
  openMicrophone: () => Promise<MediaStream>;
  /** A stream of its own on the sound of a capture already open, or null when it has none. */
  shareSound: (from: MediaStream) => MediaStream | null;
  buildGraph: BuildCaptureGraph;
  /** `endedAt`: the wall-clock ms at which the chunk's last sample was captured; `sampleRate`: the chunk's own. */
  forwardChunk: (samples: Float32Array, endedAt: number, sampleRate: number) => void;
  /** Wall-clock milliseconds. */
  now: () => number;
  /** Timers of the capture check and the reopening. */
  setInterval: (callback: () => void, ms: number) => unknown;
  clearInterval: (timer: unknown) => void;
  setTimeout: (callback: () => void, ms: number) => unknown;
  clearTimeout: (timer: unknown) => void;
}

const AUDIO_FAILURE = "Failed to start audio";

/** What a failure to open the microphone means for the owner, and what to do. */
export function microphoneProblem(error: unknown): string {
  const name = (error as { name?: unknown } | null)?.name;
  switch (name) {
    case "NotFoundError":
    case "OverconstrainedError":
      return "No microphone was found. Plug one in or switch it on, check that the system lists it as a sound input, then try again.";
    case "NotAllowedError":
    case "SecurityError":
      return "HoundLog may not use the microphone. Allow microphone access for HoundLog, then try again.";
    case "NotReadableError":
    case "AbortError":
      return "The microphone could not be opened: another app may be using it. Close that app or choose another microphone, then try again.";
    default:
      return "Listening could not start. Check the microphone and try again.";
  }
}

function audioTracks(stream: MediaStream): MediaStreamTrack[] {
  return typeof stream.getAudioTracks === "function" ? stream.getAudioTracks() : [];
}

function stopTracks(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

export class LiveListener {
  threshold: number;
  onDetection: DetectionCallback;

  private readonly deps: ListenerDeps;
  private readonly store: Store<ListenerState>;
  private stream: MediaStream | null = null;
  private graph: CaptureGraph | null = null;
  /** Survives stop and start, so a new period still honours the cool-down. */
  private lastDetectionAt = 0;
  private busy = false;
  /** Bumped by every stop; a start or a graph from an older generation is stale. */
  private generation = 0;
  private startingGeneration = -1;
  /** The running graph's audio clock on the page's clock; each graph counts its frames from 0. */
  private captureClock = new CaptureClock();
  /** Watches the running capture for its end; null while none runs. */
  private captureWatch: { timer: unknown; unwatch: () => void } | null = null;
  /** Page ms since which the running capture's audio context has been suspended; 0 while it runs. */
  private suspendedSince = 0;
  private reopenTimer: unknown = null;

  constructor(
    options: { threshold?: number; onDetection?: DetectionCallback } = {},
    deps: Partial<ListenerDeps> = {},
  ) {
    this.threshold = options.threshold ?? DEFAULT_THRESHOLD;
    this.onDetection = options.onDetection ?? (() => {});
    this.deps = {
      classifier: yamnet,
      openMicrophone: () => openMicrophone(),
      shareSound,
      buildGraph: buildCaptureGraph,
      // The composition root hands chunks on to the phone monitor; alone, the listener keeps them.
      forwardChunk: () => {},
      now: () => Date.now(),
      setInterval: (callback, ms) => setInterval(callback, ms),
      clearInterval: (timer) => clearInterval(timer as ReturnType<typeof setInterval>),
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
      ...deps,
    };
    this.store = new Store<ListenerState>({
      isListening: false,
      audioLevel: 0,
      modelLoaded: this.deps.classifier.isYamnetLoaded(),
      modelLoading: false,
      lastDetection: null,
      lastHeard: null,
      error: null,
      problem: null,
      interruption: null,
    });
  }

  getState = (): ListenerState => this.store.get();

  subscribe = (subscriber: () => void): (() => void) => this.store.subscribe(subscriber);

  private update(change: Partial<ListenerState>): void {
    this.store.set({ ...this.store.get(), ...change });
  }

  /**
   * Never rejects: a failure shows up in `error`. `from`: a capture the
   * caller already holds whose sound is the microphone to listen to (its
   * own tracks stay the caller's); without one, or when it has no live
   * sound, the listener opens the microphone itself.
   */
  startListening = async (from?: MediaStream | null): Promise<void> => {
    // Already listening, or this very start is under way: a second microphone would leak.
    if (this.store.get().isListening || this.startingGeneration === this.generation) return;
    const generation = this.generation;
    this.startingGeneration = generation;
    this.update({ error: null, problem: null, modelLoading: true });
    let stream: MediaStream | null = null;
    let graph: CaptureGraph | null = null;
    const stale = () => generation !== this.generation;
    try {
      await this.deps.classifier.initYamnet();
      this.update({ modelLoaded: true, modelLoading: false });
      // A stop (or the owner leaving) while the model loaded cancels the start.
      if (stale()) return;
      stream = (from && this.deps.shareSound(from)) || (await this.deps.openMicrophone());
      if (stale()) return stopTracks(stream);
      this.captureClock = new CaptureClock();
      graph = await this.deps.buildGraph(stream, (message) => this.onWorkletMessage(message, generation));
      if (stale()) {
        stopTracks(stream);
        void graph.close().catch(() => {});
        return;
      }
      this.adopt(stream, graph, generation);
      this.update({ isListening: true, interruption: null });
    } catch (error) {
      const message = errorText(error, AUDIO_FAILURE);
      console.error("Audio monitor error:", message);
      stopTracks(stream);
      void graph?.close().catch(() => {});
      this.update({ error: message, problem: microphoneProblem(error), modelLoading: false });
    } finally {
      if (this.startingGeneration === generation) this.startingGeneration = -1;
    }
  };

  stopListening = (): void => {
    this.release();
    this.update({ isListening: false, audioLevel: 0, lastDetection: null, lastHeard: null, interruption: null });
  };

  /** The owner is going away: close the microphone and the audio context. */
  release = (): void => {
    this.generation++;
    this.cancelReopen();
    this.closeCapture();
  };

  private closeCapture(): void {
    this.unwatchCapture();
    stopTracks(this.stream);
    this.stream = null;
    const graph = this.graph;
    this.graph = null;
    void graph?.close().catch(() => {});
  }

  /** Makes `stream` and `graph` the running capture and watches it for its end. */
  private adopt(stream: MediaStream, graph: CaptureGraph, generation: number): void {
    this.stream = stream;
    this.graph = graph;
    this.suspendedSince = 0;
    const tracks = audioTracks(stream);
    const onEnded = () => this.loseCapture(CAPTURE_LOST.trackEnded, generation);
    for (const track of tracks) track.addEventListener?.("ended", onEnded);
    // A track the page itself stopped, or one ended by the system, fires no
    // event in some webviews: its state is read too.
    const timer = this.deps.setInterval(() => this.checkCapture(tracks, graph, generation), CAPTURE_CHECK_MS);
    this.captureWatch = {
      timer,
      unwatch: () => {
        for (const track of tracks) track.removeEventListener?.("ended", onEnded);
      },
    };
  }

  private unwatchCapture(): void {
    const watch = this.captureWatch;
    this.captureWatch = null;
    if (!watch) return;
    this.deps.clearInterval(watch.timer);
    watch.unwatch();
  }

  private checkCapture(tracks: readonly MediaStreamTrack[], graph: CaptureGraph, generation: number): void {
    if (generation !== this.generation) return;
    const now = this.deps.now();
    if (tracks.length > 0 && tracks.every((track) => track.readyState === "ended")) {
      return this.loseCapture(CAPTURE_LOST.trackEnded, generation);
    }
    const state = graph.state?.();
    if (state === "closed") return this.loseCapture(CAPTURE_LOST.contextClosed, generation);
    if (state === "suspended" || state === "interrupted") {
      if (this.suspendedSince === 0) this.suspendedSince = now;
      void graph.resume?.().catch(() => {});
      if (now - this.suspendedSince >= SUSPENDED_CAPTURE_MS) return this.loseCapture(CAPTURE_LOST.contextSuspended, generation);
    } else this.suspendedSince = 0;
  }

  /**
   * The running capture ended on its own: it is closed, the state tells why,
   * and the chosen (or default) microphone is opened again shortly.
   */
  private loseCapture(reason: string, generation: number): void {
    if (generation !== this.generation || !this.store.get().isListening) return;
    console.warn(`Listening stopped: ${reason}`);
    this.generation++;
    this.closeCapture();
    this.update({ isListening: false, audioLevel: 0, interruption: reason });
    this.scheduleReopen(this.generation);
  }

  private scheduleReopen(generation: number): void {
    this.cancelReopen();
    this.reopenTimer = this.deps.setTimeout(() => void this.reopen(generation), REOPEN_DELAY_MS);
  }

  private cancelReopen(): void {
    if (this.reopenTimer !== null) this.deps.clearTimeout(this.reopenTimer);
    this.reopenTimer = null;
  }

  /** One try at listening again after a lost capture; another follows a failure. */
  private async reopen(generation: number): Promise<void> {
    this.reopenTimer = null;
    if (generation !== this.generation) return;
    let stream: MediaStream | null = null;
    try {
      // The camera's sound went with the lost capture: the microphone is opened on its own.
      stream = await this.deps.openMicrophone();
      if (generation !== this.generation) return stopTracks(stream);
      this.captureClock = new CaptureClock();
      const graph = await this.deps.buildGraph(stream, (message) => this.onWorkletMessage(message, generation));
      if (generation !== this.generation) {
        stopTracks(stream);
        void graph.close().catch(() => {});
        return;
      }
      this.adopt(stream, graph, generation);
      console.info("Listening again");
      this.update({ isListening: true, interruption: null });
    } catch (error) {
      stopTracks(stream);
      if (generation !== this.generation) return;
      console.warn(`The microphone could not be opened again: ${errorText(error, AUDIO_FAILURE)}`);
      this.scheduleReopen(generation);
    }
  }

  private onWorkletMessage(message: WorkletMessage, generation: number): void {
    if (generation !== this.generation) return;
    if (message.type === "level") this.onLevel(message.rms);
    else if (message.type === "audio_chunk") void this.onChunk(message.samples, message.sourceSampleRate, message.endFrame);
  }

  // The worklet sends about 15 levels a second, as many as the meter needs:
  // each goes to the store as it comes. Waiting for an animation frame
  // first was a second wake-up of the page for every level.
  private onLevel(rms: number): void {
    this.update({ audioLevel: rms });
  }

  private async onChunk(samples: Float32Array, sampleRate: number, endFrame: number | undefined): Promise<void> {
    const arrivedAt = this.deps.now();
    // Every chunk informs the clock, the ones skipped below included.
    const endedAt = endFrame === undefined ? arrivedAt : this.captureClock.captured(endFrame, sampleRate, arrivedAt);
    try {
      this.deps.forwardChunk(samples, endedAt, sampleRate);
    } catch {
      // The monitor is best effort.
    }
    if (this.busy) return;
    const coolingDown = arrivedAt - this.lastDetectionAt < COOL_DOWN_MS;
    const chunkStartedAt = endedAt - (samples.length / sampleRate) * 1000;

    this.busy = true;
    let result: VocalizationResult;
    try {
      result = await this.deps.classifier.classifyAudio(samples, sampleRate, this.threshold);
    } catch (error) {
      console.error("Classification error:", error);
      return;
    } finally {
      this.busy = false;
    }
    if (coolingDown) {
      this.update({ lastHeard: result });
      return;
    }
    this.update({ lastDetection: result, lastHeard: result });
    if (result.detected) {
      this.lastDetectionAt = arrivedAt;
      this.onDetection(result, { chunkStartedAt, chunkEndedAt: endedAt });
    }
  }
}
