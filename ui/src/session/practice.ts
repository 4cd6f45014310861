// The planned practice absence, for the page's life. It follows the
// page-wide session controller, as the alerting does, so a session started
// from the phone or MQTT carries the plan too: the idle screen's plan and
// context are stored with each session as it starts; while it runs, the
// countdown is kept here and sent to the phone; when the plan is over, the
// screen, the phone (a banner and a sound) and the alert channels say "Time
// to go back" once. The session runs on until the owner finishes it.
//
// Nothing here may hold up the session: the writes and the alert are fired
// and forgotten, a failure is only logged. Framework-free; the composition
// root attaches it.

import { EMPTY_CONTEXT, type SessionContext } from "@/data";
import { FailureLog } from "@/lib/failure-log";
import { Store } from "@/lib/store";
import type { BridgeCall } from "@/platform/commands";
import type { Suggestion } from "@/training/suggestion";
import type { SessionController } from "./session-controller";

/** How often the countdown is worked out again and sent to the phone. */
export const COUNTDOWN_PERIOD_MS = 1000;

/** The phone page's figures: the countdown while it runs, then that it is time; null without a plan. */
export interface PracticeFigures {
  sessionId: number;
  dog: string;
  remainingSeconds: number;
  due: boolean;
}

export interface PracticeRunning {
  sessionId: number;
  plannedSeconds: number;
  remainingSeconds: number;
  due: boolean;
}

export interface PracticeState {
  /** The next session's plan; null for none. */
  plannedSeconds: number | null;
  /** The suggestion for the next session; null until read (or when it could not be). */
  suggestion: Suggestion | null;
  /** Once the owner changed the plan, a suggestion read later leaves it alone. */
  edited: boolean;
  /** The next session's context, the last session's until the owner changes it. */
  context: SessionContext;
  /** The running session's plan; null while none runs or it has none. */
  running: PracticeRunning | null;
  /** Why the plan the owner typed was refused; null while it is good. A start waits until it is. */
  planProblem: string | null;
}

export interface PracticeDeps {
  call: BridgeCall<"send_alert">;
  rows: {
    setSessionPlan(sessionId: number, plannedSeconds: number | null): Promise<void>;
    setSessionContext(sessionId: number, context: SessionContext): Promise<void>;
  };
  phone: { publishPractice(figures: PracticeFigures | null): void };
  /** The next suggestion from the stored sessions. */
  suggestion(): Promise<Suggestion>;
  /** The newest session's context. */
  lastContext(): Promise<SessionContext>;
  /** The distress episodes the session has had so far. */
  episodesSoFar(sessionId: number): Promise<number>;
  dogName(): Promise<string>;
  /** Wall-clock ms. */
  now(): number;
}

export type PracticeController = Pick<SessionController, "getState" | "subscribe">;

interface Watch {
  sessionId: number;
  startTime: number;
  plannedSeconds: number;
  dog: Promise<string>;
  timer: ReturnType<typeof setInterval>;
  cued: boolean;
}

export class PracticeSession {
  private readonly store = new Store<PracticeState>({
    plannedSeconds: null,
    suggestion: null,
    edited: false,
    context: { ...EMPTY_CONTEXT },
    running: null,
    planProblem: null,
  });
  readonly subscribe = this.store.subscribe;
  readonly getState = this.store.get;
  private followed: number | null = null;
  private watch: Watch | null = null;
  private unsubscribe: (() => void) | null = null;
  private contextEdited = false;
  private readonly failures = new FailureLog();

  constructor(
    private readonly controller: PracticeController,
    private readonly deps: PracticeDeps,
  ) {}

  attach = (): void => {
    if (this.unsubscribe) return;
    this.unsubscribe = this.controller.subscribe(this.follow);
    void this.refresh();
    this.follow();
  };

  detach = (): void => {
    this.unsubscribe?.();
    this.unsubscribe = null;
    this.stop();
  };

  /** The owner's plan for the next session; null for none. The caller has checked it (parsePlanLength). */
  setPlan = (plannedSeconds: number | null): void => {
    this.set({ plannedSeconds, edited: true, planProblem: null });
  };

  /** What the owner typed was refused (the text says why); the plan stays as it was. */
  refusePlan = (problem: string): void => {
    this.set({ edited: true, planProblem: problem });
  };

