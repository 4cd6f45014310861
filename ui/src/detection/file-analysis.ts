// Analysis of a recorded file: the native core pulls the file's sound out into
// a temporary WAV, the page decodes it and classifies it one second at a time
// with the page's one classifier, and the detections come back in chunk order.
//
// Everything that touches the outside world (the classifier, the bridge, file
// reading, the audio decoder, the pause between batches) comes in as a
// dependency, so the chunking and gap rules run in tests with a stand-in.

import type { BridgeCall } from "@/platform/commands";
import type { YamnetClassifier } from "./classifier";
import type { VocalizationResult } from "./vocalization";
import { errorText } from "@/lib/error-text";
import { SoundRepeats, type SoundDetection } from "./door-sounds";

export type AnalysisPhase = "loading-model" | "extracting" | "decoding" | "analyzing";

export interface Detection {
  /** Milliseconds from the start of the file's sound to the start of the chunk. */
  offsetMs: number;
  result: VocalizationResult;
}

export interface AnalysisProgress {
  phase: AnalysisPhase;
  /** Chunks done, of `total`. */
  current: number;
  total: number;
  /** The detections so far (a copy; the caller may keep it). */
  events: Detection[];
  /** The door and destruction sounds so far, repeats left out (a copy); absent before the first. */
  sounds?: HeardSound[];
  statusMessage: string;
}

/** A door or destruction sound of the file, at its chunk's start. */
export interface HeardSound extends SoundDetection {
  offsetMs: number;
}

export type ProgressHandler = (report: AnalysisProgress) => void;

/** What the analysis reads of decoded audio; an AudioBuffer is one. */
export interface DecodedAudio {
  readonly sampleRate: number;
  readonly length: number;
  getChannelData(channel: number): Float32Array;
}

export interface BufferAnalysisDeps {
  classifier: Pick<YamnetClassifier, "classifyAudio">;
  /** Hands the event loop back to the page between batches of chunks. */
  yieldToPage?: () => Promise<void>;
  /** A clock in milliseconds, for the time held between yields. */
  now?: () => number;
}

/** Where the model is loaded and the chunks are classified: the page, or a worker. */
export interface BufferAnalyzer {
  initYamnet(): Promise<void>;
  analyzeAudioBuffer(
    audio: DecodedAudio,
    threshold: number,
    onProgress: ProgressHandler,
    last: AnalysisProgress,
  ): Promise<Detection[]>;
}

export interface FileAnalysisDeps extends BufferAnalysisDeps {
  classifier: Pick<YamnetClassifier, "initYamnet" | "classifyAudio">;
  call: BridgeCall<"extract_audio" | "cleanup_temp_audio">;
  readFile(path: string): Promise<Uint8Array>;
  decodeAudio(bytes: Uint8Array): Promise<DecodedAudio>;
  /** Takes the model step and the chunks; the page with `classifier` when absent. */
  analyzer?: BufferAnalyzer;
}

/** A chunk shorter than this share of a second is a tail not worth classifying. */
export const SHORT_TAIL_FRACTION = 0.25;
/** After a detection, this many following chunks cannot add another. */
export const DETECTION_GAP_CHUNKS = 4;
/** Progress is reported (and the page gets the event loop) after every this many chunks. */
export const PROGRESS_EVERY_CHUNKS = 4;
/**
 * The page also gets the event loop back whenever the analysis has held it
 * this long: on a slow or busy machine four chunks take far longer than a
 * frame, and a live session's chunks wait on the same thread for the model.
 */
export const HOLD_LIMIT_MS = 40;

export const EXTRACT_FAILURE_PREFIX = "Failed to extract audio from ";
export const DECODE_FAILURE_PREFIX = "Failed to decode extracted WAV: ";

/** A zero-length timer: lets rendering, input and live chunks in between batches. */
export const zeroTimer = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * Classifies `audio` (its first channel) in one-second chunks and answers the
 * detections in chunk order. At most one detection falls in any five
 * consecutive chunks; a chunk that fails to classify counts towards that gap
 * like a quiet one. `last` is the previous progress report, whose fields
 * every new report repeats unless it changes them.
 */
