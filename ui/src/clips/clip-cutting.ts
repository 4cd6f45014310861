// Cutting the clips of a session's events out of a video and stitching them
// into the reel: the part the reel job of a live session and the import job
// share. Each job reports on its own `clips` step; what a failure of the
// stitching means is left to the job.

import type { JobHandle } from "@/jobs/jobs";
import { countOf, formatClock } from "@/lib/format";
import type { BridgeCall } from "@/platform/commands";
import { planClip } from "./clip-plan";

/** The bridge commands that cut clips and stitch the reel. */
export type ClipCommand = "extract_video_clip" | "generate_reel" | "generate_thumbnail";

export interface ClipCuttingDeps {
  call: BridgeCall<ClipCommand>;
  updateEventClipPath(eventId: number, clipPath: string): Promise<void>;
}

export interface ClipEvent {
  id: number;
  /** The stored offset in ms; it names the clip file. */
  offsetMs: number;
  eventType: string;
  /** Where the event's sound begins in the video, in seconds; the offset's position when omitted. */
  soundStartSec?: number;
}

export interface ClipCuttingRequest {
  sessionId: number;
  /** The video the clips are cut from; only read. */
  inputPath: string;
  clipsDir: string;
  paddingSec: number;
  /** How much of the video can be read, in seconds, when known: no clip starts past it. */
  readableSec?: number;
  /** In the order the clips go into the reel. */
  events: readonly ClipEvent[];
}

/** "6.3 s" for a short video, "1:05:09" for a long one. */
function whereVideoEnds(seconds: number): string {
  return seconds < 60 ? `${seconds.toFixed(1)} s` : formatClock(seconds);
}

/**
 * Cuts one clip per event, one after another, noting each made clip on its
 * event. A clip that fails is logged and skipped (its event keeps no clip).
 * Ends the `clips` step with the count made (and how many had to be taken
 * from the end of a video shorter than their events) and answers the made
 * paths in event order.
 */
export async function cutClips(job: JobHandle, deps: ClipCuttingDeps, request: ClipCuttingRequest): Promise<string[]> {
  const { sessionId, inputPath, clipsDir, paddingSec, readableSec, events } = request;
  const clipPaths: string[] = [];
  let moved = 0;
  const n = events.length;
  for (const [index, event] of events.entries()) {
    const i = index + 1;
    job.updateStep("clips", { detail: `Clip ${i}/${n}`, progress: { current: i, total: n } });
    const plan = planClip({
      clipsDir,
      sessionId,
      offsetMs: event.offsetMs,
      eventType: event.eventType,
      paddingSec,
      soundStartSec: event.soundStartSec,
      readableSec,
    });
    if (plan.movedFromSec !== undefined)
      console.warn(
        `Clip ${i}: its sound lies at ${plan.movedFromSec.toFixed(2)} s, past the ${readableSec!.toFixed(2)} s of ${inputPath} that can be read; cut from ${plan.startSec.toFixed(2)} s`,
      );
    try {
      const clipPath = await deps.call("extract_video_clip", {
        inputPath,
        startSec: plan.startSec,
        durationSec: plan.durationSec,
        outputPath: plan.outputPath,
      });
      await deps.updateEventClipPath(event.id, clipPath);
      clipPaths.push(clipPath);
      if (plan.movedFromSec !== undefined) moved++;
    } catch (error) {
      console.error(`Clip ${i} failed:`, error);
    }
  }
  const detail =
    moved === 0
      ? `${countOf(clipPaths.length, "clip")} extracted`
      : `${countOf(clipPaths.length, "clip")} extracted (${moved} from the end of the recording, which stops at ${whereVideoEnds(readableSec!)}: their sounds lie past it)`;
  job.updateStep("clips", { status: "done", progress: undefined, detail });
  return clipPaths;
}

/** The reel's thumbnail: its path with the final ".mp4" replaced by "_thumb.jpg". */
export function thumbnailPath(reelPath: string): string {
  return reelPath.replace(/\.mp4$/, "") + "_thumb.jpg";
}

/**
 * Stitches the clips into the session's reel and draws its thumbnail.
 * Answers the reel's path; a failed stitch rejects with the core's text, a
 * failed thumbnail is ignored (the report then shows the reel without one).
 */
export async function stitchReel(
  deps: Pick<ClipCuttingDeps, "call">,
  sessionId: number,
  clipPaths: readonly string[],
): Promise<string> {
  const reelPath = await deps.call("generate_reel", { sessionId, clipPaths });
  try {
    await deps.call("generate_thumbnail", { videoPath: reelPath, outputPath: thumbnailPath(reelPath) });
  } catch {
    // Only the poster image is missing.
  }
  return reelPath;
}
