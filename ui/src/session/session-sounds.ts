// The door and destruction sounds the listener hears while a session runs:
// stored as sounds of their own and put on the phone's log. They never pass
// through the session's vocalizations, so they change no count and no calm
// score (and no episode, unless the owner's alert rule counts them); and they
// are handled only after the chunk's own detection was (a task later), so
// they never delay it.
// Framework-free; the composition root attaches it for the page's life.

import { insertSoundEvent, type SoundKind } from "@/data";
import type { VocalizationResult } from "@/detection/vocalization";
import { SoundRepeats } from "@/detection/door-sounds";
import { formatOffset } from "@/lib/format";
import { confidencePercent } from "./monitor-stats";
import type { SessionController } from "./session-controller";

export interface SoundSource {
  getState(): { lastHeard: VocalizationResult | null };
  subscribe(listener: () => void): () => void;
}

export interface SessionSoundsDeps {
  insert: typeof insertSoundEvent;
  publishEvent: (event: object) => void;
  now: () => number;
  /** Told of each sound kept, for the episode rule (which counts it only when the owner asked). */
  counted?: (sessionId: number, kind: SoundKind, offsetMs: number) => void;
}

/** The phone log's label of each kind. */
export const SOUND_LABELS: Readonly<Record<SoundKind, string>> = {
  scratch: "Scratching",
  knock: "Knocking",
  door: "Door",
  destruction: "Crash",
};

export class SessionSounds {
  private unsubscribe: (() => void) | null = null;
  private last: VocalizationResult | null = null;
  private pending = new Set<Promise<void>>();
  private repeats = new SoundRepeats();
  private repeatsOf: number | null = null;

  constructor(
    private readonly listener: SoundSource,
    private readonly controller: Pick<SessionController, "getState">,
    private readonly deps: SessionSoundsDeps,
  ) {}

  attach = (): void => {
    if (this.unsubscribe) return;
    this.last = this.listener.getState().lastHeard;
    this.unsubscribe = this.listener.subscribe(this.follow);
  };

  detach = (): void => {
    this.unsubscribe?.();
    this.unsubscribe = null;
  };

  /** Resolves once every sound heard so far is stored. */
  settled = async (): Promise<void> => {
    while (this.pending.size > 0) await Promise.all([...this.pending]);
  };

  private follow = (): void => {
    const result = this.listener.getState().lastHeard;
    if (result === this.last) return;
    this.last = result;
    const sound = result?.sound;
    if (!sound) return;
    const { phase, sessionId, startTime } = this.controller.getState();
    if (phase !== "running" || sessionId === null) return;
    const offsetMs = this.deps.now() - startTime;
    if (this.repeatsOf !== sessionId) {
      this.repeats = new SoundRepeats();
      this.repeatsOf = sessionId;
    }
    if (!this.repeats.keep(sound.kind, offsetMs)) return;
    const job = new Promise<void>((resolve) => setTimeout(resolve, 0))
      .then(() => {
        try {
          this.deps.counted?.(sessionId, sound.kind, offsetMs);
        } catch (error) {
          console.error(`Failed to count a ${sound.kind} sound of session ${sessionId} toward an episode:`, error);
        }
        try {
          this.deps.publishEvent({ type: sound.kind, label: SOUND_LABELS[sound.kind], time: formatOffset(offsetMs), confidence: confidencePercent(sound.confidence) });
        } catch {
          // The phone misses this entry; the session does not.
        }
        return this.deps.insert(sessionId, { offsetMs, kind: sound.kind, confidence: sound.confidence });
      })
      .catch((error: unknown) => console.error(`Failed to store a ${sound.kind} sound of session ${sessionId}:`, error));
    this.pending.add(job);
    void job.finally(() => this.pending.delete(job));
  }
}
