// The model-free half of the classifier: getting a chunk into the shape
// YAMNet expects, and turning YAMNet's per-frame class scores into one
// VocalizationResult. Everything here is deterministic and synchronous, so
// the rules are tested without loading a model.

import type { SoundDetection } from "./door-sounds";

export const YAMNET_SAMPLE_RATE = 16000;
/** Below 0.1 s of audio there is nothing worth scoring. */
export const MIN_SCORED_SAMPLES = 1600;
export const DEFAULT_THRESHOLD = 0.3;
/** AudioSet's class count, used when the output's shape does not say. */
export const DEFAULT_CLASS_COUNT = 521;

export type VocalizationType = "bark" | "howl" | "whimper" | "yip" | "growl";

/** Decides ties in the winner walk and the key order of `classScores`. */
export const VOCALIZATION_TYPES: readonly VocalizationType[] = ["bark", "howl", "whimper", "yip", "growl"];

export const TYPE_WEIGHTS: Readonly<Record<VocalizationType, number>> = {
  bark: 1,
  howl: 1.4,
  whimper: 1.5,
  yip: 1.2,
  growl: 1.4,
};

/** YAMNet's dog classes. Class 69 ("dog") feeds no type but counts towards the peak. */
export const DOG_CLASSES = [
  { index: 69, label: "dog" },
  { index: 70, label: "bark" },
  { index: 71, label: "yip" },
  { index: 72, label: "howl" },
  { index: 73, label: "bow-wow" },
  { index: 74, label: "growl" },
  { index: 75, label: "whimper" },
] as const;

const FIRST_DOG_CLASS = 69;

export type ClassScores = Record<VocalizationType, number>;

export interface VocalizationResult {
  detected: boolean;
  eventType: VocalizationType;
  /** The highest raw score of the seven dog classes, 3 decimals. */
  confidence: number;
  className: VocalizationType | "silence";
  /** The five unweighted type scores, 3 decimals, keys in VOCALIZATION_TYPES order. */
  classScores: ClassScores;
  /** YAMNet's 1024-value embedding averaged over the chunk's patches; null or absent when none was computed. */
  embedding?: Float32Array | null;
  /** A door or destruction sound in the same chunk (./door-sounds); no part of the vocalization's decision. */
  sound?: SoundDetection | null;
}

/** Raw scores of classes 69..75, indexed by class. */
export type RawDogScores = Readonly<Record<number, number>>;

/** round(x × 1000) / 1000 with halves rounded up. */
export function round3(x: number): number {
  return Math.round(x * 1000) / 1000;
}

/**
 * Linear-interpolation resampling to 16 kHz, without a low-pass filter.
 * Input less than 1 Hz away from 16 kHz is returned as it is (not copied);
 * otherwise the result is a new array and the input is left unchanged.
 */
export function resampleTo16k(samples: Float32Array, sampleRate: number): Float32Array {
  if (!Number.isFinite(sampleRate) || sampleRate <= 0) {
    throw new Error(`Invalid sample rate: ${sampleRate}`);
  }
  if (Math.abs(sampleRate - YAMNET_SAMPLE_RATE) < 1) return samples;
  const q = sampleRate / YAMNET_SAMPLE_RATE;
  const length = samples.length;
  const n = Math.round(length / q);
  const out = new Float32Array(n);
  for (let t = 0; t < n; t++) {
    const x = t * q;
    const a = Math.floor(x);
    const b = Math.min(a + 1, length - 1);
    const f = x - a;
    out[t] = samples[a] * (1 - f) + samples[b] * f;
  }
  return out;
}

/**
 * The model's input for a chunk: resampled, and zero-padded up to one second.
 * Null when the chunk is too short to score (the silence result applies).
 * Longer input is kept whole.
 */
export function prepareWaveform(samples: Float32Array, sampleRate: number): Float32Array | null {
  const waveform = resampleTo16k(samples, sampleRate);
  if (waveform.length < MIN_SCORED_SAMPLES) return null;
  if (waveform.length >= YAMNET_SAMPLE_RATE) return waveform;
  const padded = new Float32Array(YAMNET_SAMPLE_RATE);
  padded.set(waveform);
  return padded;
}

