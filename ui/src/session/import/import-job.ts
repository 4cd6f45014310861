// The import job: turns a recorded video or sound file into an ordinary
// session with its events and statistics, then cuts a clip around each
// detection from the file itself and stitches the reel. Runs in the job
// registry, so it goes on when the import screen is left.
//
// The imported file is only ever read: by the audio extraction and by the
// clip cutting.

import type { JobHandle, JobRecord, JobRegistry, JobStep } from "@/jobs/jobs";
import { countOf } from "@/lib/format";
import { cutClips, stitchReel, type ClipCommand, type ClipCuttingDeps } from "@/clips/clip-cutting";
import type { BridgeCall } from "@/platform/commands";
import type { AnalysisPhase, AnalysisProgress, Detection, HeardSound, ProgressHandler } from "@/detection/file-analysis";
import { scoresJson } from "@/detection/vocalization";
import { errorText } from "@/lib/error-text";
import type { EpisodeFacts, StoredExamples } from "@/data";
import { judgedProbablyNot } from "@/detection/nearest-example";
import { episodesOf, type EpisodeRule } from "@/episodes/episodes";
import { episodeFacts } from "../alerting";

/** What the job needs from the analysis, the database, the native core and the settings. */
export interface ImportJobDeps extends ClipCuttingDeps {
  call: BridgeCall<ClipCommand | "get_clips_dir">;
  analyzeRecordingFile(path: string, fileName: string, threshold: number, onProgress: ProgressHandler): Promise<Detection[]>;
  createSession(notes: string): Promise<{ id: number }>;
  insertVocalizationEvent(
    sessionId: number,
    offsetMs: number,
    eventType: Detection["result"]["eventType"],
    confidence: number,
    clipPath: null,
    scoresJson: string,
    extras: { probablyNot: boolean; embedding: Float32Array | null },
  ): Promise<{ id: number }>;
  /** What the household taught: the dismissed events' embeddings and those of the detections kept. */
  loadHouseholdExamples(): Promise<StoredExamples>;
  endSession(sessionId: number, durationSeconds: number): Promise<void>;
  computeSessionStats(sessionId: number): Promise<unknown>;
  /** The clip padding in seconds, read when cutting starts. */
  readPaddingSec(): number;
  /** The owner's episode rule (its defaults when it cannot be read). */
  readEpisodeRule(): Promise<EpisodeRule>;
  insertEpisode(sessionId: number, facts: EpisodeFacts, alertStatus: null): Promise<unknown>;
  insertSoundEvent(sessionId: number, sound: { offsetMs: number; kind: HeardSound["kind"]; confidence: number }): Promise<void>;
  /** Measures and stores the recording's motion (./import-motion); never fails the import. */
  storeMotion?(sessionId: number, path: string): Promise<void>;
}

export interface ImportRequest {
  jobId: string;
  /** The chosen file's path; the clips are cut from it. */
  path: string;
  fileName: string;
  threshold: number;
}

export const IMPORT_JOB_PREFIX = "import-";

let importCounter = 0;

/** "import-1" for the page's first import, then "import-2" and so on. */
export function nextImportJobId(): string {
  importCounter += 1;
  return `${IMPORT_JOB_PREFIX}${importCounter}`;
}

/** The part of a path after its last "/". */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export const IMPORT_STEPS: ReadonlyArray<Pick<JobStep, "id" | "label">> = [
  { id: "model", label: "Loading YAMNet model" },
  { id: "extract", label: "Extracting audio" },
  { id: "decode", label: "Decoding audio" },
  { id: "analyze", label: "Analyzing vocalizations" },
  { id: "save", label: "Saving report card" },
  { id: "clips", label: "Extracting video clips" },
  { id: "reel", label: "Stitching vocalization reel" },
];

/** The step each analysis phase feeds. */
const STEP_OF_PHASE: Readonly<Record<AnalysisPhase, string>> = {
  "loading-model": "model",
  extracting: "extract",
  decoding: "decode",
  analyzing: "analyze",
};

/**
 * A session's duration as measured by its detections: the last detection's
 * second, rounded, plus one; 0 without detections. (The file's own length is
 * not what the session reports.)
 */
export function importedDurationSeconds(detections: readonly Pick<Detection, "offsetMs">[]): number {
  if (detections.length === 0) return 0;
  return Math.round(detections[detections.length - 1].offsetMs / 1000) + 1;
}

/** The record after one progress report of the analysis. */
export function applyProgress(record: JobRecord, report: AnalysisProgress): JobRecord {
  const stepId = STEP_OF_PHASE[report.phase];
  const at = record.steps.findIndex((s) => s.id === stepId);
  if (at < 0) return record;
  return {
    ...record,
    detectionCount: report.events.length,
    steps: record.steps.map((step, index) => {
      if (index < at) return step.status === "done" ? step : { ...step, status: "done" };
      if (index > at) return step;
      return {
        ...step,
        status: "running",
        detail: report.statusMessage,
        progress: report.phase === "analyzing" ? { current: report.current, total: report.total } : undefined,
      };
    }),
  };
}

