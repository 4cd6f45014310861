// Clients of the native media-file commands a report needs: the reel's
// location, storing bytes in a session's folder, and copying a file out.
import { call } from "./commands";

/** The session's reel file, or null when it has none. */
export function getReelPath(sessionId: number): Promise<string | null> {
  return call("get_reel_path", { sessionId });
}

/** Stores `bytes` as `filename` in the session's media folder; answers the stored path. */
export function saveClip(sessionId: number, filename: string, bytes: Uint8Array): Promise<string> {
  return call("save_clip", { sessionId, filename, data: Array.from(bytes) });
}

export async function copyFile(src: string, dest: string): Promise<void> {
  await call("copy_file", { src, dest });
}

/** Writes an export to the path the save dialog answered, whole or not at all. */
export async function saveExport(path: string, contents: string): Promise<void> {
  await call("save_export", { path, contents });
}

/** Draws the trainer's one-page PDF in the core and writes it as saveExport does. */
export async function saveTrainerPdf(path: string, report: object): Promise<void> {
  await call("save_trainer_pdf", { path, report: { ...report } });
}

/** Shows the file selected in the desktop's file manager. */
export async function revealItemInDir(path: string): Promise<void> {
  await call("plugin:opener|reveal_item_in_dir", { path });
}
