// How soon an owner's phone hears of an episode, in Chromium against
// `houndlog --serve`: the fake microphone loops known barks far enough apart
// that each one is an episode of its own (one detection in a 10 s window,
// no cool-down), a loopback receiver stands for the ntfy server, and each
// alert's latency is the time from the detection showing in the page's log
// to the receiver taking the request. Median and maximum over the episodes
// against the goal (median ≤ 1 s). Two more references for each alert: the
// page's send_alert call (the core's queue and the request alone), and the
// end of the detected chunk's sound (chunkEndedAt of the detection the page
// publishes: classification and the whole way out).
//
//   cd ui && HOUNDLOG_EXE=$PWD/../build/houndlog node ../bench/alert_latency_chromium.mjs [episodes=20]
import { createServer } from "node:http";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServe, launchChromium, fakeDevices, seedProfile } from "../ui/e2e/harness.mjs";
import { stitchBarks } from "./bark_microphone.mjs";

const episodes = Number(process.argv[2] ?? 20);
// Past the window after a bark's last detection (the listener's 4 s cool-down
// can give a long bark two), so every bark starts an episode of its own.
const SPACING_S = 16;

/** A loopback stand-in for ntfy: the wall-clock ms of each request, answered 200. */
function startReceiver() {
  const arrivals = [];
  const server = createServer((req, res) => {
    const at = Date.now();
    req.resume();
    req.on("end", () => {
      arrivals.push({ at, method: req.method, url: req.url });
      res.writeHead(200, { "Content-Type": "application/json" }).end("{}");
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ server, arrivals, port: server.address().port })));
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

if (import.meta.url === `file://${process.argv[1]}`) {
  const workDir = mkdtempSync(join(tmpdir(), "houndlog-alert-latency-"));
  const receiver = await startReceiver();
  const server = await startServe();
  const browser = await launchChromium(fakeDevices(stitchBarks(workDir, SPACING_S)));
  try {
    await seedProfile(server, "Biscuit");
    const settings = await server.bridge("get_alert_settings");
    await server.bridge("save_alert_settings", {
      settings: {
        ...settings,
        rule: { vocalizations: 1, windowSeconds: 10, cooldownMinutes: 0, quietMode: false, alertOnFirstDetection: false },
        ntfy: { ...settings.ntfy, enabled: true, server: `http://127.0.0.1:${receiver.port}`, topic: "houndlog-bench" },
      },
    });
    const context = await browser.newContext({ viewport: { width: 1200, height: 1000 } });
    // When each detection reaches the log, when the page asks the core to
    // send, and when each detected chunk's sound ended, on the machine's one clock.
    await context.addInitScript(() => {
      window.__seen = [];
      window.__sendCalls = [];
      window.__chunkEnds = [];
      new MutationObserver(() => {
        const rows = document.querySelectorAll('[aria-label="Detections"] li').length;
        while (window.__seen.length < rows) window.__seen.push(Date.now());
      }).observe(document, { subtree: true, childList: true });
      const fetchOf = window.fetch.bind(window);
      window.fetch = (input, init) => {
        const body = typeof init?.body === "string" ? init.body : "";
        if (body.includes('"cmd":"send_alert"')) window.__sendCalls.push(Date.now());
        if (body.includes('"cmd":"push_monitor_stats"') && body.includes("chunkEndedAt")) {
          const stats = JSON.parse(JSON.parse(body).args.statsJson);
          if (stats.event?.chunkEndedAt) window.__chunkEnds.push(stats.event.chunkEndedAt);
        }
        return fetchOf(input, init);
      };
    });
    const page = await context.newPage();
    page.on("dialog", (dialog) => void dialog.accept());
    await page.goto(`${server.origin}/?token=${server.token}`);
    await page.getByRole("button", { name: "Start Biscuit's Report Card" }).click();
    await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 120_000 });
    const deadline = Date.now() + (episodes + 3) * SPACING_S * 1000 * 2;
    while (receiver.arrivals.length < episodes && Date.now() < deadline) await new Promise((r) => setTimeout(r, 1000));
    const { seen, sendCalls, chunkEnds } = await page.evaluate(() => ({ seen: window.__seen, sendCalls: window.__sendCalls, chunkEnds: window.__chunkEnds }));
    await page.getByRole("button", { name: "Finish Report Card" }).click();

    // Each alert answers the first detection after the previous episode ended.
    const firstOfEach = (times) => {
      const starts = [];
      for (const at of times) if (!starts.length || at - starts.at(-1).last > SPACING_S * 1000 * 0.6) starts.push({ at, last: at });
      else starts.at(-1).last = at;
      return starts.map((s) => s.at);
    };
    const arrivals = receiver.arrivals.slice(0, episodes).map((a) => a.at);
    const report = (what, references) => {
      const latencies = arrivals.map((at, i) => at - (references[i] ?? NaN)).filter(Number.isFinite);
      console.log(`${what}: median ${median(latencies).toFixed(0)} ms, max ${Math.max(...latencies).toFixed(0)} ms over ${latencies.length}`);
      return latencies;
    };
    console.log(`episodes: ${receiver.arrivals.length} alerts for ${firstOfEach(seen).length} bursts of ${seen.length} detections`);
    const fromLog = report("from the detection in the log (the goal's reference; the row is drawn a frame after the detection, so a few ms may be negative)", firstOfEach(seen));
    report("from the page's send_alert call", sendCalls);
    report("from the end of the detected chunk's sound", firstOfEach(chunkEnds));
    console.log(`latencies from the log ms: ${fromLog.join(", ")}`);
    console.log(`goal: median ≤ 1000 ms from the detection: ${median(fromLog) <= 1000 ? "met" : "not met"}`);
  } finally {
    await browser.close().catch(() => {});
    await server.stop();
    receiver.server.close();
    rmSync(workDir, { recursive: true, force: true });
  }
}
