// The page's main-thread cost of showing a running live session, in Chromium
// against `houndlog --serve` with a fake microphone playing pink noise (its
// level differs on every animation frame, as with a real room) and no camera. Over a 10 s window while listening:
// React commits and the fibers that rendered in them (counted through the
// React developer-tools hook, which production React calls on each commit),
// the page's script, layout and style time (DevTools Performance metrics), and
// long-task time. The same window includes the YAMNet inference of each chunk.
//
//   cd ui && HOUNDLOG_EXE=/path/to/houndlog node ../bench/live_render_chromium.mjs [seconds]
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServe, launchChromium } from "../ui/e2e/harness.mjs";

const seconds = Number(process.argv[2] ?? 10);
const round = (x) => Math.round(x * 10) / 10;

const workDir = mkdtempSync(join(tmpdir(), "houndlog-render-"));
const noise = join(workDir, "noise.wav");
execFileSync("sox", ["-n", "-r", "16000", "-c", "1", "-b", "16", noise, "synth", "60", "pinknoise", "vol", "0.3"]);
const server = await startServe();
const browser = await launchChromium(["--use-fake-device-for-media-stream", `--use-file-for-fake-audio-capture=${noise}`]);
try {
  await server.bridge("plugin:sql|execute", {
    db: "sqlite:houndlog.db",
    query:
      "INSERT INTO pet_profile (id, name, breed, birthdate, photo_path, telemetry_enabled, updated_at) VALUES (1, 'Biscuit', NULL, NULL, NULL, 0, datetime('now'))",
    values: [],
  });
  const context = await browser.newContext({ viewport: { width: 1200, height: 1000 } });
  await context.addInitScript(() => {
    // Only the microphone: the camera's recording would add its own cost.
    const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = (constraints) => open({ ...constraints, video: false });
    const counts = { commits: 0, rendered: 0 };
    window.__renderCounts = counts;
    // A fiber rendered in a commit when it is not the same object as the one
    // shown before and its props or state changed, or it is new.
    const walk = (fiber) => {
      for (let f = fiber; f; f = f.sibling) {
        const old = f.alternate;
        const rendered = typeof f.type === "function" && (!old || old.memoizedProps !== f.memoizedProps || old.memoizedState !== f.memoizedState);
        if (rendered) counts.rendered++;
        // A subtree React bailed out of keeps the very child objects it had.
        if (f.child && (!old || old.child !== f.child)) walk(f.child);
      }
    };
    window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      checkDCE: () => {},
      onScheduleFiberRoot: () => {},
      onCommitFiberUnmount: () => {},
      onPostCommitFiberRoot: () => {},
      onCommitFiberRoot: (_id, root) => {
        counts.commits++;
        walk(root.current.child);
      },
    };
    window.__longTaskMs = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longTaskMs += entry.duration;
    }).observe({ type: "longtask", buffered: false });
  });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  await page.goto(server.url);
  await page.getByRole("button", { name: "Start Biscuit's Report Card" }).click();
  await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 60_000 });
  // Past the model's warm-up and the first classifications.
  await page.waitForTimeout(3000);

  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const pageCounts = () => page.evaluate(() => ({ ...window.__renderCounts, longTaskMs: window.__longTaskMs }));
  const m0 = await metrics();
  const c0 = await pageCounts();
  await page.waitForTimeout(seconds * 1000);
  const m1 = await metrics();
  const c1 = await pageCounts();
  const ms = (name) => round((m1[name] - m0[name]) * 1000);
  console.log(
    JSON.stringify({
      seconds,
      react_commits: c1.commits - c0.commits,
      components_rendered: c1.rendered - c0.rendered,
      script_ms: ms("ScriptDuration"),
      layout_ms: ms("LayoutDuration"),
      recalc_style_ms: ms("RecalcStyleDuration"),
      task_ms: ms("TaskDuration"),
      long_task_ms: round(c1.longTaskMs - c0.longTaskMs),
    }),
  );
} finally {
  await browser.close();
  await server.stop();
  rmSync(workDir, { recursive: true, force: true });
}
