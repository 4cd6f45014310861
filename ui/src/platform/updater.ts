// Clients of the native updater and process services. A download reports its
// events through a channel the page names and reads while the call runs.
import { call } from "./commands";

export interface FoundUpdate {
  /** The core's handle for this update, valid until it is installed. */
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  /** Release notes; null when the release has none. */
  body: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

const CHANNEL_POLL_MS = 100;

export function checkForUpdate(): Promise<FoundUpdate | null> {
  return call("plugin:updater|check");
}

function channelId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return "update-" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** Downloads, verifies and installs; resolves once the update is installed. */
export async function downloadAndInstall(update: FoundUpdate, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  if (!onEvent) {
    await call("plugin:updater|download_and_install", { rid: update.rid });
    return;
  }
  const id = channelId();
  const drain = async () => {
    // A download's channel carries its events alone.
    const events = (await call("plugin:channel|fetch", { id })) as DownloadEvent[];
    for (const e of events) onEvent(e);
  };
  let polling = Promise.resolve();
  const timer = setInterval(() => {
    polling = polling.then(drain).catch(() => undefined);
  }, CHANNEL_POLL_MS);
  try {
    await call("plugin:updater|download_and_install", { rid: update.rid, onEvent: id });
  } finally {
    clearInterval(timer);
    // What arrived after the last poll, in order, once the call has settled.
    await polling;
    await drain().catch(() => undefined);
  }
}

/** Starts the installed version of the application in place of this one. */
export async function restartApp(): Promise<void> {
  await call("plugin:process|restart");
}

export function appVersion(): Promise<string> {
  return call("plugin:app|version");
}
