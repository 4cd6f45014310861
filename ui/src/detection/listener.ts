// The live listener: keeps the microphone open while the live screen wants
// it, publishes the audio level, forwards every one-second chunk to the
// monitor, and classifies chunks one at a time with a cool-down after every
// detection. Framework-free; React binds it through useLiveListener.
//
// A session that films hands the listener its camera stream, whose sound
// comes from the same microphone: the listener then listens to that capture
// instead of opening the device a second time. Two captures of one device
// are two clocks (and, with a file-fed microphone, two playbacks from two
// starts), so a detected chunk would not sit where the recording holds it.

import { buildCaptureGraph, type BuildCaptureGraph, type CaptureGraph, type WorkletMessage } from "./capture-graph";
import { CaptureClock } from "./capture-clock";
import type { YamnetClassifier } from "./classifier";
import { openMicrophone, shareSound } from "./devices";
import { DEFAULT_THRESHOLD, type VocalizationResult } from "./vocalization";
import { yamnet } from "./yamnet";

export const COOL_DOWN_MS = 4000;

export interface ListenerState {
  isListening: boolean;
  audioLevel: number;
  modelLoaded: boolean;
  modelLoading: boolean;
  /** The latest classification's result, detected or not. */
  lastDetection: VocalizationResult | null;
  /** Why the latest start failed. */
  error: string | null;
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
  /** `endedAt`: the wall-clock ms at which the chunk's last sample was captured. */
  forwardChunk: (samples: Float32Array, endedAt: number) => void;
  /** Wall-clock milliseconds. */
  now: () => number;
  /** Level messages come hundreds of times a second; subscribers hear of them once per frame. */
  scheduleFrame: (callback: () => void) => void;
}

function defaultScheduleFrame(callback: () => void): void {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => callback());
  else setTimeout(callback, 16);
}

function failureMessage(error: unknown): string {
  if (error instanceof Error || (typeof error === "object" && error !== null && "message" in error)) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string" && message) return message;
  }
  if (typeof error === "string" && error) return error;
  return "Failed to start audio";
}

function stopTracks(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

export class LiveListener {
  threshold: number;
  onDetection: DetectionCallback;

  private readonly deps: ListenerDeps;
  private state: ListenerState;
  private readonly subscribers = new Set<() => void>();
  private stream: MediaStream | null = null;
  private graph: CaptureGraph | null = null;
  /** Survives stop and start, so a new period still honours the cool-down. */
  private lastDetectionAt = 0;
  private busy = false;
  /** Bumped by every stop; a start or a graph from an older generation is stale. */
  private generation = 0;
  private startingGeneration = -1;
  private pendingLevel: number | null = null;
  /** The running graph's audio clock on the page's clock; each graph counts its frames from 0. */
  private captureClock = new CaptureClock();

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
      scheduleFrame: defaultScheduleFrame,
      ...deps,
    };
    this.state = {
      isListening: false,
      audioLevel: 0,
      modelLoaded: this.deps.classifier.isYamnetLoaded(),
      modelLoading: false,
      lastDetection: null,
      error: null,
    };
  }

  getState = (): ListenerState => this.state;

  subscribe = (subscriber: () => void): (() => void) => {
    this.subscribers.add(subscriber);
    return () => this.subscribers.delete(subscriber);
  };

  private update(change: Partial<ListenerState>): void {
    this.state = { ...this.state, ...change };
    for (const subscriber of [...this.subscribers]) subscriber();
  }

  /**
   * Never rejects: a failure shows up in `error`. `from`: a capture the
   * caller already holds whose sound is the microphone to listen to (its
   * own tracks stay the caller's); without one, or when it has no live
   * sound, the listener opens the microphone itself.
   */
  startListening = async (from?: MediaStream | null): Promise<void> => {
    // Already listening, or this very start is under way: a second microphone would leak.
    if (this.state.isListening || this.startingGeneration === this.generation) return;
    const generation = this.generation;
    this.startingGeneration = generation;
    this.update({ error: null, modelLoading: true });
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
      this.stream = stream;
      this.graph = graph;
      this.update({ isListening: true });
    } catch (error) {
      const message = failureMessage(error);
      console.error("Audio monitor error:", message);
      stopTracks(stream);
      void graph?.close().catch(() => {});
      this.update({ error: message, modelLoading: false });
    } finally {
      if (this.startingGeneration === generation) this.startingGeneration = -1;
    }
  };

  stopListening = (): void => {
    this.release();
    this.update({ isListening: false, audioLevel: 0, lastDetection: null });
  };

  /** The owner is going away: close the microphone and the audio context. */
  release = (): void => {
    this.generation++;
    this.pendingLevel = null;
    stopTracks(this.stream);
    this.stream = null;
    const graph = this.graph;
    this.graph = null;
    void graph?.close().catch(() => {});
  };

  private onWorkletMessage(message: WorkletMessage, generation: number): void {
    if (generation !== this.generation) return;
    if (message.type === "level") this.onLevel(message.rms, generation);
    else if (message.type === "audio_chunk") void this.onChunk(message.samples, message.sourceSampleRate, message.endFrame);
  }

  private onLevel(rms: number, generation: number): void {
    const alreadyScheduled = this.pendingLevel !== null;
    this.pendingLevel = rms;
    if (alreadyScheduled) return;
    this.deps.scheduleFrame(() => {
      const level = this.pendingLevel;
      this.pendingLevel = null;
      if (level !== null && generation === this.generation) this.update({ audioLevel: level });
    });
  }

  private async onChunk(samples: Float32Array, sampleRate: number, endFrame: number | undefined): Promise<void> {
    const arrivedAt = this.deps.now();
    // Every chunk informs the clock, the ones skipped below included.
    const endedAt = endFrame === undefined ? arrivedAt : this.captureClock.captured(endFrame, sampleRate, arrivedAt);
    try {
      this.deps.forwardChunk(samples, endedAt);
    } catch {
      // The monitor is best effort.
    }
    if (this.busy) return;
    if (arrivedAt - this.lastDetectionAt < COOL_DOWN_MS) return;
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
    this.update({ lastDetection: result });
    if (result.detected) {
      this.lastDetectionAt = arrivedAt;
      this.onDetection(result, { chunkStartedAt, chunkEndedAt: endedAt });
    }
  }
}
