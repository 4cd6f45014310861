// Which distress episodes reach the owner. At most one alert per episode,
// sent as it starts; after one is sent, episodes that start within the
// cool-down are kept but not sent, so a dog barking on and off for an hour
// sends one message, not twenty. Quiet mode keeps every episode and sends
// nothing. The optional first-detection alert is an early word on top of
// the episode alerts, not one of them: it neither waits for nor starts the
// cool-down (or the episode that follows a minute later would be held back),
// and when the first detection itself starts an episode only the episode's
// alert goes.

export interface AlertRule {
  /** After an episode's alert, how long further episodes are kept but not sent, 0–120 min. */
  cooldownMinutes: number;
  quietMode: boolean;
  alertOnFirstDetection: boolean;
}

export const DEFAULT_ALERT_RULE: AlertRule = { cooldownMinutes: 10, quietMode: false, alertOnFirstDetection: false };

export const COOLDOWN_LIMITS = { min: 0, max: 120 } as const;

/** What is wrong with a rule, naming the field; null for a rule within its limits. */
export function alertRuleProblem(rule: AlertRule): string | null {
  const { min, max } = COOLDOWN_LIMITS;
  if (!Number.isInteger(rule.cooldownMinutes) || rule.cooldownMinutes < min || rule.cooldownMinutes > max)
    return `cooldownMinutes must be a whole number from ${min} to ${max}`;
  return null;
}

export type HeldBack = "quiet mode" | "cooling down";

export interface AlertDecision {
  kind: "episode" | "first detection";
  /** Whether it goes out; when not, `heldBack` says why. */
  sent: boolean;
  heldBack?: HeldBack;
}

/** One per session: told of each detection, in the order heard, with the clock's time (ms). */
export class AlertGate {
  private readonly cooldownMs: number;
  private lastEpisodeAlertAt: number | null = null;
  private heardAny = false;

  constructor(private readonly rule: AlertRule = DEFAULT_ALERT_RULE) {
    const problem = alertRuleProblem(rule);
    if (problem) throw new Error(problem);
    this.cooldownMs = rule.cooldownMinutes * 60_000;
  }

  /** What to send for a detection heard at `nowMs`, which `startsEpisode` or not. */
  detection(nowMs: number, startsEpisode: boolean): AlertDecision[] {
    const first = !this.heardAny;
    this.heardAny = true;
    const decisions: AlertDecision[] = [];
    if (first && this.rule.alertOnFirstDetection && !startsEpisode) decisions.push(this.decide("first detection", null));
    if (startsEpisode) decisions.push(this.episode(nowMs));
    return decisions;
  }

  /**
   * An episode started at `nowMs` by something other than a detection (the
   * dog's restlessness or a sound at the door): it is no first detection.
   */
  episode(nowMs: number): AlertDecision {
    const cooling = this.lastEpisodeAlertAt !== null && nowMs - this.lastEpisodeAlertAt < this.cooldownMs;
    const decision = this.decide("episode", cooling ? "cooling down" : null);
    if (decision.sent) this.lastEpisodeAlertAt = nowMs;
    return decision;
  }

  private decide(kind: AlertDecision["kind"], held: HeldBack | null): AlertDecision {
    const heldBack = this.rule.quietMode ? "quiet mode" : held;
    return heldBack ? { kind, sent: false, heldBack } : { kind, sent: true };
  }
}
