// The alert commands' wire shapes: the settings the native core keeps (its
// secrets read back masked), a channel's delivery, the alert the page asks the
// core to send, and the live session's events the core passes on (MQTT, the
// phone). Member names are the wire's.

/** What a stored secret reads back as; saving it unchanged keeps the secret. */
export const MASKED_SECRET = "********";

export type AlertChannel = "ntfy" | "gotify" | "webhook" | "mqtt";
export const ALERT_CHANNELS: readonly AlertChannel[] = ["ntfy", "gotify", "webhook", "mqtt"];

export interface AlertRule {
  /** N: detections that start an episode, 1–10. */
  vocalizations: number;
  /** W: the window they fall in, and the quiet that ends an episode, 10–600 s. */
  windowSeconds: number;
  /** 0–120 min after an alert went out. */
  cooldownMinutes: number;
  quietMode: boolean;
  alertOnFirstDetection: boolean;
  /** Restless periods and door/destruction sounds seen live count toward an episode. */
  countActivity: boolean;
}

export interface AlertSettings {
  rule: AlertRule;
  ntfy: { enabled: boolean; server: string; topic: string; token: string };
  gotify: { enabled: boolean; server: string; token: string };
  webhook: { enabled: boolean; url: string };
  mqtt: {
    enabled: boolean;
    host: string;
    port: number;
    tls: boolean;
    username: string;
    password: string;
    baseTopic: string;
    discovery: boolean;
    discoveryPrefix: string;
    allowSessionControl: boolean;
  };
  /** Episodes told on this computer too, while the window is not in front. */
  desktop: { enabled: boolean };
}

/** One channel's answer to one alert (or test). */
export interface DeliveryResult {
  ok: boolean;
  /** The server's HTTP status, when one answered. */
  status?: number;
  /** What failed, as the user reads it. */
  error?: string;
}

/** One delivery as Settings lists it, newest first. */
export interface AlertDelivery extends DeliveryResult {
  channel: AlertChannel;
  /** Wall-clock ms of the final outcome (sent, or given up after retrying). */
  at: number;
  /** "episode", "first_detection" or "test". */
  event: string;
  sessionId: number | null;
  /** Tries it took, 1 when the first one answered. */
  attempts: number;
}

export interface AlertVocalization {
  type: string;
  offsetMs: number;
  confidence: number;
}

/** What the page asks the core to send through every enabled channel; the webhook posts it as it is. */
export interface AlertPayload {
  /** "come_back": the planned practice absence is over (with `plannedSeconds` and `episodes`). */
  event: "episode" | "first_detection" | "come_back";
  /** The dog's name, for the texts. */
  dog: string;
  sessionId: number;
  /** ISO 8601 of the session's start. */
  sessionStartedAt: string;
  /** Where the episode (or the detection) starts, ms into the session. */
  offsetMs: number;
  vocalizations: AlertVocalization[];
  /** The camera's current picture, JPEG of at most 200 kB, or null without a camera. */
  snapshotJpegBase64: string | null;
  /** A come-back alert's planned absence, 30–28800 s. */
  plannedSeconds?: number;
  /** A come-back alert's distress episodes so far. */
  episodes?: number;
}

/** The live session's events, as the core publishes them (MQTT topics, the phone's banner). */
export type SessionEvent =
  | { kind: "session"; running: boolean; sessionId: number | null; dog: string }
  | { kind: "stats"; sessionId: number; elapsed: number; vocalizations: number; rate: number; quietStreak: number }
  | { kind: "vocalization"; sessionId: number; type: string; confidence: number; offsetMs: number }
  | {
      kind: "episode";
      phase: "start" | "end";
      sessionId: number;
      /** The episode's number in its session, from 1. */
      index: number;
      startMs: number;
      endMs: number | null;
      /** Its vocalizations; restlessness and door sounds the rule counted are not among them. */
      count: number;
      /** Every kind it took in, in the order first heard: with `countActivity`, `restless` and the sounds' kinds too. */
      types: string[];
    }
  | {
      kind: "last_report";
      sessionId: number;
      calmScore: number | null;
      grade: string | null;
      counts: Record<string, number>;
      durationSeconds: number;
    };
