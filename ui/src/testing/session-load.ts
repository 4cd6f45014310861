// Benchmarks only (loaded by the detection lab page, which only test builds
// carry): the camera, the session's recording and the phone monitor's
// publishing running in the page as a live session runs them, with the
// publisher's main-thread time counted, so its cost can be measured on its
// own and beside classification.

import { openCamera, stopStream } from "@/capture/camera";
import { acquireFrameSource, FRAME_SHARING, grabDrawCount, type FrameSource } from "@/capture/frame-source";
import { MonitorPublisher, type PublisherDeps } from "@/monitor/publisher";
import { call } from "@/platform/commands";
import { CameraRecorder } from "@/session/session-recorder";

let stream: MediaStream | null = null;
let frames: FrameSource | null = null;
let recorder: CameraRecorder | null = null;
let publisher: MonitorPublisher | null = null;
let soundTimer: ReturnType<typeof setInterval> | null = null;
let publishBusyMs = 0;
let publishSince = 0;

/** One second of sound as the listener hands it on: 48,000 samples. */
function chunk(): Float32Array {
  const samples = new Float32Array(48_000);
  for (let i = 0; i < samples.length; i++) samples[i] = Math.sin(i / 7) * 0.2;
  return samples;
}

const load = {
  /** Opens the camera; answers its picture size once it shows video. */
  async camera(): Promise<[number, number] | null> {
    stream = await openCamera(navigator.mediaDevices, { video: "", audio: "" });
    frames = acquireFrameSource(stream);
    return (await frames.whenReady(5000)) ? [frames.video.videoWidth, frames.video.videoHeight] : null;
  },
  /** The monitor server on a port of the system's choice, so pushes reach real feeds. */
  monitor: () => call("start_monitor_server", { petName: "Bench", port: 0 }),
  /** The session's recording; "video" or "audio" records that part of the camera's stream alone. */
  record(sessionId: number, only?: "video" | "audio"): boolean {
    if (!stream) return false;
    const open = only ? new MediaStream(only === "video" ? stream.getVideoTracks() : stream.getAudioTracks()) : stream;
    recorder = new CameraRecorder({ openCamera: async () => open, alert: () => {} });
    recorder.startContinuousRecording(open, sessionId);
    return recorder.isContinuousRecording;
  },
  /**
   * Frames and figures every 200 ms, and a second of sound every second, as
   * in a live session, with the publisher's main-thread work timed: its
   * timer's ticks (drawing, the JPEG encoder's start, the figures' push) and
   * each push of bytes (their conversion to the bridge's number array, timed
   * again on bytes of the same length, and the call's own synchronous part).
   */
  publish(): boolean {
    if (!frames) return false;
    const timedCall: PublisherDeps["call"] = (name, ...args) => {
      const t = performance.now();
      const data = (args[0] as { data?: unknown } | undefined)?.data;
      if (Array.isArray(data)) Array.from(new Uint8Array(data.length));
      const answer = call(name, ...args);
      publishBusyMs += performance.now() - t;
      return answer;
    };
    publisher = new MonitorPublisher({ call: timedCall });
    const realSetInterval = window.setInterval;
    window.setInterval = ((tick: () => void, ms: number) =>
      realSetInterval(() => {
        const t = performance.now();
        try {
          tick();
        } finally {
          publishBusyMs += performance.now() - t;
        }
      }, ms)) as typeof window.setInterval;
    try {
      publisher.startPublishing(frames, () => ({ timer: "1:00", vocalizations: 3, rate: 3, quietStreak: 12 }));
    } finally {
      window.setInterval = realSetInterval;
    }
    const sound = chunk();
    const target = publisher;
    soundTimer = setInterval(() => {
      const t = performance.now();
      target.forwardAudioChunk(sound);
      publishBusyMs += performance.now() - t;
    }, 1000);
    publishBusyMs = 0;
    publishSince = performance.now();
    return true;
  },
  /** The publisher's main-thread ms per second since it started. */
  publishLoad: (): number => publishBusyMs / ((performance.now() - publishSince) / 1000),
  /** Median ms of drawing the camera once, as each unshared user does. */
  async drawCost(times: number): Promise<number> {
    const ms: number[] = [];
    for (let i = 0; i < times && frames; i++) {
      const t = performance.now();
      frames.grab(0);
      ms.push(performance.now() - t);
      await new Promise((r) => setTimeout(r, 50));
    }
    return ms.sort((a, b) => a - b)[Math.floor(ms.length / 2)] ?? -1;
  },
  async stop(): Promise<void> {
    if (soundTimer !== null) clearInterval(soundTimer);
    soundTimer = null;
    publisher?.stopPublishing();
    publisher = null;
    await recorder?.stopContinuousRecording();
    recorder = null;
  },
  close(): void {
    frames?.release();
    stopStream(stream);
    frames = null;
    stream = null;
  },
  /** Shared pictures (100) or every user drawing its own (0). */
  sharing(windowMs: number): void {
    FRAME_SHARING.windowMs = windowMs;
  },
  draws: (): number => (stream ? grabDrawCount(stream) : 0),
};

(window as unknown as { __sessionLoad: typeof load }).__sessionLoad = load;
