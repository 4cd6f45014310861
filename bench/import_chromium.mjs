// A 10-minute recording imported end to end in Chromium against
// `houndlog --serve`: the time of each step of the import job (model,
// extract, decode, analyse, save, clips, reel), the real-time factor of the
// analysis and of the whole, the longest main-thread task while analysing,
// and how long a live chunk (one second at 48 kHz, classified on the same
// model every second, as the live listener does) waits while an import runs.
//
//   cd ui && HOUNDLOG_EXE=/path/to/houndlog node ../bench/import_chromium.mjs
//
// The recording (H.264/AAC, 320x240, barks every 30 s over low noise) is made
// once with ffmpeg and kept in $TMPDIR/houndlog-bench-import/.
//
// IMPORT_BENCH_ANALYSIS names where the analysis runs, in turn, each on a
// fresh page: "worker" (as shipped) and "page" (the page's own thread, as
// when no worker can start); default "worker,page,worker,page", so the two
// are measured interleaved under the same load.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { startServe, launchChromium, sharedDir } from "../ui/e2e/harness.mjs";

const SECONDS = Number(process.env.IMPORT_BENCH_SECONDS ?? 600);
const VARIANTS = (process.env.IMPORT_BENCH_ANALYSIS ?? "worker,page,worker,page").split(",");
const BARK_EVERY = 30;
const cacheDir = join(tmpdir(), "houndlog-bench-import");
const recording = join(cacheDir, `dog-${SECONDS}s.mp4`);

function makeRecording() {
  mkdirSync(cacheDir, { recursive: true });
  if (existsSync(recording)) return;
  const bark = join(sharedDir, "fixtures/audio/bark_fs102547_rottweiler_a.16k.wav");
  const count = Math.floor((SECONDS - 5) / BARK_EVERY);
  const split = `[1]asplit=${count}${Array.from({ length: count }, (_, i) => `[s${i}]`).join("")}`;
  const delays = Array.from({ length: count }, (_, i) => `[s${i}]adelay=${(i * BARK_EVERY + 10) * 1000}[b${i}]`);
  const mix = `[0]${Array.from({ length: count }, (_, i) => `[b${i}]`).join("")}amix=inputs=${count + 1}:duration=first:normalize=0[a]`;
  execFileSync("ffmpeg", [
    "-hide_banner", "-loglevel", "error", "-y",
    "-f", "lavfi", "-i", `anoisesrc=color=pink:amplitude=0.01:sample_rate=44100:duration=${SECONDS}`,
    "-i", bark,
    "-f", "lavfi", "-i", `testsrc=size=320x240:rate=10:duration=${SECONDS}`,
    "-filter_complex", [split, ...delays, mix].join(";"),
    "-map", "2:v", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
    "-c:a", "aac", "-ac", "2", "-shortest", recording,
  ]);
}

/**
 * CPU seconds used so far by the browser and all its descendants. On a
 * shared, busy machine wall time stretches with everyone else's load; the
 * CPU time of the analysis says what it costs on this machine alone.
 */
function browserCpuSeconds(rootPid) {
  const stats = readdirSync("/proc")
    .filter((d) => /^\d+$/.test(d))
    .flatMap((pid) => {
      try {
        const text = readFileSync(`/proc/${pid}/stat`, "utf8");
        const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
        return [{ pid: Number(pid), ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) }];
      } catch {
        return [];
      }
    });
  const family = new Set([rootPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of stats) if (!family.has(p.pid) && family.has(p.ppid)) grew = family.add(p.pid) !== undefined;
  }
  return stats.filter((p) => family.has(p.pid)).reduce((sum, p) => sum + p.ticks, 0) / 100;
}

/** Polls the job from Node, noting the browser's CPU time when the analysis starts and ends. */
async function watchAnalysisCpu(page, rootPid, jobId, done) {
  let start = null;
  let end = null;
  while (!done.value) {
    const status = await page
      .evaluate((id) => window.__houndlog.imports.record(id)?.steps.find((s) => s.id === "analyze")?.status ?? null, jobId)
      .catch(() => null);
    const cpu = browserCpuSeconds(rootPid);
    if (status === "running" && start === null) start = cpu;
    if (status === "done" && end === null) end = cpu;
    await new Promise((r) => setTimeout(r, 100));
  }
  return start !== null && end !== null ? end - start : null;
}

/** In the page: follows the job's steps and the main thread's long tasks; optionally probes live chunks. */
async function runImport(page, { probeLive }) {
  return page.evaluate(
    async ({ path, probeLive }) => {
      const hooks = window.__houndlog.imports;
      const longTasks = [];
      const observer = new PerformanceObserver((list) => {
        for (const e of list.getEntries()) longTasks.push({ start: e.startTime, duration: e.duration });
      });
      observer.observe({ type: "longtask", buffered: false });

      if ((await window.__houndlog.invoke("plugin:dialog|open", {})) !== path) throw new Error("the open dialog picked another file");
      const t0 = performance.now();
      const id = hooks.start(path);
      const marks = {};
      const probes = [];
      let probing = probeLive;
      let next = performance.now() + 1000;
      const probe = async () => {
        while (probing) {
          await new Promise((r) => setTimeout(r, Math.max(0, next - performance.now())));
          if (!probing) break;
          const arrival = next;
          next += 1000;
          const start = performance.now();
          await hooks.classifyLiveChunk(48000);
          probes.push({ arrival, start, end: performance.now() });
        }
      };
      const probing$ = probe();
      await new Promise((resolve) => {
        const poll = setInterval(() => {
          const record = hooks.record(id);
          const now = performance.now();
          for (const s of record.steps) {
            marks[s.id] ??= {};
            if (s.status !== "pending" && marks[s.id].start === undefined) marks[s.id].start = now;
            if ((s.status === "done" || s.status === "error") && marks[s.id].end === undefined) marks[s.id].end = now;
          }
          if (record.done) {
            clearInterval(poll);
            resolve();
          }
        }, 10);
      });
      probing = false;
      await probing$;
      observer.disconnect();
      const record = hooks.record(id);
      const a = marks.analyze;
      const duringAnalysis = longTasks.filter((t) => t.start + t.duration >= a.start && t.start <= a.end);
      return {
        totalMs: performance.now() - t0,
        record,
        marks,
        longTasksDuringAnalysis: duringAnalysis.length,
        longestTaskDuringAnalysisMs: duringAnalysis.reduce((m, t) => Math.max(m, t.duration), 0),
        longestTaskOverallMs: longTasks.reduce((m, t) => Math.max(m, t.duration), 0),
        probes: probes.filter((p) => p.start >= a.start && p.arrival <= a.end),
      };
    },
    { path: recording, probeLive },
  );
}