  setContext = (context: SessionContext): void => {
    this.contextEdited = true;
    this.set({ context });
  };

  /** Reads the suggestion and the last context again; the plan follows the suggestion until the owner edits it. */
  refresh = async (): Promise<void> => {
    const [suggestion, context] = await Promise.all([
      this.deps.suggestion().catch((error: unknown) => {
        this.log("work out the next practice absence", error);
        return null;
      }),
      this.deps.lastContext().catch((error: unknown) => {
        this.log("read the last session's context", error);
        return null;
      }),
    ]);
    const state = this.store.get();
    this.set({
      suggestion,
      plannedSeconds: state.edited || !suggestion ? state.plannedSeconds : suggestion.seconds,
      context: this.contextEdited || !context ? state.context : context,
    });
  };

  private follow = (): void => {
    const state = this.controller.getState();
    const runningId = state.phase === "running" ? state.sessionId : null;
    if (runningId === this.followed) return;
    if (this.followed !== null) {
      this.stop();
      // The next session starts from a new suggestion.
      this.set({ edited: false, planProblem: null });
      void this.refresh();
    }
    this.followed = runningId;
    if (runningId !== null) this.begin(runningId, state.startTime);
  };

  private begin(sessionId: number, startTime: number): void {
    const { plannedSeconds, context } = this.store.get();
    this.deps.rows.setSessionPlan(sessionId, plannedSeconds).catch((error: unknown) => this.log(`store the plan of session ${sessionId}`, error));
    this.deps.rows
      .setSessionContext(sessionId, context)
      .catch((error: unknown) => this.log(`store the context of session ${sessionId}`, error));
    this.contextEdited = false;
    if (plannedSeconds === null) return;
    const dog = this.deps.dogName().catch(() => "");
    const watch: Watch = { sessionId, startTime, plannedSeconds, dog, cued: false, timer: setInterval(() => this.tick(watch), COUNTDOWN_PERIOD_MS) };
    this.watch = watch;
    this.tick(watch);
  }

  private tick(watch: Watch): void {
    if (this.watch !== watch) return;
    const remainingMs = watch.plannedSeconds * 1000 - (this.deps.now() - watch.startTime);
    const due = remainingMs <= 0;
    const remainingSeconds = due ? 0 : Math.ceil(remainingMs / 1000);
    this.set({ running: { sessionId: watch.sessionId, plannedSeconds: watch.plannedSeconds, remainingSeconds, due } });
    void watch.dog.then((dog) => {
      if (this.watch === watch) this.phone({ sessionId: watch.sessionId, dog, remainingSeconds, due });
    });
    if (due && !watch.cued) {
      watch.cued = true;
      this.cue(watch);
    }
  }

  /** The one message through the alert channels: the plan, and how the dog has done so far. */
  private cue(watch: Watch): void {
    const episodes = this.deps.episodesSoFar(watch.sessionId).catch((error: unknown) => {
      this.log(`count the episodes of session ${watch.sessionId}`, error);
      return 0;
    });
    void Promise.all([watch.dog, episodes]).then(([dog, count]) =>
      this.deps
        .call("send_alert", {
          alert: {
            event: "come_back",
            dog,
            sessionId: watch.sessionId,
            sessionStartedAt: new Date(watch.startTime).toISOString(),
            offsetMs: watch.plannedSeconds * 1000,
            vocalizations: [],
            snapshotJpegBase64: null,
            plannedSeconds: watch.plannedSeconds,
            episodes: count,
          },
        })
        .catch((error: unknown) => this.log(`send the come-back alert of session ${watch.sessionId}`, error)),
    );
  }

  private stop(): void {
    const watch = this.watch;
    this.watch = null;
    if (watch) {
      clearInterval(watch.timer);
      this.phone(null);
    }
    if (this.store.get().running) this.set({ running: null });
  }

  private phone(figures: PracticeFigures | null): void {
    try {
      this.deps.phone.publishPractice(figures);
    } catch {
      // The phone hears of it with the next tick.
    }
  }

  private set(patch: Partial<PracticeState>): void {
    this.store.set({ ...this.store.get(), ...patch });
  }

  private log(what: string, error: unknown): void {
    this.failures.log(what, error);
  }
}
