// What the history shows for each session and each running job, as plain
// values, so the screen only lays them out.

import type { Session, SessionWithStats } from "@/data";
import { jobCounter, runningStep, type JobRecord } from "@/jobs/jobs";
import { formatHistoryDuration } from "@/lib/format";
import { formatSessionDate, formatSessionTime, type LocalTimeOptions } from "@/lib/timestamps";
import { calculateGrade, type GradeLetter } from "../grading";
import { isMonitored, notMonitoredLine } from "../monitoring";

/** Shown in a figure column of a session without statistics here. */
export const NO_FIGURE = "—";

/**
 * The statistics by session id. The combined rows carry the statistics row's
 * own id as `id`, so the key is `session_id`. Only finished, visible sessions
 * with statistics are in it; every other session has no figures here.
 */
export function statsBySession(rows: readonly SessionWithStats[]): Map<number, SessionWithStats> {
  return new Map(rows.map((row) => [row.session_id, row]));
}

export interface HistoryRow {
  id: number;
  /** The title, or the date for an untitled session. */
  firstLine: string;
  /** "<date> · <time>" under a title, else just the time. */
  secondLine: string;
  /** The date alone, as the delete dialog names the session. */
  date: string;
  live: boolean;
  hidden: boolean;
  /** "Not monitored — <reason>" for a session not heard for more than half its length, else null. */
  notMonitored: string | null;
  grade: GradeLetter | null;
  duration: string;
  barks: string;
  quiet: string;
  rate: string;
  /** Restless minutes from the camera: "6m", "<1m" for less than one, "0m", or a dash without a camera. */
  restless: string;
}

/** The History column's restless time; undefined for a session whose motion was not measured. */
export function restlessText(ms: number | undefined): string {
  if (ms === undefined) return NO_FIGURE;
  const minutes = Math.round(ms / 60_000);
  return ms > 0 && minutes === 0 ? "<1m" : `${minutes}m`;
}

export function historyRow(
  session: Session,
  shownStats: SessionWithStats | undefined,
  options?: LocalTimeOptions,
  restlessMs?: number,
): HistoryRow {
  const monitored = isMonitored(session);
  // Not heard, not graded: the row keeps its length and says why, with no figures.
  const stats = monitored ? shownStats : undefined;
  const date = formatSessionDate(session.started_at, options);
  const time = formatSessionTime(session.started_at, options);
  const title = session.title;
  return {
    id: session.id,
    firstLine: title ? title : date,
    secondLine: title ? `${date} · ${time}` : time,
    date,
    live: session.ended_at === null,
    hidden: Boolean(session.hidden),
    notMonitored: monitored ? null : notMonitoredLine(session),
    grade: stats
      ? calculateGrade(stats.vocalizations_per_minute, stats.quiet_ratio, stats.time_to_first_seconds).letter
      : null,
    duration: formatHistoryDuration(session.duration_seconds),
    barks: stats ? String(stats.total_vocalizations) : NO_FIGURE,
    quiet: stats ? `${Math.round(stats.quiet_ratio * 100)}%` : NO_FIGURE,
    rate: stats ? stats.vocalizations_per_minute.toFixed(1) : NO_FIGURE,
    restless: restlessText(restlessMs),
  };
}

export interface ProgressCardView {
  id: string;
  title: string;
  counter: string;
  step: string;
  /** Bar width in whole per cent of the steps done. */
  percent: number;
}

/** The jobs still running, in the order they were started. */
export function runningJobs(jobs: ReadonlyArray<readonly [string, JobRecord]>): Array<[string, JobRecord]> {
  return jobs.filter(([, job]) => !job.done).map(([id, job]) => [id, job]);
}

/** How many jobs have finished; the history reloads whenever this changes. */
export function finishedJobCount(jobs: ReadonlyArray<readonly [string, JobRecord]>): number {
  return jobs.reduce((n, [, job]) => n + (job.done ? 1 : 0), 0);
}

export function progressCard(id: string, job: JobRecord): ProgressCardView {
  const all = job.steps.length;
  const done = job.steps.filter((s) => s.status === "done").length;
  const running = runningStep(job);
  const progress = running?.progress ? ` (${running.progress.current}/${running.progress.total})` : "";
  return {
    id,
    title: `Processing: ${job.fileName}`,
    counter: jobCounter(job),
    step: running ? `${running.label}${progress}` : "Starting...",
    percent: all > 0 ? Math.round((done / all) * 100) : 0,
  };
}

export function deleteQuestion(name: string, date: string): string {
  return `Are you sure you want to delete ${name}'s report card from ${date}? All detection data and video clips will be permanently removed. This cannot be undone.`;
}