function initialRecord(fileName: string): JobRecord {
  return {
    fileName,
    detectionCount: 0,
    done: false,
    steps: IMPORT_STEPS.map((s) => ({ ...s, status: "pending" })),
  };
}

/** Starts the job under `request.jobId`; does nothing while a job under that id has a running step. */
export function startImport(registry: JobRegistry, deps: ImportJobDeps, request: ImportRequest): boolean {
  return registry.start(request.jobId, initialRecord(request.fileName), (job) => runImport(job, deps, request));
}

/**
 * A recording's episodes by the owner's rule, as a live session would have
 * found them; no alert goes out for what happened before the import. They
 * are a figure of the report, not the session: one that cannot be stored is
 * logged and the import goes on.
 */
async function storeEpisodes(deps: ImportJobDeps, sessionId: number, detections: readonly Detection[], durationSeconds: number): Promise<void> {
  try {
    const rule = await deps.readEpisodeRule();
    const heard = detections.map(({ offsetMs, result }) => ({ offsetMs, type: result.eventType, confidence: result.confidence }));
    for (const episode of episodesOf(heard, durationSeconds * 1000, rule)) await deps.insertEpisode(sessionId, episodeFacts(episode), null);
  } catch (error) {
    console.error(`Failed to store the episodes of session ${sessionId}:`, error);
  }
}

/** The door and destruction sounds: a figure beside the vocalizations; one that cannot be stored is logged. */
async function storeSounds(deps: ImportJobDeps, sessionId: number, sounds: readonly HeardSound[]): Promise<void> {
  try {
    for (const { offsetMs, kind, confidence } of sounds) await deps.insertSoundEvent(sessionId, { offsetMs, kind, confidence });
  } catch (error) {
    console.error(`Failed to store the sounds of session ${sessionId}:`, error);
  }
}

async function runImport(job: JobHandle, deps: ImportJobDeps, { path, fileName, threshold }: ImportRequest) {
  let sounds: HeardSound[] = [];
  const detections = await deps.analyzeRecordingFile(path, fileName, threshold, (report) => {
    if (report.sounds) sounds = report.sounds;
    job.update((record) => applyProgress(record, report));
  });
  job.update((record) => ({ ...record, detectionCount: detections.length }));
  job.updateStep("analyze", { status: "done", detail: `${countOf(detections.length, "vocalization")} found`, progress: undefined });

  job.updateStep("save", { status: "running", detail: "Saving to database..." });
  const session = await deps.createSession(`File: ${fileName}`);
  const sessionId = session.id;
  // As a live session does: a detection nearer the household's false alarms
  // than its kept detections is stored doubted, and every one keeps its
  // embedding, so what the owner dismisses of an import teaches too.
  const examples = await deps.loadHouseholdExamples().catch((error: unknown) => {
    console.error(`Failed to read what the household taught (every detection of session ${sessionId} counts):`, error);
    return null;
  });
  const events: Array<{ id: number; offsetMs: number; eventType: string }> = [];
  const counted: Detection[] = [];
  for (const detection of detections) {
    const { offsetMs, result } = detection;
    const embedding = result.embedding ?? null;
    const probablyNot = examples !== null && judgedProbablyNot(embedding, examples);
    const row = await deps.insertVocalizationEvent(sessionId, offsetMs, result.eventType, result.confidence, null, scoresJson(result.classScores), {
      probablyNot,
      embedding,
    });
    events.push({ id: row.id, offsetMs, eventType: result.eventType });
    if (!probablyNot) counted.push(detection);
  }
  const durationSeconds = importedDurationSeconds(detections);
  await deps.endSession(sessionId, durationSeconds);
  await deps.computeSessionStats(sessionId);
  // A doubted detection starts no episode, live or imported.
  await storeEpisodes(deps, sessionId, counted, durationSeconds);
  await storeSounds(deps, sessionId, sounds);
  await deps.storeMotion?.(sessionId, path);
  job.update((record) => ({ ...record, sessionId }));
  job.updateStep("save", { status: "done", detail: `Report Card #${sessionId}` });

  if (events.length > 0) {
    job.updateStep("clips", { status: "running", detail: "Starting..." });
    const clipsDir = await deps.call("get_clips_dir");
    const paddingSec = deps.readPaddingSec();
    const clipPaths = await cutClips(job, deps, { sessionId, inputPath: path, clipsDir, paddingSec, events });
    if (clipPaths.length > 0) {
      job.updateStep("reel", { status: "running", detail: "Stitching clips..." });
      try {
        await stitchReel(deps, sessionId, clipPaths);
        job.updateStep("reel", { status: "done", detail: "Reel ready" });
      } catch (error) {
        // The session and its clips stand; only the reel is missing.
        job.updateStep("reel", { status: "error", detail: errorText(error, "Unknown error") });
      }
    } else {
      job.updateStep("reel", { status: "done", detail: "No clips to stitch" });
    }
  } else {
    job.updateStep("clips", { status: "done", detail: "No vocalizations" });
    job.updateStep("reel", { status: "done", detail: "No clips to stitch" });
  }
  job.update((record) => ({ ...record, done: true }));
}
