// The detection lab: the live listener, level meter and device pickers on
// their own page, driven by browser tests and the benchmarks in the real
// webviews. ?backend=wasm|webgl|cpu picks the inference backend before the
// model loads (the app itself always uses the shipped one).
import { StrictMode, useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import "@/index.css";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { call } from "@/platform/commands";
import { invoke, transportKind } from "@/platform/invoke";
import { openCamera, stopStream } from "@/capture/camera";
import { WebCodecsRecorder } from "@/capture/webcodecs-recorder";
import { enumerateCaptureDevices, readStoredDevice, storeDevice, type CaptureDevices } from "@/capture/devices";
import { LevelMeter } from "@/capture/LevelMeter";
import { ModelSlotProvider } from "../model-slot";
import type { YamnetClassifier } from "../classifier";
import type { BackendName } from "../runtime";
import { useLiveListener, type LiveListenerHandle } from "../use-live-listener";
import { scoresJson, type VocalizationResult } from "../vocalization";
import { chooseBackendBeforeLoad, yamnet } from "../yamnet";
import { SOUND_EVENTS } from "../door-sounds";
import type { LabWorkerRequest } from "./classify.worker";

const params = new URLSearchParams(location.search);
const backend = params.get("backend") as BackendName | null;
if (backend) chooseBackendBeforeLoad(backend);
document.documentElement.classList.add(params.get("theme") === "dark" ? "dark" : "light");
if (transportKind() === "http") (window as unknown as { __houndlog: unknown }).__houndlog = { invoke };

/** What the monitor seam saw: every chunk the listener received. */
const chunks = { count: 0, lengths: new Set<number>() };
function countChunk(samples: Float32Array): void {
  chunks.count++;
  chunks.lengths.add(samples.length);
}

interface Detection {
  at: number;
  result: VocalizationResult;
}

let handle: LiveListenerHandle | null = null;
const detections: Detection[] = [];

/** Inference in a worker of the lab's own, for comparing with the page's main thread. */
let inference: "main" | "worker" = "main";
let worker: Worker | null = null;
let asked = 0;
const answers = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();
function askWorker<T>(request: LabWorkerRequest, transfer: Transferable[] = []): Promise<T> {
  if (!worker) {
    worker = new Worker(new URL("./classify.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = ({ data }: MessageEvent<{ id: number; ok?: unknown; err?: string }>) => {
      const answer = answers.get(data.id);
      answers.delete(data.id);
      if (data.err !== undefined) answer?.reject(new Error(data.err));
      else answer?.resolve(data.ok);
    };
  }
  const target = worker;
  return new Promise<T>((resolve, reject) => {
    answers.set(request.id, { resolve: resolve as (value: unknown) => void, reject });
    target.postMessage(request, transfer);
  });
}

/** The page's classifier, counting the chunks the listener actually classifies and timing each. */
let classified = 0;
let classifyMs: number[] = [];
const countingClassifier: YamnetClassifier = {
  ...yamnet,
  classifyAudio: async (samples, sampleRate, threshold) => {
    classified++;
    const t = performance.now();
    try {
      if (inference === "main") return await yamnet.classifyAudio(samples, sampleRate, threshold);
      // The listener hands the same samples to the monitor, so the worker gets a copy.
      const copy = samples.slice();
      return await askWorker<VocalizationResult>({ id: ++asked, type: "classify", samples: copy, sampleRate, threshold }, [copy.buffer]);
    } finally {
      classifyMs.push(performance.now() - t);
    }
  },
};

/**
 * The page's own WebM recorder on the camera, its pieces appended to the
 * recording file of `sessionId` like a live session's, for the benchmarks.
 */
interface LabRecording {
  stream: MediaStream;
  recorder: WebCodecsRecorder;
  appendMs: number;
  pieces: number;
  path: string | null;
  at: number;
  stopped: boolean;
}
let recording: LabRecording | null = null;
const recordingLab = {
  async start(sessionId: number) {
    const stream = await openCamera();
    const recorder = new WebCodecsRecorder(stream);
    const entry: LabRecording = { stream, recorder, appendMs: 0, pieces: 0, path: null, at: performance.now(), stopped: false };
    let appends = Promise.resolve();
    recorder.ondataavailable = ({ data }) => {
      appends = appends.then(async () => {
        const bytes = new Uint8Array(await data.arrayBuffer());
        const t = performance.now();
        // Converting and sending are the main thread's share; the answer is awaited off the clock.
        const answer = call("append_recording_chunk", { sessionId, data: bytes });
        entry.appendMs += performance.now() - t;
        entry.pieces++;
        entry.path = await answer;
      });
    };
    recorder.onstop = () => void appends.then(() => (entry.stopped = true));
    recorder.start(2000);
    recording = entry;
    return true;
  },
  /** Main-thread ms so far, recorded seconds and bytes. */
  load() {
    if (!recording) return null;
    const { recorder, appendMs, pieces, at, path } = recording;
    const seconds = (performance.now() - at) / 1000;
    return { ...recorder.load, appendMs, pieces, seconds, path, busyMsPerSecond: (recorder.load.busyMs + appendMs) / seconds };
  },
  async stop() {
    const entry = recording;
    if (!entry) return null;
    const load = recordingLab.load();
    entry.recorder.stop();
    for (let i = 0; i < 100 && !entry.stopped; i++) await new Promise((r) => setTimeout(r, 100));
    stopStream(entry.stream);
    recording = null;
    return { ...load, path: entry.path, stopped: entry.stopped };
  },
};

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Deterministic noise, so every backend classifies the same chunks. */
function noiseChunk(rate: number, seed: number): Float32Array {
  const out = new Float32Array(rate);
  let x = seed * 2654435761;
  for (let i = 0; i < rate; i++) {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    out[i] = ((x / 0x7fffffff) * 2 - 1) * 0.3;
  }
  return out;
}

const lab = {
  state: () => ({
    ...(handle ? { ...handle, startListening: undefined, stopListening: undefined } : {}),
    chunks: chunks.count,
    classified,
    chunkLengths: [...chunks.lengths],
    detections: detections.map((d) => ({ at: d.at, ...d.result })),
  }),
  start: () => handle!.startListening(),
  stop: () => handle!.stopListening(),
  /** Where the listener's chunks are classified from now on; the worker loads its own model first. */
  async inferenceIn(place: "main" | "worker") {
    if (place === "worker") await askWorker<string>({ id: ++asked, type: "init" });
    inference = place;
    return place;
  },
  /** Milliseconds of each classification the listener ran since the last call, from the call to its result. */
  chunkTimes(): number[] {
    const times = classifyMs;
    classifyMs = [];
    return times;
  },
  /** Times `count` classifications of one-second chunks at `rate` Hz, after `warmup` untimed ones. */
  async bench(count = 30, rate = 48000, warmup = 3) {
    const load = performance.now();
    await yamnet.initYamnet();
    const loadMs = performance.now() - load;
    const { tf } = yamnet.slot()!.runtime;
    const inputs = Array.from({ length: 8 }, (_, i) => noiseChunk(rate, i + 1));
    for (let i = 0; i < warmup; i++) await yamnet.classifyAudio(inputs[i % 8], rate);
    const tensorsBefore = tf.memory().numTensors;
    const times: number[] = [];
    for (let i = 0; i < count; i++) {
      const t = performance.now();
      await yamnet.classifyAudio(inputs[i % 8], rate);
      times.push(performance.now() - t);
    }
    return {
      backend: tf.getBackend(),
      loadMs: Math.round(loadMs),
      medianMs: median(times),
      minMs: Math.min(...times),
      maxMs: Math.max(...times),
      count,
      tensorsBefore,
      tensorsAfter: tf.memory().numTensors,
    };
  },
  /** Loads the model (if needed) and says which backend runs it. */
  async load() {
    const t = performance.now();
    await yamnet.initYamnet();
    const { tf } = yamnet.slot()!.runtime;
    return { backend: tf.getBackend(), loadMs: performance.now() - t, tensors: tf.memory().numTensors };
  },
  /** Milliseconds for one classification of a one-second noise chunk at `rate` Hz. */
  async time(seed = 1, rate = 48000) {
    const input = noiseChunk(rate, seed);
    const t = performance.now();
    await yamnet.classifyAudio(input, rate);
    return performance.now() - t;
  },
  /**
   * Where one classification's time goes: the kernels TF.js ran, summed by
   * name and averaged over `runs` one-second chunks at 16 kHz, whether the
   * model is fed by our own front end, and whether the backend's SIMD binary
   * is the one running.
   */
  async profile(runs = 20) {
    await yamnet.initYamnet();
    const { runtime, split } = yamnet.slot()!;
    const { tf } = runtime;
    const chunk = noiseChunk(16000, 3);
    for (let i = 0; i < 3; i++) await yamnet.classifyAudio(chunk, 16000);
    const byKernel = new Map<string, number>();
    let wall = 0;
    for (let i = 0; i < runs; i++) {
      const t = performance.now();
      const info = await tf.profile(() => yamnet.classifyAudio(chunk, 16000).then(() => undefined));
      wall += performance.now() - t;
      for (const k of info.kernels) byKernel.set(k.name, (byKernel.get(k.name) ?? 0) + Number(k.kernelTimeMs));
    }
    const kernels = [...byKernel].map(([name, ms]) => ({ name, ms: +(ms / runs).toFixed(2) })).sort((a, b) => b.ms - a.ms);
    return { split: split !== null, simd: tf.env().getBool("WASM_HAS_SIMD_SUPPORT"), wallMs: +(wall / runs).toFixed(2), kernels };
  },
  tensors: () => yamnet.slot()?.runtime.tf.memory().numTensors ?? -1,
  /** Whether the classifier also looks for door and destruction sounds (on in the app). */
  soundEvents(on: boolean) {
    SOUND_EVENTS.enabled = on;
    return on;
  },
  recording: recordingLab,
  /** Classifies samples handed in by a test (e.g. a recording read in Node). */
  async classify(samples: number[], rate: number) {
    await yamnet.initYamnet();
    const result = await yamnet.classifyAudio(Float32Array.from(samples), rate);
    return { ...result, scoresJson: scoresJson(result.classScores) };
  },
};
(window as unknown as { __detectionLab: typeof lab }).__detectionLab = lab;

function DevicePicker({ devices }: { devices: CaptureDevices | null }) {
  const [microphone, setMicrophone] = useState(() => readStoredDevice("audio"));
  return (
    <label className="flex items-center gap-2 text-sm">
      Microphone
      <select
        className="rounded-md border border-border bg-input px-2 py-1"
        value={microphone}
        onChange={(e) => {
          storeDevice("audio", e.target.value);
          setMicrophone(e.target.value);
        }}
      >
        <option value="">System default</option>
        {devices?.microphones.map((d, i) => (
          <option key={d.deviceId || i} value={d.deviceId}>
            {d.label || `Microphone ${i + 1}`}
          </option>
        ))}
      </select>
    </label>
  );
}

function Lab() {
  const [log, setLog] = useState<Detection[]>([]);
  const [devices, setDevices] = useState<CaptureDevices | null>(null);
  const listener = useLiveListener({
    threshold: Number(params.get("threshold") ?? 0.3),
    onDetection: (result) => {
      const entry = { at: Date.now(), result };
      detections.push(entry);
      setLog((old) => [entry, ...old].slice(0, 20));
    },
  }, { forwardChunk: countChunk });
  handle = listener;
  const enumerated = useRef(false);
  useEffect(() => {
    if (enumerated.current || params.get("enumerate") === "0") return;
    enumerated.current = true;
    enumerateCaptureDevices().then(setDevices, (e) => console.error("Failed to list devices:", e));
  }, []);

  return (
    <main className="mx-auto flex max-w-3xl flex-col gap-6 p-8">
      <Card>
        <CardHeader>
          <CardTitle>Live listener</CardTitle>
          <CardDescription>Microphone → worklet → YAMNet ({backend ?? "shipped backend"})</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <DevicePicker devices={devices} />
          <div className="flex items-center gap-4">
            {listener.isListening ? (
              <Button variant="destructive" onClick={listener.stopListening}>
                Stop listening
              </Button>
            ) : (
              <Button onClick={() => void listener.startListening()} disabled={listener.modelLoading}>
                Start listening
              </Button>
            )}
            <LevelMeter level={listener.audioLevel} />
            <span className="figures text-xs text-muted-foreground">{listener.audioLevel.toFixed(3)}</span>
          </div>
          <div className="flex flex-wrap gap-2" data-testid="status">
            <Badge tone={listener.isListening ? "calm" : "outline"}>{listener.isListening ? "listening" : "idle"}</Badge>
            {listener.modelLoading && <Badge tone="warn">loading model</Badge>}
            {listener.modelLoaded && <Badge tone="primary">model loaded</Badge>}
            {listener.error && <Badge tone="destructive">{listener.error}</Badge>}
          </div>
          {listener.lastDetection && (
            <p className="figures text-xs" data-testid="last">
              last: {listener.lastDetection.eventType} {listener.lastDetection.confidence}{" "}
              {scoresJson(listener.lastDetection.classScores)}
            </p>
          )}
          <ul className="flex flex-col gap-1 text-sm" data-testid="log">
            {log.map((d) => (
              <li key={d.at}>
                {new Date(d.at).toLocaleTimeString()} — {d.result.eventType} ({Math.round(d.result.confidence * 100)}%)
              </li>
            ))}
          </ul>
        </CardContent>
      </Card>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ModelSlotProvider classifier={countingClassifier}>
      <Lab />
    </ModelSlotProvider>
  </StrictMode>,
);
