// The model half of the classifier: a slot holding the started inference
// runtime and the loaded YAMNet graph, and one inference per chunk. The rules
// that turn scores into a result live in ./vocalization.
//
// The runtime is a parameter so the same code runs in the page (where it is
// fetched on first load) and in Node for the real-model tests.

import type * as TfCore from "@tensorflow/tfjs-core";
import type { GraphModel } from "@tensorflow/tfjs-converter";
import {
  DEFAULT_CLASS_COUNT,
  DEFAULT_THRESHOLD,
  dogClassMaxima,
  prepareWaveform,
  resultFromRawScores,
  selectScoresOutput,
  silenceResult,
  type VocalizationResult,
} from "./vocalization";
import { SCORES_NODE, splitModel, type SplitModel } from "./split-model";
import { EMBEDDING_NODE, EMBEDDING_SIZE, meanEmbedding } from "./embedding";
import { nonVocalPeak, withNonVocalVeto } from "./non-vocal";
import { SOUND_EVENTS, soundClassMaxima, soundFromMaxima } from "./door-sounds";
import { errorText } from "@/lib/error-text";
import { Store } from "@/lib/store";

export type Tf = typeof TfCore;

export interface InferenceRuntime {
  tf: Tf;
  /** Loads the YAMNet graph model; the runtime fetches the shards it lists. */
  loadModel(): Promise<GraphModel>;
}

export interface ModelSlot {
  runtime: InferenceRuntime;
  model: GraphModel;
  /** The model fed by our own front end, when it agrees with the whole graph (see ./split-model). */
  split: SplitModel | null;
}

export interface YamnetClassifier {
  initYamnet(): Promise<void>;
  isYamnetLoaded(): boolean;
  classifyAudio(samples: Float32Array, sampleRate: number, threshold?: number): Promise<VocalizationResult>;
  /** Called once when the slot fills (it is never emptied). */
  subscribe(listener: () => void): () => void;
  /** The filled slot, or null; for measurements (tensor counts, backend name). */
  slot(): ModelSlot | null;
}

/**
 * The chunk's mean embedding from a run's outputs, or null: a model without
 * the output, or one that fails to read, costs the detection nothing.
 */
async function chunkEmbedding<T extends TfCore.Tensor>(output: unknown, isTensor: (v: unknown) => v is T): Promise<Float32Array | null> {
  const tensors = Array.isArray(output) ? output : output && typeof output === "object" && !isTensor(output) ? Object.values(output) : [];
  const rows = tensors.find((t): t is T => isTensor(t) && t.shape.length === 2 && t.shape[1] === EMBEDDING_SIZE);
  if (!rows) return null;
  try {
    return meanEmbedding(await rows.data(), rows.shape);
  } catch (error) {
    console.warn(`No embedding for the chunk: ${errorText(error, "it could not be read")}`);
    return null;
  }
}

export const NOT_LOADED_MESSAGE = "YAMNet model not loaded. Call initYamnet() first.";
export const LOAD_FAILURE_PREFIX = "Could not load YAMNet model: ";

/**
 * @param startRuntime fetches and starts the runtime, resolving once it is
 *   ready; its failures reach the caller of initYamnet unchanged.
 */
export function createYamnetClassifier(startRuntime: () => Promise<InferenceRuntime>): YamnetClassifier {
  const slot = new Store<ModelSlot | null>(null);
  // Concurrent first loads share one download instead of racing two.
  let loading: Promise<void> | null = null;

  async function load(): Promise<void> {
    const runtime = await startRuntime();
    let model: GraphModel;
    try {
      model = await runtime.loadModel();
    } catch (error) {
      throw new Error(LOAD_FAILURE_PREFIX + errorText(error, "Unknown error"));
    }
    const split = splitModel(runtime.tf, model);
    if (typeof split === "string") console.warn(`Classifying with the model's own front end: ${split}`);
    slot.set({ runtime, model, split: typeof split === "string" ? null : split });
  }

  async function initYamnet(): Promise<void> {
    if (slot.get()) return;
    if (!loading) {
      // A failed load leaves the slot empty and lets the next call try again.
      loading = load().finally(() => {
        loading = null;
      });
    }
    return loading;
  }

  async function classifyAudio(
    samples: Float32Array,
    sampleRate: number,
    threshold: number = DEFAULT_THRESHOLD,
  ): Promise<VocalizationResult> {
    const current = slot.get();
    if (!current) throw new Error(NOT_LOADED_MESSAGE);
    const waveform = prepareWaveform(samples, sampleRate);
    if (!waveform) return silenceResult();

    const { tf } = current.runtime;
    const isTensor = (v: unknown): v is TfCore.Tensor => v instanceof tf.Tensor;
    let output: unknown;
    if (current.split) {
      output = current.split.outputs(waveform);
    } else {
      const input = tf.tensor1d(waveform, "float32");
      try {
        output = current.model.execute(input, [SCORES_NODE, EMBEDDING_NODE]);
      } finally {
        input.dispose();
      }
    }
    try {
      const scores = selectScoresOutput(output, isTensor);
      const values = await scores.data();
      const result = withNonVocalVeto(resultFromRawScores(dogClassMaxima(values, scores.shape), threshold), nonVocalPeak(values, scores.shape));
      const classCount = scores.shape.length >= 2 ? scores.shape[scores.shape.length - 1] : DEFAULT_CLASS_COUNT;
      return {
        ...result,
        embedding: await chunkEmbedding(output, isTensor),
        sound: SOUND_EVENTS.enabled ? soundFromMaxima(soundClassMaxima(values, classCount)) : null,
      };
    } finally {
      tf.dispose(output as TfCore.TensorContainer);
    }
  }

  return {
    initYamnet,
    isYamnetLoaded: () => slot.get() !== null,
    classifyAudio,
    subscribe: slot.subscribe,
    slot: slot.get,
  };
}
