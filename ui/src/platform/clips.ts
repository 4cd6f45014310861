// Client of the native command that removes a session's stored media.
import { call } from "./commands";

/** Removes the session's media folder (clips, reel, recording); answers once it is gone or was never there. */
export async function deleteSessionClips(sessionId: number): Promise<void> {
  await call("delete_session_clips", { sessionId });
}