const round = (x, k = 0) => Math.round(x * 10 ** k) / 10 ** k;
const quantile = (xs, q) => {
  if (xs.length === 0) return null;
  const s = [...xs].sort((x, y) => x - y);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

makeRecording();
const tmp = join(cacheDir, "tmp");
mkdirSync(tmp, { recursive: true });
// The recording is the open dialog's pick: the one file outside its folders the app reads.
const server = await startServe({ env: { TMPDIR: tmp, HOUNDLOG_SERVE_OPEN_PATH: recording } });
const browser = await launchChromium();
try {
  for (const variant of VARIANTS) {
    const page = await browser.newPage();
    await page.goto(`${server.url}${server.url.includes("?") ? "&" : "?"}analysis=${variant}`);
    await page.waitForFunction(() => window.__houndlog?.imports);
    let idleChunkMs = null;
    // The browser is this process's child.
    const rootPid = readdirSync("/proc")
      .filter((d) => /^\d+$/.test(d))
      .find((pid) => {
        try {
          const text = readFileSync(`/proc/${pid}/stat`, "utf8");
          const ppid = Number(text.slice(text.lastIndexOf(")") + 2).split(" ")[1]);
          return ppid === process.pid && /chrom/i.test(readFileSync(`/proc/${pid}/comm`, "utf8"));
        } catch {
          return false;
        }
      });
    // The page numbers its imports from 1, one per run.
    for (const [run, probeLive] of [false, true].entries()) {
      const done = { value: false };
      const load = loadavg()[0];
      const cpuWatch = rootPid ? watchAnalysisCpu(page, Number(rootPid), `import-${run + 1}`, done) : Promise.resolve(null);
      const r = await runImport(page, { probeLive }).finally(() => (done.value = true));
      const analysisCpuSeconds = await cpuWatch;
      if (r.record.error) throw new Error(r.record.error);
      const step = (id) => round(r.marks[id].end - r.marks[id].start);
      const analysisMs = r.marks.analyze.end - r.marks.analyze.start;
      const waits = r.probes.map((p) => p.start - p.arrival);
      const latencies = r.probes.map((p) => p.end - p.arrival);
      const workerScripts = await page.evaluate(
        () => performance.getEntriesByType("resource").filter((e) => e.name.includes("analysis.worker")).length,
      );
      const row = {
        run: probeLive ? "with_live_chunks" : "import_only",
        analysis_in: variant,
        worker_started: workerScripts > 0,
        recordingSeconds: SECONDS,
        detections: r.record.detectionCount,
        steps_ms: Object.fromEntries(["model", "extract", "decode", "analyze", "save", "clips", "reel"].map((s) => [s, step(s)])),
        total_ms: round(r.totalMs),
        analysis_realtime_factor: round((SECONDS * 1000) / analysisMs, 1),
        analysis_browser_cpu_s: analysisCpuSeconds === null ? null : round(analysisCpuSeconds, 1),
        analysis_realtime_factor_per_cpu_second: analysisCpuSeconds ? round(SECONDS / analysisCpuSeconds, 1) : null,
        load_average_1min: round(load, 1),
        whole_realtime_factor: round((SECONDS * 1000) / r.totalMs, 1),
        longest_task_during_analysis_ms: round(r.longestTaskDuringAnalysisMs),
        long_tasks_during_analysis: r.longTasksDuringAnalysis,
        longest_task_overall_ms: round(r.longestTaskOverallMs),
      };
      if (!probeLive) {
        // A live chunk on an idle page, once the model is loaded: the baseline.
        idleChunkMs = await page.evaluate(async () => {
          const ms = [];
          for (let i = 0; i < 9; i++) {
            const t = performance.now();
            await window.__houndlog.imports.classifyLiveChunk(48000);
            ms.push(performance.now() - t);
          }
          return ms.sort((a, b) => a - b)[4];
        });
        row.idle_live_chunk_ms_median = round(idleChunkMs, 1);
      } else {
        Object.assign(row, {
          live_chunks: r.probes.length,
          live_wait_ms_median: round(quantile(waits, 0.5), 1),
          live_wait_ms_p95: round(quantile(waits, 0.95), 1),
          live_wait_ms_max: round(Math.max(...waits), 1),
          live_latency_ms_median: round(quantile(latencies, 0.5), 1),
          live_latency_ms_max: round(Math.max(...latencies), 1),
        });
      }
      console.log(JSON.stringify(row));
    }
    await page.close();
  }
  const left = readdirSync(tmp, { recursive: true }).filter((n) => String(n).includes("houndlog_audio_"));
  if (left.length) console.log(JSON.stringify({ leftover_temp_wavs: left }));
} finally {
  await browser.close();
  await server.stop();
}
