// Distress episodes: when the dog's vocalizations come close enough together
// to mean more than a single bark. An episode starts once `vocalizations`
// detections fall within `windowSeconds` (the span from the first to the
// last of them, edge included); it starts at the first of those detections
// and takes in every detection until `windowSeconds` pass without one, when
// it ends, at its last detection. A session that finishes inside an episode
// ends it there. The same rule serves the live session (fed one detection at
// a time, and told the time so that a quiet spell can end an episode) and a
// finished session's report (all its detections at once).
import type { SoundKind, VocalizationType } from "@/data/types";

export interface EpisodeRule {
  /** Detections that make an episode, 1–10. */
  vocalizations: number;
  /** The span they must fall within, and the quiet that ends an episode, 10–600 s. */
  windowSeconds: number;
}

export const DEFAULT_EPISODE_RULE: EpisodeRule = { vocalizations: 3, windowSeconds: 60 };

export const EPISODE_RULE_LIMITS = {
  vocalizations: { min: 1, max: 10 },
  windowSeconds: { min: 10, max: 600 },
} as const;

/** What is wrong with a rule, naming the field; null for a rule within its limits. */
export function episodeRuleProblem(rule: EpisodeRule): string | null {
  for (const field of ["vocalizations", "windowSeconds"] as const) {
    const { min, max } = EPISODE_RULE_LIMITS[field];
    const value = rule[field];
    if (!Number.isInteger(value) || value < min || value > max) return `${field} must be a whole number from ${min} to ${max}`;
  }
  return null;
}

/**
 * What an episode takes in: the dog's vocalizations, and, when the owner's
 * rule counts them, its restlessness and the sounds at the door.
 */
export type ActivityType = SoundKind | "restless";
export type EpisodeSignal = VocalizationType | ActivityType;

const ACTIVITY_TYPES: ReadonlySet<string> = new Set<ActivityType>(["scratch", "knock", "door", "destruction", "restless"]);

/** How many of an episode's detections are the dog's vocalizations. */
export const vocalizationsIn = (episode: Episode): number => episode.detections.filter((d) => !ACTIVITY_TYPES.has(d.type)).length;

export interface Detection {
  offsetMs: number;
  type: EpisodeSignal;
  confidence: number;
}

export interface Episode {
  /** The first detection of the window that started it. */
  startMs: number;
  /** Its last detection (or the session's end, for one the session ended). */
  endMs: number;
  detections: Detection[];
  /** Whether the session finished while it was still going. */
  cutBySessionEnd: boolean;
}

/** How many of each type an episode heard, in the order they were first heard. */
export function typesOf(episode: Episode): Array<[EpisodeSignal, number]> {
  const counts = new Map<EpisodeSignal, number>();
  for (const d of episode.detections) counts.set(d.type, (counts.get(d.type) ?? 0) + 1);
  return [...counts];
}

export type EpisodeChange = { kind: "started"; episode: Episode } | { kind: "ended"; episode: Episode };

/**
 * The live side: detections in the order they were heard, and the session's
 * clock, give the moments an episode starts and ends.
 */
export class EpisodeTracker {
  private readonly windowMs: number;
  /** Detections not yet in an episode, within one window of the newest. */
  private recent: Detection[] = [];
  private open: Episode | null = null;
  private readonly done: Episode[] = [];

  constructor(private readonly rule: EpisodeRule = DEFAULT_EPISODE_RULE) {
    const problem = episodeRuleProblem(rule);
    if (problem) throw new Error(problem);
    this.windowMs = rule.windowSeconds * 1000;
  }

  /** A detection; answers what it changed (an ended episode first, when its quiet outlasted the window). */
  add(detection: Detection): EpisodeChange[] {
    const changes = this.advance(detection.offsetMs);
    if (this.open) {
      this.open.detections.push(detection);
      this.open.endMs = detection.offsetMs;
      return changes;
    }
    this.recent = this.recent.filter((d) => detection.offsetMs - d.offsetMs <= this.windowMs);
    this.recent.push(detection);
    if (this.recent.length >= this.rule.vocalizations) {
      this.open = { startMs: this.recent[0].offsetMs, endMs: detection.offsetMs, detections: this.recent, cutBySessionEnd: false };
      this.recent = [];
      changes.push({ kind: "started", episode: this.open });
    }
    return changes;
  }

  /** The session's clock reached `nowMs`: an episode whose last detection is a whole window behind has ended. */
  advance(nowMs: number): EpisodeChange[] {
    if (!this.open || nowMs - this.open.endMs <= this.windowMs) return [];
    return [this.close(false)];
  }

  /** The session finished at `endMs`: an episode still going ends there. */
  finish(endMs: number): EpisodeChange[] {
    const changes = this.advance(endMs);
    if (!this.open) return changes;
    this.open.endMs = Math.max(this.open.endMs, endMs);
    return [...changes, this.close(true)];
  }

  /** Every episode so far, the one going on last. */
  episodes(): Episode[] {
    return this.open ? [...this.done, this.open] : [...this.done];
  }

  private close(cutBySessionEnd: boolean): EpisodeChange {
    const episode = this.open as Episode;
    episode.cutBySessionEnd = cutBySessionEnd;
    this.done.push(episode);
    this.open = null;
    return { kind: "ended", episode };
  }
}

/** A finished session's episodes, from its detections (any order) and its length. */
export function episodesOf(detections: readonly Detection[], sessionEndMs: number, rule: EpisodeRule = DEFAULT_EPISODE_RULE): Episode[] {
  const tracker = new EpisodeTracker(rule);
  for (const d of [...detections].sort((a, b) => a.offsetMs - b.offsetMs)) tracker.add(d);
  tracker.finish(sessionEndMs);
  return tracker.episodes();
}