function zeroScores(): ClassScores {
  return { bark: 0, howl: 0, whimper: 0, yip: 0, growl: 0 };
}

export function silenceResult(): VocalizationResult {
  return { detected: false, eventType: "bark", confidence: 0, className: "silence", classScores: zeroScores() };
}

/**
 * Picks the scores output out of whatever the runtime returned for a run:
 * a single tensor, a list (its first element), or a map by output name (the
 * entry named like "scores" or "output_0", else the first entry).
 */
export function selectScoresOutput<T>(output: unknown, isTensor: (value: unknown) => value is T): T {
  if (isTensor(output)) return output;
  if (Array.isArray(output)) {
    if (output.length > 0 && isTensor(output[0])) return output[0];
    throw new Error("Unexpected YAMNet output format");
  }
  if (output !== null && typeof output === "object") {
    const entries = Object.entries(output as Record<string, unknown>);
    const named = entries.find(([name]) => name.includes("scores") || name.includes("output_0"));
    const chosen = named ?? entries[0];
    if (chosen && isTensor(chosen[1])) return chosen[1];
  }
  throw new Error("Unexpected YAMNet output format");
}

/**
 * Per dog class, the largest score over all frames (starting from 0).
 * The class count is the last dimension of a shape with two or more
 * dimensions, else 521; value (frame, class) lies at frame × C + class.
 */
export function dogClassMaxima(values: ArrayLike<number>, shape: readonly number[]): RawDogScores {
  const classCount = shape.length >= 2 ? shape[shape.length - 1] : DEFAULT_CLASS_COUNT;
  const frames = Math.floor(values.length / classCount);
  const raw: Record<number, number> = {};
  for (const { index } of DOG_CLASSES) {
    let best = 0;
    for (let frame = 0; frame < frames; frame++) {
      const v = values[frame * classCount + index];
      if (v > best) best = v;
    }
    raw[index] = best;
  }
  return raw;
}

const raw = (scores: RawDogScores, index: number) => scores[index] ?? 0;

/** The five unweighted type scores; bark takes the stronger of "bark" and "bow-wow". */
export function foldTypes(scores: RawDogScores): ClassScores {
  return {
    bark: Math.max(raw(scores, 70), raw(scores, 73)),
    howl: raw(scores, 72),
    whimper: raw(scores, 75),
    yip: raw(scores, 71),
    growl: raw(scores, 74),
  };
}

/**
 * Walks the types in order; a type takes over only with a strictly greater
 * weighted score. Other weights are for measuring the choice (bench/).
 */
export function pickWinner(types: ClassScores, weights: Readonly<Record<VocalizationType, number>> = TYPE_WEIGHTS): VocalizationType {
  let winner: VocalizationType = "bark";
  let best = 0;
  for (const type of VOCALIZATION_TYPES) {
    const weighted = types[type] * weights[type];
    if (weighted > best) {
      winner = type;
      best = weighted;
    }
  }
  return winner;
}

/** The peak over all seven raw dog scores, "dog" included. */
export function peakScore(scores: RawDogScores): number {
  let peak = 0;
  for (let index = FIRST_DOG_CLASS; index < FIRST_DOG_CLASS + DOG_CLASSES.length; index++) {
    peak = Math.max(peak, raw(scores, index));
  }
  return peak;
}

export function resultFromRawScores(scores: RawDogScores, threshold: number = DEFAULT_THRESHOLD): VocalizationResult {
  const types = foldTypes(scores);
  const winner = pickWinner(types);
  const peak = peakScore(scores);
  const classScores = zeroScores();
  for (const type of VOCALIZATION_TYPES) classScores[type] = round3(types[type]);
  return {
    detected: peak >= threshold,
    eventType: winner,
    confidence: round3(peak),
    className: winner,
    classScores,
  };
}

/** `classScores` as stored in `scores_json`: compact, keys in the fixed type order. */
export function scoresJson(scores: ClassScores): string {
  const ordered: Record<string, number> = {};
  for (const type of VOCALIZATION_TYPES) ordered[type] = scores[type];
  return JSON.stringify(ordered);
}
