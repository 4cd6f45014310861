import { SqlDatabase } from "../platform/sql";

export const DATABASE_IDENTIFIER = "sqlite:houndlog.db";

let handle: SqlDatabase | undefined;

/**
 * The page's one database handle, opened on first use and kept for the life
 * of the page. A failed open is not kept, so the next call opens again.
 * Concurrent first calls may each send a load; the service answers repeated
 * loads with the same identifier, so whichever handle lands last is as good.
 */
export async function getDatabase(): Promise<SqlDatabase> {
  if (handle) return handle;
  const opened = await SqlDatabase.load(DATABASE_IDENTIFIER);
  handle = opened;
  return opened;
}
