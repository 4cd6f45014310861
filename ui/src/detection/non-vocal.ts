// YAMNet classes of a dog's (or a cat's) sounds that are not vocalizations:
// the sources of the growls the detector hears in panting, snoring and
// purring. A growl one of them outscores is not a detection: on the shared
// recordings that took false detections from 2.37 to 0.91 a minute of
// non-dog audio and lost no dog detection (bench/detection_eval). Pure.

import { round3, type VocalizationResult } from "./vocalization";

export const NON_VOCAL_CLASSES = [
  { index: 36, label: "Breathing" },
  { index: 38, label: "Snoring" },
  { index: 40, label: "Pant" },
  { index: 77, label: "Purr" },
] as const;

/** The strongest of the non-vocal classes' scores over the chunk's patches. */
export function nonVocalPeak(values: ArrayLike<number>, shape: readonly number[]): number {
  const classCount = shape.length >= 2 ? shape[shape.length - 1] : 521;
  const frames = Math.floor(values.length / classCount);
  let peak = 0;
  for (const { index } of NON_VOCAL_CLASSES) for (let f = 0; f < frames; f++) peak = Math.max(peak, values[f * classCount + index]);
  return peak;
}

/** A detected growl that a non-vocal class outscores, both at the 3 decimals the result keeps. */
export function growlVetoed(result: Pick<VocalizationResult, "detected" | "eventType" | "classScores">, nonVocal: number): boolean {
  return result.detected && result.eventType === "growl" && round3(nonVocal) > result.classScores.growl;
}

/** The result with a vetoed growl no longer detected; its scores stay for the record. */
export function withNonVocalVeto<R extends Pick<VocalizationResult, "detected" | "eventType" | "classScores">>(result: R, nonVocal: number): R {
  return growlVetoed(result, nonVocal) ? { ...result, detected: false } : result;
}
