// Shared helpers for browser end-to-end tests: start `houndlog --serve` on a
// fresh data directory, call the bridge from Node, and drive Debian's
// Chromium with playwright-core.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../..");
export const sharedDir = resolve(repoRoot, "../shared");
export const artifactsDir = resolve(repoRoot, "build/test-artifacts");

export function houndlogExe() {
  return process.env.HOUNDLOG_EXE ?? join(repoRoot, "build/houndlog");
}

/**
 * Starts `houndlog --serve 127.0.0.1:0` with its own data directory.
 * Resolves once the serving line is printed.
 */
export async function startServe({ dataDir, env = {} } = {}) {
  const ownDir = !dataDir;
  const dir = dataDir ?? mkdtempSync(join(tmpdir(), "houndlog-e2e-"));
  const child = spawn(houndlogExe(), ["--serve", "127.0.0.1:0"], {
    env: { ...process.env, HOUNDLOG_DATA_DIR: dir, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const line = await new Promise((resolveLine, reject) => {
    const rl = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`serve did not start: ${stderr}`)), 15000);
    rl.once("line", (l) => {
      clearTimeout(timer);
      resolveLine(l);
    });
    child.once("exit", (code) => reject(new Error(`serve exited with ${code}: ${stderr}`)));
  });
  const match = /^serving (http:\/\/127\.0\.0\.1:(\d+))\/\?token=(\w+)$/.exec(line);
  if (!match) throw new Error(`unexpected serving line: ${line}`);
  const [, origin, port, token] = match;
  return {
    origin,
    port: Number(port),
    token,
    url: `${origin}/?token=${token}`,
    dataDir: dir,
    stderr: () => stderr,
    /** Kills the process with `signal` (no clean-up of its own) and resolves once it is gone. */
    async kill(signal = "SIGKILL") {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((r) => child.once("exit", r));
      child.kill(signal);
      await gone;
    },
    /** Calls the bridge from Node: resolves with the result, rejects with the failure text. */
    async bridge(cmd, args = {}) {
      const res = await fetch(`${origin}/__bridge`, {
        method: "POST",
        headers: { "X-HoundLog-Token": token, "Content-Type": "application/json" },
        body: JSON.stringify({ cmd, args }),
      });
      const reply = await res.json();
      if ("err" in reply) throw reply.err;
      return reply.ok;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await new Promise((r) => child.once("exit", r));
      }
      if (ownDir) rmSync(dir, { recursive: true, force: true });
    },
  };
}

export const chromiumFlags = [
  "--headless=new",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--use-fake-ui-for-media-stream",
  "--autoplay-policy=no-user-gesture-required",
];

/** Launches Debian's Chromium. `extraArgs` e.g. fake audio capture flags. */
export async function launchChromium(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [...chromiumFlags, ...extraArgs],
  });
}

// Test builds carry no update key, so the automatic update check, 5 s after
// the page starts, logs that it cannot check; any other console error is a fault.
export const isNoUpdateKeyNotice = (text) =>
  text.startsWith("Failed to check for updates:") && text.includes("has no update key");

export function artifactPath(name) {
  mkdirSync(artifactsDir, { recursive: true });
  return join(artifactsDir, name);
}