export async function analyzeAudioBuffer(
  audio: DecodedAudio,
  threshold: number,
  onProgress: ProgressHandler,
  last: AnalysisProgress,
  deps: BufferAnalysisDeps,
): Promise<Detection[]> {
  const pause = deps.yieldToPage ?? zeroTimer;
  const now = deps.now ?? (() => performance.now());
  const rate = audio.sampleRate;
  const samples = audio.getChannelData(0);
  const length = audio.length;
  const chunkCount = Math.max(1, Math.ceil(length / rate));

  let report: AnalysisProgress = {
    ...last,
    phase: "analyzing",
    current: 0,
    total: chunkCount,
    statusMessage: `Analyzing ${Math.round(length / rate)}s of audio (${chunkCount} chunks)...`,
  };
  onProgress(report);

  const detections: Detection[] = [];
  const sounds: HeardSound[] = [];
  const repeats = new SoundRepeats();
  let sinceDetection = DETECTION_GAP_CHUNKS;
  let heldSince = now();
  for (let i = 0; i < chunkCount; i++) {
    const start = i * rate;
    const end = Math.min((i + 1) * rate, length);
    if (end - start < SHORT_TAIL_FRACTION * rate) continue;

    try {
      // A copy, so the classifier may keep or transfer it.
      const result = await deps.classifier.classifyAudio(samples.slice(start, end), rate, threshold);
      // Heard whatever the vocalization's gap: a knock is no vocalization.
      const offsetMs = Math.round((start / rate) * 1000);
      if (result.sound && repeats.keep(result.sound.kind, offsetMs)) sounds.push({ offsetMs, ...result.sound });
      if (result.detected && sinceDetection >= DETECTION_GAP_CHUNKS) {
        detections.push({ offsetMs: Math.round((start / rate) * 1000), result });
        sinceDetection = 0;
      } else {
        sinceDetection += 1;
      }
    } catch (error) {
      console.error(`Classification error at chunk ${i}:`, error);
      sinceDetection += 1;
    }

    if (i % PROGRESS_EVERY_CHUNKS === 0 || i === chunkCount - 1) {
      report = {
        ...report,
        current: i + 1,
        events: [...detections],
        ...(sounds.length > 0 ? { sounds: [...sounds] } : {}),
        statusMessage: `Analyzing... ${i + 1}/${chunkCount} (${detections.length} detections)`,
      };
      onProgress(report);
      await pause();
      heldSince = now();
    } else if (now() - heldSince >= HOLD_LIMIT_MS) {
      await pause();
      heldSince = now();
    }
  }
  // A short tail skipped at the end sends no last report: the sounds since the one before go now.
  if (sounds.length !== (report.sounds?.length ?? 0)) onProgress((report = { ...report, sounds: [...sounds] }));
  return detections;
}

/** The analysis in the page, on `deps.classifier`. */
export function pageAnalyzer(deps: BufferAnalysisDeps & { classifier: Pick<YamnetClassifier, "initYamnet" | "classifyAudio"> }): BufferAnalyzer {
  return {
    initYamnet: () => deps.classifier.initYamnet(),
    analyzeAudioBuffer: (audio, threshold, onProgress, last) => analyzeAudioBuffer(audio, threshold, onProgress, last, deps),
  };
}

/**
 * Analyses the recording at `path`: loads the model, has the native core
 * extract the sound to a temporary WAV, decodes it and classifies it. The
 * temporary file is removed once it has been read and decoded, whatever the
 * outcome; the recording itself is only read.
 */
export async function analyzeRecordingFile(
  path: string,
  fileName: string,
  threshold: number,
  onProgress: ProgressHandler,
  deps: FileAnalysisDeps,
): Promise<Detection[]> {
  let report: AnalysisProgress = {
    phase: "loading-model",
    current: 0,
    total: 1,
    events: [],
    statusMessage: "Loading YAMNet model...",
  };
  onProgress(report);
  const analyzer = deps.analyzer ?? pageAnalyzer(deps);
  await analyzer.initYamnet();

  report = { ...report, phase: "extracting", statusMessage: "Extracting audio (using system tools)..." };
  onProgress(report);
  let wavPath: string;
  try {
    wavPath = await deps.call("extract_audio", { inputPath: path });
  } catch (error) {
    throw new Error(`${EXTRACT_FAILURE_PREFIX}${fileName}: ${errorText(error, "Unknown error")}`);
  }

  report = { ...report, phase: "decoding", statusMessage: "Loading extracted audio..." };
  onProgress(report);
  let audio: DecodedAudio;
  try {
    audio = await deps.decodeAudio(await deps.readFile(wavPath));
  } catch (error) {
    throw new Error(DECODE_FAILURE_PREFIX + errorText(error, "Unknown error"));
  } finally {
    // Not awaited: the analysis need not wait for the disk, and a file left
    // behind in the temporary folder is no reason to fail the import.
    deps.call("cleanup_temp_audio", { path: wavPath }).catch(() => {});
  }

  return analyzer.analyzeAudioBuffer(audio, threshold, onProgress, report);
}
