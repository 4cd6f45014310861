// The trainer's one-page PDF in words: the page decides every text (the
// same figures as the CSV), the core lays them out on A4 (save_trainer_pdf).
import { formatShortDate, type LocalTimeOptions } from "@/lib/timestamps";
import type { PlanPoint } from "@/training/plan-chart";
import { csvRecords, sessionFigures, type ExportSession } from "./trainer-export";

/** Sessions the table lists, the newest. */
export const PDF_TABLE_SESSIONS = 14;

export const PDF_COLUMNS = ["Date", "Start", "Planned", "Actual", "First episode", "Outcome", "Barks", "Howls", "Whimpers", "Grade"];

export interface PdfReport {
  dog: string;
  range: string;
  photoPngBase64: string | null;
  figures: Array<[string, string]>;
  chart: Array<{ label: string; planned: number; calm: number }>;
  columns: string[];
  rows: string[][];
}

/** "Dec 1, 2026 – Dec 19, 2026", or one date for a single day. */
export function dateRange(sessions: readonly ExportSession[], options: LocalTimeOptions = {}): string {
  if (sessions.length === 0) return "No sessions yet";
  const day = (text: string) => formatShortDate(text, options) + ", " + new Intl.DateTimeFormat(options.locale, { year: "numeric", timeZone: options.timeZone }).format(new Date(`${text.replace(" ", "T")}Z`));
  const first = day(sessions[0].row.started_at);
  const last = day(sessions[sessions.length - 1].row.started_at);
  return first === last ? first : `${first} – ${last}`;
}

export function pdfReport(
  dog: string,
  sessions: readonly ExportSession[],
  points: readonly PlanPoint[],
  photoPngBase64: string | null,
  options: LocalTimeOptions = {},
): PdfReport {
  const outcomes = sessions.map((s) => sessionFigures(s).outcome.kind);
  const sum = (pick: (s: ExportSession) => number) => String(sessions.reduce((n, s) => n + pick(s), 0));
  const latest = sessions.slice(-PDF_TABLE_SESSIONS);
  return {
    dog,
    range: dateRange(sessions, options),
    photoPngBase64,
    figures: [
      ["Sessions", String(sessions.length)],
      ["Below threshold", String(outcomes.filter((k) => k === "below").length)],
      ["Over threshold", String(outcomes.filter((k) => k === "over").length)],
      ["Barks", sum((s) => s.row.bark_count)],
      ["Howls", sum((s) => s.row.howl_count)],
      ["Whimpers", sum((s) => s.row.whimper_count)],
    ],
    chart: points.map((p) => ({ label: p.label, planned: p.plannedMinutes * 60, calm: p.calmMinutes * 60 })),
    columns: PDF_COLUMNS,
    // The CSV's own cells: date, start, planned, actual, first episode, outcome, barks, howls, whimpers, and the grade.
    rows: csvRecords(latest, options).map((r) => [...r.slice(0, 9), r[10]]),
  };
}
