import { afterEach, describe, expect, it, vi } from "vitest";
import {
  analyzeAudioBuffer,
  analyzeRecordingFile,
  type AnalysisProgress,
  type DecodedAudio,
  type FileAnalysisDeps,
} from "./file-analysis";
import type { VocalizationResult } from "./vocalization";

const RATE = 16000;

/** Decoded audio of `seconds` whose every sample holds the index of its one-second chunk. */
function audioOf(seconds: number, rate = RATE): DecodedAudio {
  const length = Math.round(seconds * rate);
  const samples = new Float32Array(length);
  for (let i = 0; i < length; i++) samples[i] = Math.floor(i / rate);
  return { sampleRate: rate, length, getChannelData: () => samples };
}

function result(detected: boolean): VocalizationResult {
  const confidence = detected ? 0.9 : 0.05;
  return {
    detected,
    eventType: "bark",
    confidence,
    className: "bark",
    classScores: { bark: confidence, howl: 0, whimper: 0, yip: 0, growl: 0 },
  };
}

/** A classifier that detects in the chunks named, fails in others, and notes what it was given. */
function standInClassifier({ detect = [] as number[], fail = [] as number[] } = {}) {
  const seen: Array<{ chunk: number; length: number; rate: number; threshold: number | undefined }> = [];
  return {
    seen,
    classifier: {
      initYamnet: async () => {},
      classifyAudio: async (samples: Float32Array, rate: number, threshold?: number) => {
        const chunk = samples[0];
        seen.push({ chunk, length: samples.length, rate, threshold });
        if (fail.includes(chunk)) throw new Error("tensor exploded");
        return result(detect.includes(chunk));
      },
    },
  };
}

const START: AnalysisProgress = { phase: "decoding", current: 0, total: 1, events: [], statusMessage: "Loading extracted audio..." };

async function analyze(
  seconds: number,
  options: { detect?: number[]; fail?: number[]; threshold?: number; msPerChunk?: number; traceChunks?: boolean } = {},
) {
  const { classifier: inner, seen } = standInClassifier(options);
  const order: string[] = [];
  // A clock that moves only when a chunk is classified.
  let clock = 0;
  const classifier = {
    ...inner,
    classifyAudio: (samples: Float32Array, rate: number, threshold?: number) => {
      clock += options.msPerChunk ?? 0;
      if (options.traceChunks) order.push(String(samples[0]));
      return inner.classifyAudio(samples, rate, threshold);
    },
  };
  const reports: AnalysisProgress[] = [];
  const detections = await analyzeAudioBuffer(
    audioOf(seconds),
    options.threshold ?? 0.3,
    (r) => {
      reports.push(r);
      order.push(options.traceChunks ? "R" : `report ${r.current}`);
    },
    START,
    { classifier, yieldToPage: async () => void order.push(options.traceChunks ? "Y" : "yield"), now: () => clock },
  );
  return { detections, reports, seen, order };
}

afterEach(() => vi.restoreAllMocks());

