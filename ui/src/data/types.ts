// Rows as the SQL service returns them: INTEGER and REAL columns as numbers,
// TEXT as strings, NULL as null. Timestamps are SQLite's UTC text
// ("YYYY-MM-DD HH:MM:SS", no zone marker).

export type VocalizationType = "bark" | "yip" | "howl" | "growl" | "whimper";

export interface Session {
  id: number;
  started_at: string;
  ended_at: string | null;
  notes: string | null;
  duration_seconds: number | null;
  /** 1 when hidden from the progress views, else 0; read it as a boolean. */
  hidden: number;
  title: string | null;
  /** A filmed session: the session offset, ms, at which its recording begins; null when unknown. */
  recording_start_ms?: number | null;
  /** A live session: whole seconds in which it was not listening (its microphone ended or failed). */
  unheard_seconds?: number;
  /** Why it last stopped listening, for the owner; null when it never did. */
  unheard_reason?: string | null;
  /**
   * 0 when the session was not listening for more than half its length: it
   * has no grade and counts in no figure. Set when the session ends; read it
   * through `isMonitored`.
   */
  monitored?: number;
  /** The planned practice absence, 30 s–8 h; null for a session without a plan. */
  planned_seconds?: number | null;
  /** The owner's word on the outcome, which overrides the detector's; null when they gave none. */
  owner_verdict?: OwnerVerdictText | null;
  /** With `owner_verdict` "stress": when they saw the first stress signs, seconds into the session. */
  owner_stress_seconds?: number | null;
  context_who_left?: string | null;
  context_exercise?: Exercise | null;
  /** 1: a meal before, 0: none, null: not said. */
  context_meal?: number | null;
  context_medication?: string | null;
  context_note?: string | null;
}

export type OwnerVerdictText = "fine" | "stress";

export type Exercise = "none" | "walk" | "play" | "training";

export interface VocalizationEvent {
  id: number;
  session_id: number;
  timestamp: string;
  session_offset_ms: number;
  event_type: VocalizationType;
  confidence: number;
  clip_path: string | null;
  scores_json: string | null;
  /** A live detection: the session offset, ms, at which its detected sound began; null when unknown. */
  sound_offset_ms?: number | null;
  /** The type the owner gave it; null when they gave none. Read it through `effectiveType`. */
  corrected_type?: VocalizationType | null;
  /** 1 when the owner marked it "Not a vocalization": kept, flagged, counted in no figure. */
  dismissed?: number;
  /** 1 when the household's dismissed examples made it "probably not a vocalization": shown dimmed, not counted. */
  probably_not?: number;
  /** Its YAMNet embedding, 16-bit floats in Base64 (embedding-codec.ts); null when none was computed. */
  embedding_f16?: string | null;
}

export interface SessionStats {
  id: number;
  session_id: number;
  total_vocalizations: number;
  vocalizations_per_minute: number;
  time_to_first_seconds: number | null;
  longest_quiet_streak_seconds: number;
  quiet_ratio: number;
  bark_count: number;
  howl_count: number;
  whimper_count: number;
}

/**
 * A session with its statistics laid over it. Both tables have an `id`, and
 * the statistics row's wins: `id` names the stats row, `session_id` the session.
 */
export type SessionWithStats = Omit<Session, "id"> & SessionStats;

/** What became of an episode's alert: sent, held back by the cool-down or quiet mode, or no channel on. */
export type AlertStatus = "sent" | "cooldown" | "quiet" | "off";

export interface DistressEpisode {
  id: number;
  session_id: number;
  /** Session offset, ms, of the first detection of the window that started it. */
  start_ms: number;
  /** Its last detection, or the session's end for one the end cut; null while it goes on. */
  end_ms: number | null;
  vocalization_count: number;
  /** Comma-separated, in the order first heard ("bark,howl"). */
  types: string;
  /** null when no alert was decided (an imported recording) or its sending failed. */
  alert_status: AlertStatus | null;
  /** ISO 8601 of when the alert went out; null when none did. */
  alert_at: string | null;
  /** 1 when the session finished inside it. */
  cut_by_session_end: number;
}

export interface PetProfile {
  id: number;
  name: string;
  breed: string | null;
  birthdate: string | null;
  photo_path: string | null;
  created_at: string;
  updated_at: string;
  /** Consent only when exactly 1. */
  telemetry_enabled: number;
}

export interface PetProfileInput {
  name: string;
  breed?: string | null;
  birthdate?: string | null;
  photo_path?: string | null;
  telemetry_enabled?: boolean;
}

export interface SessionAndStats {
  /** Absent when there is no such session. */
  session?: Session;
  stats: SessionStats | null;
}

/** A session's motion values as stored: Base64, one byte a second (see motion/motion-series). */
export interface SessionMotionRow {
  session_id: number;
  per_second: string;
  door_zone_per_second: string | null;
}

export interface RestlessPeriodRow {
  id: number;
  session_id: number;
  /** Session offsets, ms. */
  start_ms: number;
  end_ms: number;
}

export type SoundKind = "scratch" | "knock" | "door" | "destruction";

/** A door or destruction sound: not a vocalization, and in no vocalization figure. */
export interface SoundEventRow {
  id: number;
  session_id: number;
  offset_ms: number;
  kind: SoundKind;
  confidence: number;
}
