// The reel job of a live session: once the session has finished, cut one clip
// around each stored vocalization from the session's recording, note each
// clip on its event, stitch the clips into the reel, draw the reel's
// thumbnail and delete the recording. Runs in the job registry, shown by the
// toasts.

import type { JobHandle, JobRecord, JobRegistry } from "@/jobs/jobs";
import { soundStartInRecording, type RecordingTiming } from "./clip-plan";
import type { BridgeCall } from "@/platform/commands";
import { cutClips, stitchReel, type ClipCommand } from "./clip-cutting";

export { thumbnailPath } from "./clip-cutting";

export const REEL_JOB_DELAY_MS = 1500;

/** What the job needs from the database, the native core and the settings. */
export interface ReelJobDeps {
  getSessionEvents(
    sessionId: number,
  ): Promise<ReadonlyArray<{ id: number; session_offset_ms: number; event_type: string; sound_offset_ms?: number | null }>>;
  updateEventClipPath(eventId: number, clipPath: string): Promise<void>;
  call: BridgeCall<ClipCommand | "delete_recording" | "probe_recording" | "get_clips_dir">;
  /** The clip padding in seconds, read when cutting starts. */
  readPaddingSec(): number;
  sleep(ms: number): Promise<void>;
}

export interface ReelJobRequest {
  jobId: string;
  sessionId: number;
  recordingPath: string;
  /** A live session's recording timing; without it clips sit at the events' offsets. */
  timing?: RecordingTiming;
}

function initialRecord(sessionId: number): JobRecord {
  return {
    fileName: `Live Session #${sessionId}`,
    sessionId,
    detectionCount: 0,
    done: false,
    steps: [
      { id: "clips", label: "Extracting video clips", status: "pending" },
      { id: "reel", label: "Stitching vocalization reel", status: "pending" },
    ],
  };
}

/** Starts the job under `jobId`; does nothing while a job under that id has a running step. */
export function startReelFromSession(registry: JobRegistry, deps: ReelJobDeps, request: ReelJobRequest): boolean {
  return registry.start(request.jobId, initialRecord(request.sessionId), (job) => runReelJob(job, deps, request));
}

async function deleteRecording(deps: ReelJobDeps, sessionId: number) {
  try {
    await deps.call("delete_recording", { sessionId });
  } catch (error) {
    // A recording left behind only costs disk space; the clips are made.
    console.error(`Failed to delete the recording of session ${sessionId}:`, error);
  }
}

/**
 * How much of the session's recording can be read, s; unknown when it cannot
 * be probed. A recording that lagged its session (a loaded machine) or was
 * cut short by a crash ends before some of the events.
 */
async function readableSeconds(deps: ReelJobDeps, sessionId: number): Promise<number | undefined> {
  try {
    const probe = await deps.call("probe_recording", { sessionId });
    return probe && probe.durationSec > 0 ? probe.durationSec : undefined;
  } catch (error) {
    console.error(`Failed to read the length of session ${sessionId}'s recording:`, error);
    return undefined;
  }
}

async function runReelJob(job: JobHandle, deps: ReelJobDeps, { sessionId, recordingPath, timing }: ReelJobRequest) {
  await deps.sleep(REEL_JOB_DELAY_MS);
  job.updateStep("clips", { status: "running", detail: "Loading events..." });
  const events = await deps.getSessionEvents(sessionId);

  let clipPaths: string[] = [];
  if (events.length > 0) {
    const clipsDir = await deps.call("get_clips_dir");
    const paddingSec = deps.readPaddingSec();
    const readableSec = await readableSeconds(deps, sessionId);
    clipPaths = await cutClips(job, deps, {
      sessionId,
      inputPath: recordingPath,
      clipsDir,
      paddingSec,
      readableSec,
      events: events.map((event) => ({
        id: event.id,
        offsetMs: event.session_offset_ms,
        eventType: event.event_type,
        soundStartSec: timing && soundStartInRecording(event.session_offset_ms, timing, event.sound_offset_ms),
      })),
    });
  } else {
    job.updateStep("clips", { status: "done", progress: undefined, detail: "0 clips extracted" });
  }

  try {
    if (clipPaths.length > 0) {
      job.updateStep("reel", { status: "running", detail: "Stitching clips..." });
      await stitchReel(deps, sessionId, clipPaths);
      job.updateStep("reel", { status: "done", detail: "Reel ready" });
    } else {
      job.updateStep("reel", { status: "done", detail: "No clips to stitch" });
    }
  } finally {
    // Only now, after the stitch: a process killed before this point leaves
    // the recording, and the next start's recovery makes the reel from it.
    // A stitch that failed here has the clips to show; the recording goes
    // all the same, or every start would try it again.
    await deleteRecording(deps, sessionId);
  }
  job.update((record) => ({ ...record, done: true }));
}
