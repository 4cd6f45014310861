// What a trainer gets: every finished session, newest last, as CSV (one row
// per session, RFC 4180, UTF-8 with a byte-order mark so spreadsheets read
// names with accents) or as JSON (each session with its statistics, events,
// episodes and context). Pure: the rows come in, the text goes out.
import { stringify } from "csv-stringify/browser/esm/sync";
import { contextOfRow, type DistressEpisode, type SessionWithStats, type VocalizationEvent } from "@/data";
import { formatClock, formatMinSec } from "@/lib/format";
import { parseUtcTimestamp, type LocalTimeOptions } from "@/lib/timestamps";
import { exerciseWords, mealWords } from "@/training/ContextFields";
import { ownerVerdictOf } from "@/training/history";
import { firstEpisodeSeconds, outcomeOf, type Outcome } from "@/training/outcome";
import { calculateGrade } from "../grading";

export interface ExportSession {
  row: SessionWithStats;
  episodes: readonly DistressEpisode[];
  events: readonly VocalizationEvent[];
}

export const CSV_COLUMNS = [
  "date",
  "start time",
  "planned",
  "actual",
  "first episode",
  "outcome",
  "barks",
  "howls",
  "whimpers",
  "calm score",
  "grade",
  "who left",
  "exercise",
  "meal",
  "medication",
  "context note",
  "notes",
] as const;

const formatters = new Map<string, Intl.DateTimeFormat>();

// Spreadsheets sort "2026-12-19" and "08:05" as they read: the same shape in
// every locale. A formatter costs far more to build than to use.
function localParts(text: string, { timeZone }: LocalTimeOptions) {
  const key = timeZone ?? "";
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat("en-CA", { timeZone, year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hourCycle: "h23" });
    formatters.set(key, formatter);
  }
  const parts = formatter.formatToParts(parseUtcTimestamp(text));
  const get = (type: string) => parts.find((p) => p.type === type)?.value ?? "";
  return { date: `${get("year")}-${get("month")}-${get("day")}`, time: `${get("hour")}:${get("minute")}` };
}

export function outcomeText(outcome: Outcome): string {
  if (outcome.kind === "no plan") return "no plan";
  if (outcome.kind === "below") return "below threshold";
  return `over threshold at ${formatMinSec(outcome.atSeconds)}`;
}

export function sessionFigures({ row, episodes }: ExportSession) {
  const duration = row.duration_seconds ?? 0;
  const starts = episodes.map((e) => e.start_ms);
  const outcome = outcomeOf({
    plannedSeconds: row.planned_seconds ?? null,
    durationSeconds: duration,
    episodeStartsMs: starts,
    owner: ownerVerdictOf(row.owner_verdict, row.owner_stress_seconds),
  });
  const grade = calculateGrade(row.vocalizations_per_minute, row.quiet_ratio, row.time_to_first_seconds);
  return { duration, outcome, firstEpisode: firstEpisodeSeconds(duration, starts), grade };
}

export function csvRecords(sessions: readonly ExportSession[], options: LocalTimeOptions = {}): string[][] {
  return sessions.map((s) => {
    const { row } = s;
    const { duration, outcome, firstEpisode, grade } = sessionFigures(s);
    const { date, time } = localParts(row.started_at, options);
    const context = contextOfRow(row);
    return [
      date,
      time,
      row.planned_seconds == null ? "" : formatClock(row.planned_seconds),
      formatClock(duration),
      firstEpisode === null ? "" : formatMinSec(firstEpisode),
      outcomeText(outcome),
      String(row.bark_count),
      String(row.howl_count),
      String(row.whimper_count),
      String(grade.score),
      grade.letter,
      context.whoLeft,
      exerciseWords(context.exercise),
      mealWords(context.meal),
      context.medication,
      context.note,
      row.notes ?? "",
    ];
  });
}

export function trainerCsv(sessions: readonly ExportSession[], options: LocalTimeOptions = {}): string {
  return stringify([[...CSV_COLUMNS], ...csvRecords(sessions, options)], { bom: true, record_delimiter: "windows" });
}

export function trainerJson(dog: string, sessions: readonly ExportSession[], exportedAt: Date): string {
  return JSON.stringify(
    {
      dog,
      exportedAt: exportedAt.toISOString(),
      sessions: sessions.map((s) => {
        const { row, episodes, events } = s;
        const { duration, outcome, grade } = sessionFigures(s);
        return {
          id: row.session_id,
          title: row.title,
          startedAt: parseUtcTimestamp(row.started_at).toISOString(),
          endedAt: row.ended_at ? parseUtcTimestamp(row.ended_at).toISOString() : null,
          durationSeconds: duration,
          plannedSeconds: row.planned_seconds ?? null,
          outcome,
          ownerVerdict: row.owner_verdict ?? null,
          calmScore: grade.score,
          grade: grade.letter,
          statistics: {
            totalVocalizations: row.total_vocalizations,
            vocalizationsPerMinute: row.vocalizations_per_minute,
            timeToFirstSeconds: row.time_to_first_seconds,
            longestQuietStreakSeconds: row.longest_quiet_streak_seconds,
            quietRatio: row.quiet_ratio,
            barks: row.bark_count,
            howls: row.howl_count,
            whimpers: row.whimper_count,
          },
          context: contextOfRow(row),
          notes: row.notes,
          events: events.map((e) => ({ offsetMs: e.session_offset_ms, type: e.event_type, confidence: e.confidence, timestamp: e.timestamp })),
          episodes: episodes.map((e) => ({
            startMs: e.start_ms,
            endMs: e.end_ms,
            vocalizations: e.vocalization_count,
            types: e.types ? e.types.split(",") : [],
            alertStatus: e.alert_status,
          })),
        };
      }),
    },
    null,
    2,
  );
}