describe("analyzeAudioBuffer", () => {
  it.each([
    // seconds, chunks classified, progress `current` values (the first is the opening report)
    { seconds: 10.3, classified: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10], currents: [0, 1, 5, 9, 11], total: 11 },
    { seconds: 10.2, classified: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], currents: [0, 1, 5, 9], total: 11 },
    { seconds: 10, classified: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], currents: [0, 1, 5, 9, 10], total: 10 },
    { seconds: 10.25, classified: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10], currents: [0, 1, 5, 9, 11], total: 11 },
    { seconds: 0.2, classified: [], currents: [0], total: 1 },
    { seconds: 0, classified: [], currents: [0], total: 1 },
  ])("$seconds s: $total chunks, short tails skipped", async ({ seconds, classified, currents, total }) => {
    const { seen, reports, detections } = await analyze(seconds);
    expect(seen.map((s) => s.chunk)).toEqual(classified);
    expect(reports.map((r) => r.current)).toEqual(currents);
    expect(reports.every((r) => r.total === total && r.phase === "analyzing")).toBe(true);
    expect(detections).toEqual([]);
  });

  it("classifies a copy of each chunk at the audio's rate with the threshold; the tail as it is", async () => {
    const { seen } = await analyze(2.3, { threshold: 0.55 });
    expect(seen).toEqual([
      { chunk: 0, length: RATE, rate: RATE, threshold: 0.55 },
      { chunk: 1, length: RATE, rate: RATE, threshold: 0.55 },
      { chunk: 2, length: 0.3 * RATE, rate: RATE, threshold: 0.55 },
    ]);
  });

  it.each([
    { name: "chunks 3, 4 and 9 detect", detect: [3, 4, 9], fail: [], offsets: [3000, 9000] },
    { name: "every chunk detects", detect: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10], fail: [], offsets: [0, 5000, 10000] },
    { name: "a detection five chunks after the last counts", detect: [2, 7], fail: [], offsets: [2000, 7000] },
    { name: "a failing chunk counts towards the gap", detect: [2, 7], fail: [6], offsets: [2000, 7000] },
    { name: "a failing chunk never detects", detect: [1, 8], fail: [1, 8], offsets: [] },
  ])("$name → offsets $offsets", async ({ detect, fail, offsets }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { detections } = await analyze(11, { detect, fail });
    expect(detections.map((d) => d.offsetMs)).toEqual(offsets);
    expect(detections.every((d) => d.result.detected)).toBe(true);
  });

  it("logs a chunk that fails and goes on", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { seen } = await analyze(6, { fail: [2] });
    expect(seen).toHaveLength(6);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors.mock.calls[0][0]).toBe("Classification error at chunk 2:");
    expect(String(errors.mock.calls[0][1])).toContain("tensor exploded");
  });

  it("reports every fourth chunk and the last, repeating earlier fields, then yields", async () => {
    const { reports, order } = await analyze(6.5, { detect: [1, 6] });
    expect(reports.map(({ phase, current, total, events, statusMessage }) => ({
      phase, current, total, offsets: events.map((e) => e.offsetMs), statusMessage,
    }))).toEqual([
      { phase: "analyzing", current: 0, total: 7, offsets: [], statusMessage: "Analyzing 7s of audio (7 chunks)..." },
      { phase: "analyzing", current: 1, total: 7, offsets: [], statusMessage: "Analyzing... 1/7 (0 detections)" },
      { phase: "analyzing", current: 5, total: 7, offsets: [1000], statusMessage: "Analyzing... 5/7 (1 detections)" },
      { phase: "analyzing", current: 7, total: 7, offsets: [1000, 6000], statusMessage: "Analyzing... 7/7 (2 detections)" },
    ]);
    expect(order).toEqual(["report 0", "report 1", "yield", "report 5", "yield", "report 7", "yield"]);
    // Each report's list is its own: later detections do not appear in earlier reports.
    expect(reports[2].events).not.toBe(reports[3].events);
  });

  it.each([
    // chunk index, R = progress report, Y = yield to the page
    { msPerChunk: 0, trace: "0 R Y 1 2 3 4 R Y 5 6 7 8 R Y 9 R Y" },
    { msPerChunk: 15, trace: "0 R Y 1 2 3 Y 4 R Y 5 6 7 Y 8 R Y 9 R Y" },
    { msPerChunk: 25, trace: "0 R Y 1 2 Y 3 4 R Y 5 6 Y 7 8 R Y 9 R Y" },
    { msPerChunk: 50, trace: "0 R Y 1 Y 2 Y 3 Y 4 R Y 5 Y 6 Y 7 Y 8 R Y 9 R Y" },
  ])("chunks of $msPerChunk ms: the page also gets the loop back once 40 ms are held", async ({ msPerChunk, trace }) => {
    const { order, reports } = await analyze(10, { msPerChunk, traceChunks: true });
    expect(order.slice(1).join(" ")).toBe(trace);
    // Extra yields never add progress reports.
    expect(reports.map((r) => r.current)).toEqual([0, 1, 5, 9, 10]);
  });

  it("offsets are rounded milliseconds of the chunk start at any rate", async () => {
    const { classifier } = standInClassifier({ detect: [0, 5] });
    const audio = audioOf(6, 44100);
    const detections = await analyzeAudioBuffer(audio, 0.3, () => {}, START, { classifier, yieldToPage: async () => {} });
    expect(detections.map((d) => d.offsetMs)).toEqual([0, 5000]);
  });
});

/** Stand-ins for the bridge, the file reader and the decoder; `fail` names the step that fails. */
function fileDeps({ fail = "" as "" | "model" | "extract" | "read" | "decode" | "cleanup", seconds = 6, detect = [2] } = {}) {
  const calls: string[] = [];
  const { classifier } = standInClassifier({ detect });
  const deps: FileAnalysisDeps = {
    classifier: {
      initYamnet: async () => {
        calls.push("initYamnet");
        if (fail === "model") throw new Error("Could not load YAMNet model: 404 Not Found");
      },
      classifyAudio: classifier.classifyAudio,
    },
    call: async <T,>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
      calls.push(`${cmd} ${JSON.stringify(args)}`);
      if (cmd === "extract_audio") {
        if (fail === "extract") throw "Audio extraction failed. afconvert and ffmpeg both failed.\nffmpeg stderr: moov atom not found";
        return "/tmp/houndlog_audio_7_1.wav" as T;
      }
      if (cmd === "cleanup_temp_audio" && fail === "cleanup") throw "Permission denied (os error 13)";
      return null as T;
    },
    readFile: async (path) => {
      calls.push(`read ${path}`);
      if (fail === "read") throw "forbidden path: " + path;
      return new Uint8Array([82, 73, 70, 70]);
    },
    decodeAudio: async (bytes) => {
      calls.push(`decode ${bytes.length} bytes`);
      if (fail === "decode") throw new DOMException("Unable to decode audio data", "EncodingError");
      return audioOf(seconds);
    },
    yieldToPage: async () => {},
  };
  return { deps, calls };
}

