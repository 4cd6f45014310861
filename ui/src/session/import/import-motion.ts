// An imported recording's motion, stored with its session like a live
// session's: the core extracts the pictures, the page measures them. A
// figure of the report, not the session: a failure is logged with the file
// and the import goes on; a sound file has no pictures and no motion.

import type { MotionFacts } from "@/data";
import type { BridgeCall } from "@/platform/commands";
import { errorText } from "@/lib/error-text";
import { motionFromFrames } from "@/motion/file-motion";
import { motionFacts } from "@/motion/motion-series";
import type { ZoneRect } from "@/motion/motion-measure";

export interface ImportMotionDeps {
  call: BridgeCall<"extract_motion_frames" | "cleanup_temp_audio">;
  readFile(path: string): Promise<Uint8Array>;
  doorZone(): ZoneRect | null;
  save(sessionId: number, facts: MotionFacts): Promise<void>;
}

export async function storeImportedMotion(deps: ImportMotionDeps, sessionId: number, path: string): Promise<void> {
  let framesPath: string | null = null;
  try {
    framesPath = await deps.call("extract_motion_frames", { inputPath: path });
    if (framesPath === null) return;
    const seconds = motionFromFrames(await deps.readFile(framesPath), deps.doorZone());
    if (seconds.whole.length === 0) return;
    await deps.save(sessionId, motionFacts(seconds));
  } catch (error) {
    console.error(`Failed to measure the motion of ${path} for session ${sessionId}: ${errorText(error, "Unknown error")}`);
  } finally {
    // Awaited: the import is done only once nothing of it is left in the temporary folder.
    if (framesPath !== null) await deps.call("cleanup_temp_audio", { path: framesPath }).catch(() => {});
  }
}
