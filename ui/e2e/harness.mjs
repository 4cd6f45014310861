// Shared helpers for browser end-to-end tests: start `houndlog --serve` on a
// fresh data directory, call the bridge from Node, drive Debian's Chromium
// with playwright-core, and open the app as a test needs it (`openApp`).
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";
import { pageStepsPath, seedProfile, seedSessions, sqlExecute, sqlSelect } from "./seed-sessions.mjs";

export { seedProfile, seedSessions, seedEvents, clearSessions, sqlExecute, sqlSelect, DEFAULT_STATS, utcText } from "./seed-sessions.mjs";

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

let scratch = null;
/** A folder of this test file's own (recordings, data directories), removed when the process ends. */
/** Screenshots `NAME-light.png` and `NAME-dark.png` of the page in each theme (more screenshot options in `options`), back in light after. */
export async function shootBothThemes(page, name, options = {}) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction((s) => document.documentElement.className === s, scheme);
    // Colours ease into the new theme.
    await page.waitForTimeout(400);
    await page.screenshot({ path: artifactPath(`${name}-${scheme}.png`), ...options });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

export function scratchDir() {
  if (!scratch) {
    scratch = mkdtempSync(join(tmpdir(), "houndlog-e2e-work-"));
    process.once("exit", () => rmSync(scratch, { recursive: true, force: true }));
  }
  return scratch;
}

const fixturesDir = join(sharedDir, "fixtures/audio");
let stitched = 0;

/**
 * One mono 16 kHz WAV for the fake microphone: `lead` seconds of digital
 * silence, each fixture of `clips` followed by `gap` seconds of it, then
 * `tail` seconds more. A clip is a fixture's name, or `{name, from, length}`:
 * started `from` seconds in, padded with silence or cut to `length` seconds.
 */
export function stitchRecording(clips, { gap = 0, lead = 0, tail = 0 } = {}) {
  const dir = scratchDir();
  const n = stitched++;
  const silence = (seconds) => {
    const path = join(dir, `silence-${n}-${seconds}.wav`);
    execFileSync("sox", ["-n", "-r", "16000", "-c", "1", "-b", "16", path, "trim", "0", String(seconds)]);
    return path;
  };
  const parts = [];
  if (lead) parts.push(silence(lead));
  const gapFile = gap ? silence(gap) : null;
  clips.forEach((clip, i) => {
    const { name, from = 0, length } = typeof clip === "string" ? { name: clip } : clip;
    const source = join(fixturesDir, `${name}.16k.wav`);
    if (!from && length === undefined) parts.push(source);
    else {
      const part = join(dir, `part-${n}-${i}.wav`);
      const effects = [...(from ? ["trim", String(from)] : []), ...(length !== undefined ? ["pad", "0", String(length), "trim", "0", String(length)] : [])];
      execFileSync("sox", ["-V1", source, "-r", "16000", "-c", "1", "-b", "16", part, ...effects]);
      parts.push(part);
    }
    if (gapFile) parts.push(gapFile);
  });
  if (tail) parts.push(silence(tail));
  const out = join(dir, `recording-${n}.wav`);
  if (parts.length === 1) execFileSync("sox", [parts[0], out]);
  else execFileSync("sox", [...parts, out]);
  return out;
}

/** A tiny H.264/AAC clip: a test picture with a tone. */
export function makeVideo(path, seconds) {
  execFileSync("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", `testsrc=size=160x120:rate=15:duration=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`,
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k",
    "-movflags", "+faststart", "-shortest", path,
  ]);
}

/** A TCP port on 127.0.0.1 that nothing listened on a moment ago. */
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });
}

/**
 * Asks `check` every `everyMs` until it answers something truthy, which it
 * answers; after `timeoutMs` fails with `what` (and the last error `check` threw).
 */