describe("analyzeRecordingFile", () => {
  it("loads the model, extracts, reads, decodes, removes the WAV and analyses, reporting each phase", async () => {
    const { deps, calls } = fileDeps();
    const reports: AnalysisProgress[] = [];
    const detections = await analyzeRecordingFile("/Users/x/dog.mov", "dog.mov", 0.4, (r) => reports.push(r), deps);
    expect(detections.map((d) => d.offsetMs)).toEqual([2000]);
    expect(calls).toEqual([
      "initYamnet",
      'extract_audio {"inputPath":"/Users/x/dog.mov"}',
      "read /tmp/houndlog_audio_7_1.wav",
      "decode 4 bytes",
      'cleanup_temp_audio {"path":"/tmp/houndlog_audio_7_1.wav"}',
    ]);
    expect(reports.slice(0, 4)).toEqual([
      { phase: "loading-model", current: 0, total: 1, events: [], statusMessage: "Loading YAMNet model..." },
      { phase: "extracting", current: 0, total: 1, events: [], statusMessage: "Extracting audio (using system tools)..." },
      { phase: "decoding", current: 0, total: 1, events: [], statusMessage: "Loading extracted audio..." },
      { phase: "analyzing", current: 0, total: 6, events: [], statusMessage: "Analyzing 6s of audio (6 chunks)..." },
    ]);
  });

  it.each([
    {
      fail: "model" as const,
      message: "Could not load YAMNet model: 404 Not Found",
      calls: ["initYamnet"],
    },
    {
      fail: "extract" as const,
      message:
        "Failed to extract audio from dog.mov: Audio extraction failed. afconvert and ffmpeg both failed.\nffmpeg stderr: moov atom not found",
      calls: ["initYamnet", "extract_audio"],
    },
    {
      fail: "read" as const,
      message: "Failed to decode extracted WAV: forbidden path: /tmp/houndlog_audio_7_1.wav",
      calls: ["initYamnet", "extract_audio", "read", "cleanup_temp_audio"],
    },
    {
      fail: "decode" as const,
      message: "Failed to decode extracted WAV: Unable to decode audio data",
      calls: ["initYamnet", "extract_audio", "read", "decode", "cleanup_temp_audio"],
    },
  ])("a failing $fail step fails with its text; a made WAV is still removed", async ({ fail, message, calls: expected }) => {
    const { deps, calls } = fileDeps({ fail });
    await expect(analyzeRecordingFile("/Users/x/dog.mov", "dog.mov", 0.3, () => {}, deps)).rejects.toThrow(message);
    expect(calls.map((c) => c.split(" ")[0])).toEqual(expected);
  });

  it("hands the model step and the chunks to the analyzer it is given, with the phase report so far", async () => {
    const { deps, calls } = fileDeps();
    const lasts: AnalysisProgress[] = [];
    const analyzer = {
      initYamnet: async () => void calls.push("analyzer initYamnet"),
      analyzeAudioBuffer: async (audio: DecodedAudio, threshold: number, _onProgress: unknown, last: AnalysisProgress) => {
        calls.push(`analyzer ${audio.length} samples at ${threshold}`);
        lasts.push(last);
        return [];
      },
    };
    await analyzeRecordingFile("/a/b.mkv", "b.mkv", 0.45, () => {}, { ...deps, analyzer });
    // The page's classifier is not touched.
    expect(calls.filter((c) => c.includes("initYamnet") || c.startsWith("analyzer"))).toEqual([
      "analyzer initYamnet",
      `analyzer ${6 * RATE} samples at 0.45`,
    ]);
    expect(lasts).toEqual([{ phase: "decoding", current: 0, total: 1, events: [], statusMessage: "Loading extracted audio..." }]);
  });

  it("does not wait for the WAV's removal, nor fail when it fails", async () => {
    const { deps } = fileDeps({ fail: "cleanup" });
    const detections = await analyzeRecordingFile("/a/b.wav", "b.wav", 0.3, () => {}, deps);
    expect(detections).toHaveLength(1);
  });
});
