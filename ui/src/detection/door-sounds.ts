// Door and destruction sounds from the class scores YAMNet already gives for
// each chunk: scratching, knocking, a door, and breaking or tearing. They are
// not vocalizations and count in no vocalization figure; a chunk may hold a
// bark and a knock at once, and the one never hides the other.
//
// The classes and their levels were chosen on the shared fixtures with the
// real model (classifier.model.test.ts): the knocking recording scores Knock
// 0.98 and Door 0.87; among all the others, only the fireplace's crackle
// reaches a destruction class (Breaking 0.45, Tearing 0.35), so destruction
// asks for more than the rest.

import type { SoundKind } from "@/data/types";

/** YAMNet (AudioSet) class index → the kind it counts for. */
export const SOUND_CLASSES: readonly { index: number; label: string; kind: SoundKind }[] = [
  { index: 468, label: "Scratch", kind: "scratch" },
  { index: 353, label: "Knock", kind: "knock" },
  { index: 354, label: "Tap", kind: "knock" },
  { index: 348, label: "Door", kind: "door" },
  { index: 352, label: "Slam", kind: "door" },
  { index: 474, label: "Tearing", kind: "destruction" },
  { index: 464, label: "Breaking", kind: "destruction" },
  { index: 437, label: "Shatter", kind: "destruction" },
  { index: 463, label: "Smash, crash", kind: "destruction" },
  { index: 454, label: "Thump, thud", kind: "destruction" },
];

/** A kind counts when its best class scores above this in some frame of the chunk. */
export const SOUND_LEVELS: Readonly<Record<SoundKind, number>> = {
  scratch: 0.3,
  knock: 0.3,
  door: 0.3,
  destruction: 0.5,
};

/** Benchmarks set false to time the classifier without the sounds' part. */
export const SOUND_EVENTS = { enabled: true };

/** Kinds in the order a tie is decided. */
const KINDS: readonly SoundKind[] = ["knock", "door", "scratch", "destruction"];

export interface SoundDetection {
  kind: SoundKind;
  /** The kind's best class score, 3 decimals. */
  confidence: number;
}

/** The highest score of each sound class over the chunk's frames, by class index. */
export function soundClassMaxima(values: ArrayLike<number>, classCount: number): Record<number, number> {
  const frames = Math.floor(values.length / classCount);
  const out: Record<number, number> = {};
  for (const { index } of SOUND_CLASSES) {
    let best = 0;
    for (let frame = 0; frame < frames; frame++) best = Math.max(best, values[frame * classCount + index]);
    out[index] = best;
  }
  return out;
}

/** The chunk's door or destruction sound: the kind furthest above its level, or null when none reaches it. */
export function soundFromMaxima(maxima: Readonly<Record<number, number>>): SoundDetection | null {
  const best = new Map<SoundKind, number>();
  for (const { index, kind } of SOUND_CLASSES) best.set(kind, Math.max(best.get(kind) ?? 0, maxima[index] ?? 0));
  let found: SoundDetection | null = null;
  let margin = 0;
  for (const kind of KINDS) {
    const score = best.get(kind) ?? 0;
    const over = score / SOUND_LEVELS[kind];
    if (score > SOUND_LEVELS[kind] && over > margin) {
      margin = over;
      found = { kind, confidence: Math.round(score * 1000) / 1000 };
    }
  }
  return found;
}

/**
 * One knock is heard in two overlapping chunks, a scratching goes on for
 * seconds: a sound of the kind last kept less than this long before is the
 * same sound.
 */
export const SOUND_REPEAT_MS = 3000;

/** Keeps the sounds that are not repeats of the kind kept last, in offset order. */
export class SoundRepeats {
  private readonly lastKept = new Map<string, number>();

  keep(kind: string, offsetMs: number): boolean {
    const last = this.lastKept.get(kind);
    if (last !== undefined && offsetMs - last < SOUND_REPEAT_MS) return false;
    this.lastKept.set(kind, offsetMs);
    return true;
  }
}
