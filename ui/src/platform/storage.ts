// Clients of the native storage commands: the figures and clip deletion.
import { call } from "./commands";

export interface SessionStorage {
  /** The folder's name, a session id in decimal. */
  session_id: string;
  bytes: number;
  file_count: number;
}

export interface StorageStats {
  total_bytes: number;
  clips_bytes: number;
  db_bytes: number;
  photos_bytes: number;
  clips_count: number;
  sessions: SessionStorage[];
}

export function getStorageStats(): Promise<StorageStats> {
  return call("get_storage_stats");
}

export async function deleteSessionClips(sessionId: number): Promise<void> {
  await call("delete_session_clips", { sessionId });
}

export async function deleteAllClips(): Promise<void> {
  await call("delete_all_clips");
}
