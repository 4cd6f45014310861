// The update panel (About tab) and the update banner (main frame): each holds
// its own state and calls the updater on its own. Framework-free; the shell
// draws them.
import type { DownloadEvent, FoundUpdate } from "@/platform/updater";
import { errorText } from "@/lib/error-text";
import { Store } from "@/lib/store";

export interface Updater {
  check(): Promise<FoundUpdate | null>;
  downloadAndInstall(update: FoundUpdate, onEvent?: (event: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
  version(): Promise<string>;
}

export type PanelStatus =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "up-to-date" }
  | { kind: "available"; version: string; body: string }
  | { kind: "downloading"; progress: number }
  | { kind: "ready" }
  | { kind: "error"; message: string };

export type BannerStatus =
  | { kind: "hidden" }
  | { kind: "available"; version: string; body: string }
  | { kind: "downloading" }
  | { kind: "ready" }
  | { kind: "error"; message: string };

/** The verified package a system installation leaves for apt, as the core's install failure names it. */
export interface SystemPackage {
  path: string;
  sha256: string;
}

/**
 * The package and its SHA-256 from the failure of an install under the
 * system's package manager ("... The verified package is PATH (SHA-256 HEX);
 * install it with: sudo apt install PATH"), or null for any other failure.
 * apt opens the file by its name, so the owner compares the digest first.
 */
export function systemPackageOf(message: string): SystemPackage | null {
  const m = /The verified package is (.+) \(SHA-256 ([0-9a-f]{64})\); install it with: sudo apt install (.+)$/.exec(message);
  return m && m[1] === m[3] ? { path: m[1], sha256: m[2] } : null;
}

class Observable<S> {
  private readonly store: Store<S>;
  readonly subscribe: Store<S>["subscribe"];
  readonly getState: Store<S>["get"];
  constructor(initial: S) {
    this.store = new Store(initial);
    this.subscribe = this.store.subscribe;
    this.getState = this.store.get;
  }
  protected get state(): S {
    return this.store.get();
  }
  protected set(next: S) {
    this.store.set(next);
  }
}

export interface PanelState {
  version: string;
  status: PanelStatus;
}

export class UpdatePanelModel extends Observable<PanelState> {
  constructor(private updater: Updater) {
    super({ version: "...", status: { kind: "idle" } });
  }

  private setStatus(status: PanelStatus) {
    this.set({ ...this.state, status });
  }

  async open(): Promise<void> {
    try {
      const version = await this.updater.version();
      this.set({ ...this.state, version });
    } catch (e) {
      console.error("Failed to read the app version:", e);
    }
  }

  async check(): Promise<void> {
    this.setStatus({ kind: "checking" });
    try {
      const update = await this.updater.check();
      this.setStatus(update ? { kind: "available", version: update.version, body: update.body ?? "" } : { kind: "up-to-date" });
    } catch (e) {
      this.setStatus({ kind: "error", message: errorText(e, "Failed to check for updates") });
    }
  }

  async install(): Promise<void> {
    this.setStatus({ kind: "downloading", progress: 0 });
    try {
      const update = await this.updater.check();
      // Withdrawn since the first check: say so rather than spin forever.
      if (!update) return this.setStatus({ kind: "up-to-date" });
      await this.updater.downloadAndInstall(update, (event) => {
        const status = this.state.status;
        if (event.event === "Started") this.setStatus({ kind: "downloading", progress: 0 });
        else if (event.event === "Progress" && status.kind === "downloading")
          this.setStatus({ kind: "downloading", progress: status.progress + event.data.chunkLength });
        else if (event.event === "Finished") this.setStatus({ kind: "ready" });
      });
      this.setStatus({ kind: "ready" });
    } catch (e) {
      this.setStatus({ kind: "error", message: errorText(e, "Update failed") });
    }
  }
}

export interface BannerState {
  status: BannerStatus;
  dismissed: boolean;
}

export const BANNER_CHECK_DELAY_MS = 5000;

export class UpdateBannerModel extends Observable<BannerState> {
  private scheduled = false;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private updater: Updater) {
    super({ status: { kind: "hidden" }, dismissed: false });
  }

  private setStatus(status: BannerStatus) {
    this.set({ ...this.state, status });
  }

  /** The one automatic check, `delayMs` after the main frame first appears. Later calls do nothing. */
  scheduleCheck(delayMs = BANNER_CHECK_DELAY_MS): void {
    if (this.scheduled) return;
    this.scheduled = true;
    this.timer = setTimeout(() => void this.check(), delayMs);
  }

  dispose(): void {
    clearTimeout(this.timer);
  }

  private async check(): Promise<void> {
    try {
      const update = await this.updater.check();
      if (update) this.setStatus({ kind: "available", version: update.version, body: update.body ?? "" });
    } catch (e) {
      // The automatic check stays silent.
      console.error("Failed to check for updates:", e);
    }
  }

  async install(): Promise<void> {
    this.setStatus({ kind: "downloading" });
    try {
      const update = await this.updater.check();
      if (!update) return this.setStatus({ kind: "hidden" });
      await this.updater.downloadAndInstall(update);
      this.setStatus({ kind: "ready" });
    } catch (e) {
      this.setStatus({ kind: "error", message: errorText(e, "Update failed") });
    }
  }

  async restart(): Promise<void> {
    try {
      await this.updater.restart();
    } catch (e) {
      this.setStatus({ kind: "error", message: errorText(e, "Restart failed") });
    }
  }

  dismiss(): void {
    this.set({ ...this.state, dismissed: true });
  }
}
