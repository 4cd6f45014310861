// The trainer's exports of 5,000 sessions (each with a plan, a context, five
// detections and, for one in three, an episode), in Chromium against
// `houndlog --serve`: ms from the click on "Export CSV" / "Export JSON" to
// the page saying the file is saved (the reads, the text and the staged
// write), median of several runs, and the file's size.
//
//   cd ui && HOUNDLOG_EXE=/path/to/houndlog node ../bench/training_export_chromium.mjs [runs]
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServe, launchChromium } from "../ui/e2e/harness.mjs";
import { seedProfile, seedSessions, sqlExecute } from "../ui/e2e/seed-sessions.mjs";

const runs = Number(process.argv[2] ?? 5);
const SESSIONS = 5000;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const work = mkdtempSync(join(tmpdir(), "houndlog-export-bench-"));
const out = join(work, "rex-training.export");
const server = await startServe({ env: { HOUNDLOG_SERVE_SAVE_PATH: out } });
const browser = await launchChromium();
try {
  await seedProfile(server, "Rex");
  await seedSessions(server, { count: SESSIONS, varied: true, spacingHours: 6 });
  await sqlExecute(
    server,
    "UPDATE sessions SET planned_seconds = 60 + (id % 40) * 30, context_who_left = 'Sam', context_exercise = 'walk', context_meal = id % 2, " +
      "context_medication = CASE WHEN id % 5 = 0 THEN 'trazodone, 50 mg' END, notes = 'Quiet \"mostly\", then a howl'",
  );
  await sqlExecute(
    server,
    "INSERT INTO vocalization_events (session_id, timestamp, session_offset_ms, event_type, confidence) " +
      "SELECT s.id, s.started_at, n.k * 240000, 'bark', 0.9 FROM sessions s, (SELECT 1 AS k UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5) n",
  );
  await sqlExecute(
    server,
    "INSERT INTO distress_episodes (session_id, start_ms, end_ms, vocalization_count, types) SELECT id, 240000, 960000, 4, 'bark' FROM sessions WHERE id % 3 = 0",
  );
  const page = await (await browser.newContext({ viewport: { width: 1200, height: 900 } })).newPage();
  await page.goto(`${server.origin}/dashboard?token=${server.token}`);
  await page.getByTestId("training-plan").waitFor({ timeout: 60_000 });

  const result = { sessions: SESSIONS, runs };
  for (const kind of ["CSV", "JSON"]) {
    const times = [];
    for (let i = 0; i < runs; i++) {
      times.push(
        await page.evaluate(
          (label) =>
            new Promise((resolve, reject) => {
              const before = document.querySelector('[data-testid="export-status"]')?.textContent ?? null;
              const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === `Export ${label}`);
              const t0 = performance.now();
              button.click();
              const poll = () => {
                const status = document.querySelector('[data-testid="export-status"]');
                const text = status?.textContent ?? null;
                // Each run saves the same file: a new answer is the button enabled again with a status.
                if (text !== null && !button.disabled && (text !== before || performance.now() - t0 > 50)) {
                  if (status.getAttribute("role") === "alert") reject(new Error(text));
                  else resolve(performance.now() - t0);
                } else requestAnimationFrame(poll);
              };
              requestAnimationFrame(poll);
            }),
          kind,
        ),
      );
    }
    result[kind] = { medianMs: Math.round(median(times)), maxMs: Math.round(Math.max(...times)), bytes: statSync(out).size };
  }
  console.log(JSON.stringify(result));
} finally {
  await browser.close();
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}