export async function until(what, check, timeoutMs = 8000, { everyMs = 100 } = {}) {
  const end = Date.now() + timeoutMs;
  let lastError = null;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${lastError ? ` (last: ${lastError})` : ""}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

/** The session clock's "m:ss" or "h:mm:ss" as seconds (0 when no clock shows). */
export const clockSeconds = (page) =>
  page.evaluate(() => (document.querySelector('[role="timer"]')?.textContent ?? "0:00").split(":").reduce((acc, p) => acc * 60 + Number(p), 0));

/** Until the session clock reads at least `seconds`. */
export async function waitForClock(page, seconds, { timeout = 60_000, polling = 250 } = {}) {
  await page.waitForFunction(
    (s) => (document.querySelector('[role="timer"]')?.textContent ?? "0:00").split(":").reduce((acc, p) => acc * 60 + Number(p), 0) >= s,
    seconds,
    { timeout, polling },
  );
}

/**
 * Collects what goes wrong in `page` into `problems`: its uncaught errors
 * ("pageerror: …") and, unless `console` is false, its console errors
 * ("console: …") but the no-update-key notice and the missing alerts service's; a `console` function is asked
 * first about each console error and keeps those it answers true for.
 */
export function watchProblems(page, problems = [], { console: consoleErrors = true } = {}) {
  page.on("pageerror", (e) => problems.push(`pageerror: ${e.message}`));
  if (consoleErrors) {
    page.on("console", (m) => {
      if (m.type() !== "error" || isNoUpdateKeyNotice(m.text())) return;
      if (typeof consoleErrors === "function" && consoleErrors(m.text())) return;
      problems.push(`console: ${m.text()}`);
    });
  }
  return problems;
}

// A machine without a camera: every request for video finds no device.
function withoutCamera() {
  const media = navigator.mediaDevices;
  const getUserMedia = media.getUserMedia.bind(media);
  const enumerate = media.enumerateDevices.bind(media);
  media.getUserMedia = (constraints) =>
    constraints && constraints.video ? Promise.reject(new DOMException("Requested device not found", "NotFoundError")) : getUserMedia(constraints);
  media.enumerateDevices = async () => (await enumerate()).filter((d) => d.kind !== "videoinput");
}

/** Chromium's flags for fake capture devices whose microphone plays `recording` (a WAV). */
export const fakeDevices = (recording) => ["--use-fake-device-for-media-stream", `--use-file-for-fake-audio-capture=${recording}`];

/**
 * The app served on a data directory of its own, opened in Chromium as a test needs it.
 *
 * - `dog`: the dog's name or profile (`{name, breed, birthdate, photoPath, telemetry}`),
 *   stored before the page opens, which then waits for "NAME's Monitor"; without one
 *   the page opens on a first run.
 * - `sessions`: seedSessions' options, stored before the page opens.
 * - `microphone`: a WAV the fake microphone plays (with Chromium's fake camera);
 *   without one the page has no capture devices. `camera: false` hides the fake camera.
 * - `monitorPort: true`: the page names a free port for its phone monitor
 *   (`app.monitorPort`, `app.monitorOrigin`, `app.openPhone()`).
 * - `dialogs`: "dismiss" or "accept" each, kept in `app.dialogs`; "problem" counts
 *   each as a problem ("dialog: …") and dismisses it.
 * - `console`: as watchProblems'.
 * - `server` / `browser`: ones the caller owns and keeps (close leaves them running);
 *   `serve`: startServe's options otherwise; `chromiumArgs`: more flags.
 * - `theme`: the stored theme ("light", "dark") the page starts with.
 * - `context`: more newContext options; `initScripts`: functions or `{content}` run
 *   before the page's own; `beforeGoto(page, context, server)`: routes, permissions and the like.
 * - `path`: where the page opens (`/` unless given, may carry a query), `query`: more of its query.
 */
export async function openApp({
  dog = null,
  sessions = null,
  microphone = null,
  camera = true,
  monitorPort: wantsMonitorPort = false,
  dialogs: dialogMode = null,
  console: consoleErrors = true,
  server: givenServer = null,
  browser: givenBrowser = null,
  serve = {},
  chromiumArgs = [],
  colorScheme = "light",
  theme = null,
  viewport = { width: 1200, height: 1000 },
  context: contextOptions = {},
  initScripts = [],
  beforeGoto = null,
  path = "/",
  query = {},
} = {}) {
  const server = givenServer ?? (await startServe(serve));
  const owned = [];
  try {
    if (dog) await seedProfile(server, dog);
    if (sessions) await seedSessions(server, sessions);
    const monitorPort = wantsMonitorPort ? await freePort() : null;
    const browser = givenBrowser ?? (await launchChromium([...(microphone ? fakeDevices(microphone) : []), ...chromiumArgs]));
    if (!givenBrowser) owned.push(browser);
    const context = await browser.newContext({ colorScheme, viewport, ...contextOptions });
    owned.push(context);
    await context.addInitScript({ content: readFileSync(pageStepsPath, "utf8") });
    if (theme) await context.addInitScript((t) => localStorage.setItem("houndlog-theme", t), theme);
    if (!camera) await context.addInitScript(withoutCamera);
    for (const script of initScripts) await context.addInitScript(script);
    const page = await context.newPage();
    const problems = watchProblems(page, [], { console: consoleErrors });
    const dialogs = [];
    if (dialogMode) {
      page.on("dialog", (d) => {
        if (dialogMode === "problem") problems.push(`dialog: ${d.message()}`);
        else dialogs.push(d.message());
        void (dialogMode === "accept" ? d.accept() : d.dismiss());
      });
    }
    if (beforeGoto) await beforeGoto(page, context, server);
    const [pathname, search = ""] = path.split("?");
    const params = new URLSearchParams(search);
    for (const [key, value] of Object.entries({ ...query, token: server.token, ...(monitorPort ? { monitorPort } : {}) })) params.set(key, String(value));
    await page.goto(`${server.origin}${pathname}?${params}`);
    if (dog && pathname === "/") {
      const name = typeof dog === "string" ? dog : dog.name;
      await page.getByRole("heading", { name: `${name}'s Monitor` }).waitFor();
    }
    const monitorOrigin = monitorPort ? `http://127.0.0.1:${monitorPort}` : null;
    let phoneBrowser = null;
    return {
      server,
      browser,
      context,
      page,
      problems,
      dialogs,
      db: { select: (q, v) => sqlSelect(server, q, v), execute: (q, v) => sqlExecute(server, q, v) },
      monitorPort,
      monitorOrigin,
      /**
       * A phone's page (390 × 844, in a browser of its own) on the monitor URL, paired
       * with its key; `goto: false` leaves it blank, `initScript` runs before its own.
       */
      async openPhone({ initScript = null, goto = true } = {}) {
        phoneBrowser ??= await launchChromium();
        const phoneContext = await phoneBrowser.newContext({ colorScheme, viewport: { width: 390, height: 844 }, isMobile: true });
        if (initScript) await phoneContext.addInitScript(initScript);
        const phone = await phoneContext.newPage();
        if (goto) {
          const key = new URL(await server.bridge("get_monitor_url")).searchParams.get("key");
          await phone.goto(`${monitorOrigin}/?key=${key}`);
        }
        return phone;
      },
      async close() {
        await phoneBrowser?.close().catch(() => {});
        for (const thing of owned.reverse()) await thing.close().catch(() => {});
        if (!givenServer) await server.stop();
      },
    };
  } catch (error) {
    for (const thing of owned.reverse()) await thing.close().catch(() => {});
    if (!givenServer) await server.stop();
    throw error;
  }
}
