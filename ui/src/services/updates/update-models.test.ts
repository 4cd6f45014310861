import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent, FoundUpdate } from "@/platform/updater";
import { systemPackageOf, UpdateBannerModel, UpdatePanelModel, type Updater } from "./update-models";

const found = (version = "1.1.0", body: string | null = "Notes"): FoundUpdate => ({
  rid: 1,
  version,
  currentVersion: "1.0.0",
  date: null,
  body,
});

/** A scripted updater: each check answers the next item of `checks`. */
function scripted(checks: Array<FoundUpdate | null | Error | string>, install?: (onEvent?: (e: DownloadEvent) => void) => Promise<void>) {
  const queue = [...checks];
  const updater: Updater = {
    check: vi.fn(async () => {
      const next = queue.shift();
      if (next instanceof Error || typeof next === "string") throw next;
      return next ?? null;
    }),
    downloadAndInstall: vi.fn(async (_u: FoundUpdate, onEvent?: (e: DownloadEvent) => void) => install?.(onEvent)),
    restart: vi.fn(async () => undefined),
    version: vi.fn(async () => "1.0.0"),
  };
  return updater;
}

beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => undefined));
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("update panel", () => {
  it.each([
    ["an update with notes", [found("1.1.0", "Line one\nLine two")], { kind: "available", version: "1.1.0", body: "Line one\nLine two" }],
    ["an update without notes", [found("1.1.0", null)], { kind: "available", version: "1.1.0", body: "" }],
    ["nothing", [null], { kind: "up-to-date" }],
    ["a failure with a text", ["Could not reach the update server: refused"], { kind: "error", message: "Could not reach the update server: refused" }],
    ["a failure without a text", [new Error("")], { kind: "error", message: "Failed to check for updates" }],
  ] as const)("a check that finds %s", async (_name, checks, status) => {
    const panel = new UpdatePanelModel(scripted([...checks]));
    const seen: string[] = [];
    panel.subscribe(() => seen.push(panel.getState().status.kind));
    await panel.check();
    expect(seen[0]).toBe("checking");
    expect(panel.getState().status).toEqual(status);
  });

  it("shows the version once read and keeps the placeholder when that fails", async () => {
    const panel = new UpdatePanelModel(scripted([]));
    expect(panel.getState().version).toBe("...");
    await panel.open();
    expect(panel.getState().version).toBe("1.0.0");
    const failing = scripted([]);
    failing.version = async () => Promise.reject("no version");
    const other = new UpdatePanelModel(failing);
    await other.open();
    expect(other.getState().version).toBe("...");
  });

  it("counts download progress from the events and ends ready", async () => {
    const progress: number[] = [];
    const panel = new UpdatePanelModel(
      scripted([found(), found()], async (onEvent) => {
        onEvent?.({ event: "Started", data: { contentLength: 15 } });
        onEvent?.({ event: "Progress", data: { chunkLength: 10 } });
        onEvent?.({ event: "Progress", data: { chunkLength: 5 } });
        const s = panel.getState().status;
        if (s.kind === "downloading") progress.push(s.progress);
        onEvent?.({ event: "Finished" });
      }),
    );
    await panel.check();
    await panel.install();
    expect(progress).toEqual([15]);
    expect(panel.getState().status).toEqual({ kind: "ready" });
  });

  it.each([
    ["the second check finds nothing", [found(), null], undefined, { kind: "up-to-date" }],
    ["the install fails with a text", [found(), found()], "Update refused: the package's signature does not match it", { kind: "error", message: "Update refused: the package's signature does not match it" }],
    ["the install fails without a text", [found(), found()], "", { kind: "error", message: "Update failed" }],
  ] as const)("install when %s", async (_name, checks, failure, status) => {
    const updater = scripted([...checks], failure === undefined ? undefined : async () => Promise.reject(failure));
    const panel = new UpdatePanelModel(updater);
    await panel.check();
    await panel.install();
    expect(panel.getState().status).toEqual(status);
  });
});

describe("update banner", () => {
  it("checks once, five seconds after the frame appears, however often it is scheduled", async () => {
    vi.useFakeTimers();
    const updater = scripted([found("1.2.0")]);
    const banner = new UpdateBannerModel(updater);
    banner.scheduleCheck();
    banner.scheduleCheck();
    await vi.advanceTimersByTimeAsync(4999);
    expect(banner.getState().status).toEqual({ kind: "hidden" });
    await vi.advanceTimersByTimeAsync(1);
    expect(banner.getState().status).toEqual({ kind: "available", version: "1.2.0", body: "Notes" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(updater.check).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["nothing", [null]],
    ["a failure", ["Could not reach the update server"]],
  ])("stays hidden when the check finds %s", async (_name, checks) => {
    vi.useFakeTimers();
    const banner = new UpdateBannerModel(scripted(checks));
    banner.scheduleCheck();
    await vi.advanceTimersByTimeAsync(5000);
    expect(banner.getState().status).toEqual({ kind: "hidden" });
  });

  it("installs, offers the restart, and a failure can be retried", async () => {
    vi.useFakeTimers();
    let fail = true;
    const updater = scripted([found(), found(), found()], async () => {
      if (fail) throw "Update refused: the signature is not a minisign signature";
    });
    const banner = new UpdateBannerModel(updater);
    banner.scheduleCheck(0);
    await vi.advanceTimersByTimeAsync(0);
    await banner.install();
    expect(banner.getState().status).toEqual({ kind: "error", message: "Update refused: the signature is not a minisign signature" });
    fail = false;
    await banner.install();
    expect(banner.getState().status).toEqual({ kind: "ready" });
    await banner.restart();
    expect(updater.restart).toHaveBeenCalledTimes(1);
  });

  it("hides again when the update is gone by the time of the install", async () => {
    const banner = new UpdateBannerModel(scripted([null]));
    await banner.install();
    expect(banner.getState().status).toEqual({ kind: "hidden" });
  });

  it("stays dismissed whatever happens to its status", async () => {
    const banner = new UpdateBannerModel(scripted([found()]));
    banner.dismiss();
    await banner.install();
    expect(banner.getState()).toEqual({ status: { kind: "ready" }, dismissed: true });
  });
});

describe("systemPackageOf", () => {
  const sha = "3a".repeat(32);
  const core = (path: string, digest: string, again = path) =>
    "HoundLog was installed with the system's package manager and cannot replace itself. The verified package is " +
    `${path} (SHA-256 ${digest}); install it with: sudo apt install ${again}`;
  it.each([
    ["the core's text", core("/home/o'brien/.cache/x/houndlog-1.1.0.deb", sha), { path: "/home/o'brien/.cache/x/houndlog-1.1.0.deb", sha256: sha }],
    ["a path with spaces and parentheses", core("/home/a b/(x).deb", sha), { path: "/home/a b/(x).deb", sha256: sha }],
    ["a digest cut short", core("/p.deb", sha.slice(2)), null],
    ["two different paths", core("/p.deb", sha, "/q.deb"), null],
    ["another failure", "Update failed: the update package is damaged", null],
  ])("%s", (_name, message, expected) => {
    expect(systemPackageOf(message)).toEqual(expected);
  });
});
