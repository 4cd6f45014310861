// A filmed live session whose process is killed (SIGKILL) in Chromium against
// `houndlog --serve`, with the fake camera and a fake microphone playing
// barks, at several moments: soon after the first detection, 20 s in, and
// just after Finish was pressed. The next start on the same data directory
// finishes the session with its events and statistics, makes its reel from
// the leftover recording, says so, loses no event row the page saw stored,
// and leaves the database intact. So does a finished session whose reel job
// was killed between its clips and its reel.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, statSync } from "node:fs";
import { join } from "node:path";
import {
  startServe,
  clockSeconds,
  launchChromium,
  openApp,
  artifactPath,
  fakeDevices,
  scratchDir,
  seedEvents,
  seedProfile,
  seedSessions,
  sqlSelect as select,
  stitchRecording,
  until,
  utcText,
} from "./harness.mjs";

const NOTICE = "Recovered an interrupted report card";
let workDir;
let browser;

before(async () => {
  workDir = scratchDir();
  const barks = stitchRecording(["bark_fs328730_ivolipa", "bark_fs102547_rottweiler_a", "bark_fs180256_pug"], { gap: 3 });
  browser = await launchChromium(fakeDevices(barks));
});
after(async () => {
  await browser?.close();
});

/** Seconds of packets ffmpeg reads from a file (0 when it reads none or fails). */
function readableSeconds(path) {
  const run = spawnSync("ffmpeg", ["-hide_banner", "-nostdin", "-v", "error", "-nostats", "-progress", "pipe:1", "-i", path, "-map", "0", "-c", "copy", "-f", "null", "-"], {
    encoding: "utf8",
  });
  const times = [...run.stdout.matchAll(/out_time_us=(\d+)/g)].map((m) => Number(m[1]) / 1e6);
  return run.status === 0 && times.length > 0 ? times.at(-1) : 0;
}

/** The app of `server` in the shared browser, its dialogs dismissed. */
const openPage = (server) => openApp({ server, browser, viewport: { width: 1200, height: 900 }, dialogs: "dismiss" });

/** Waits in the running page until the kill moment; answers the session clock shown then. */
const MOMENTS = [
  {
    name: "soon after the first detection",
    async reach(page) {
      await page.waitForFunction(() => document.querySelectorAll('[aria-label="Detections"] li').length >= 1, undefined, { timeout: 90_000, polling: 100 });
      return clockSeconds(page);
    },
  },
  {
    name: "20 s into the session",
    async reach(page) {
      await page.waitForFunction(
        () =>
          (document.querySelector('[role="timer"]')?.textContent ?? "0:00").split(":").reduce((acc, p) => acc * 60 + Number(p), 0) >= 20 &&
          document.querySelectorAll('[aria-label="Detections"] li').length >= 2,
        undefined,
        { timeout: 90_000, polling: 250 },
      );
      return clockSeconds(page);
    },
  },
  {
    name: "just after Finish was pressed",
    async reach(page) {
      await page.waitForFunction(() => document.querySelectorAll('[aria-label="Detections"] li').length >= 1, undefined, { timeout: 90_000, polling: 250 });
      const shown = await clockSeconds(page);
      await page.getByRole("button", { name: "Finish Report Card" }).click({ timeout: 60_000 });
      // Inside the recorder's stop: the last pieces are still on their way.
      await new Promise((r) => setTimeout(r, 300));
      return shown;
    },
  },
];

for (const moment of MOMENTS) {
  test(`killed ${moment.name}: the next start recovers the session, its statistics and its reel`, async (t) => {
    const dataDir = mkdtempSync(join(workDir, "data-"));
    let server = await startServe({ dataDir });
    try {
      await seedProfile(server, "Biscuit");
      const first = await openPage(server);
      const { page } = first;
      // Every event row whose insert the service answered, by its id.
      const acknowledged = [];
      page.on("requestfinished", async (request) => {
        if (!request.url().endsWith("/__bridge") || !request.postData()?.includes("INSERT INTO vocalization_events")) return;
        const reply = await (await request.response())?.json().catch(() => null);
        if (reply && "ok" in reply) acknowledged.push(reply.ok[1]);
      });
      const clickedAt = Date.now();
      await page.getByRole("button", { name: "Start Biscuit's Report Card" }).click();
      await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 60_000 });
      const [{ id: sessionId }] = await select(server, "SELECT id FROM sessions");
      const shownClock = await moment.reach(page).catch(async (error) => {
        await page.screenshot({ path: artifactPath(`session-kill-${MOMENTS.indexOf(moment)}-timeout.png`) });
        throw error;
      });
      await server.kill("SIGKILL");
      // The session began after the click: no recovered end can lie beyond this.
      const upTo = Math.ceil((Date.now() - clickedAt) / 1000);
      // Answers that were on their way when the process died have been read by now.
      await new Promise((r) => setTimeout(r, 200));
      await first.close();

      const recording = join(dataDir, "clips", String(sessionId), "full_recording.webm");
      const leftover = join(workDir, `leftover-${sessionId}-${Date.now()}.webm`);
      const recorded = existsSync(recording) ? (copyFileSync(recording, leftover), readableSeconds(leftover)) : 0;
      t.diagnostic(`killed at ${shownClock} s on the clock, ${upTo} s after the click: ${acknowledged.length} events acknowledged, ${recorded.toFixed(1)} s of recording readable`);

      // Read with the sqlite3 shell while no process has the database open.
      const unfinished =
        execFileSync("sqlite3", [join(dataDir, "houndlog.db"), `SELECT ended_at IS NULL FROM sessions WHERE id = ${Number(sessionId)}`], {
          encoding: "utf8",
        }).trim() === "1";
      t.diagnostic(unfinished ? "the row was left unfinished" : "the row was ended before the kill");
      server = await startServe({ dataDir });
      const second = await openPage(server);
      const again = second.page;
      await again.getByRole("status").filter({ hasText: NOTICE }).waitFor({ timeout: 30_000 });
      await again.screenshot({ path: artifactPath(`session-kill-${MOMENTS.indexOf(moment)}.png`) });

      const [session] = await select(server, "SELECT * FROM sessions WHERE id = $1", [sessionId]);
      assert.notEqual(session.ended_at, null, "the session is finished");
      const events = await select(server, "SELECT * FROM vocalization_events WHERE session_id = $1 ORDER BY id", [sessionId]);
      const ids = new Set(events.map((e) => e.id));
      assert.deepEqual(acknowledged.filter((id) => !ids.has(id)), [], "every acknowledged event row is there");
      // The end is the latest of heartbeat, events and recording: at least the clock shown before
      // the kill less one heartbeat period, at most the time the test saw pass since its click.
      const lastEvent = Math.max(0, ...events.map((e) => e.session_offset_ms / 1000));
      assert.ok(session.duration_seconds >= Math.ceil(lastEvent), `duration ${session.duration_seconds} s holds the last event at ${lastEvent} s`);
      assert.ok(
        session.duration_seconds >= shownClock - 6 && session.duration_seconds <= upTo,
        `duration ${session.duration_seconds} s, clock showed ${shownClock} s, ${upTo} s from the click to the kill`,
      );
      const [{ endsAtItsLength }] = await select(
        server,
        "SELECT ended_at = datetime(started_at, printf('+%d seconds', duration_seconds)) AS endsAtItsLength FROM sessions WHERE id = $1",
        [sessionId],
      );
      if (unfinished) assert.equal(endsAtItsLength, 1, "the row ends at its best known end, not at the restart");
      assert.ok(session.duration_seconds >= Math.floor(recorded), `duration ${session.duration_seconds} s holds the ${recorded} s recorded`);
      const [stats] = await until("the statistics", () => select(server, "SELECT * FROM session_stats WHERE session_id = $1", [sessionId]), 10_000);
      assert.equal(stats.total_vocalizations, events.length);

      if (events.length > 0 && recorded > 0) {
        // The reel job's toast ends as "Report card ready", or as "Import failed" when a step failed.
        const ended = again.getByText("Report card ready", { exact: true }).or(again.getByText("Import failed"));
        await ended.waitFor({ timeout: 180_000 });
        assert.equal(await ended.textContent(), "Report card ready");
        const reel = await server.bridge("get_reel_path", { sessionId });
        assert.ok(reel && statSync(reel).size > 0, `reel ${reel}`);
        const clipped = await select(server, "SELECT id FROM vocalization_events WHERE session_id = $1 AND clip_path IS NOT NULL", [sessionId]);
        assert.ok(clipped.length > 0, "clips noted on their events");
        assert.equal(existsSync(recording), false, "the reel job has used up the recording");
      } else {
        // Without events or anything readable there is no reel, and the recording is kept as it was.
        assert.equal(await server.bridge("get_reel_path", { sessionId }), null);
        if (existsSync(leftover)) assert.equal(statSync(recording).size, statSync(leftover).size);
      }
      const [check] = await select(server, "PRAGMA integrity_check");
      assert.equal(check.integrity_check, "ok");
      await second.close();
    } finally {
      await server.stop();
    }
  });
}

// The reel job noted every clip on its event and was killed before the stitch:
// the row is finished and no event waits for a clip, so only the recording
// still on disk tells that the reel was never made.
test("killed after the clips, before the reel was stitched: the next start makes the reel from the recording", async () => {
  const dataDir = mkdtempSync(join(workDir, "data-"));
  const server = await startServe({ dataDir });
  try {
    await seedProfile(server, "Biscuit");
    const now = Date.now();
    const [sessionId] = await seedSessions(server, {
      rows: [{ started_at: utcText(now - 60_000), ended_at: utcText(now - 48_000), duration_seconds: 12 }],
      stats: () => false,
    });
    const sessionDir = join(dataDir, "clips", String(sessionId));
    await seedEvents(
      server,
      sessionId,
      [3000, 8000].map((offset) => ({ offsetMs: offset, type: "bark", confidence: 0.9, clipPath: join(sessionDir, `clip_${offset}ms.mp4`) })),
    );
    mkdirSync(sessionDir, { recursive: true });
    const recording = join(sessionDir, "full_recording.webm");
    execFileSync("ffmpeg", [
      "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15:duration=12", "-f", "lavfi", "-i", "sine=frequency=440:duration=12",
      "-c:v", "libvpx", "-b:v", "200k", "-c:a", "libopus", "-shortest", recording,
    ]);

    const app = await openPage(server);
    const { page } = app;
    await page.getByRole("status").filter({ hasText: NOTICE }).waitFor({ timeout: 30_000 });
    const ended = page.getByText("Report card ready", { exact: true }).or(page.getByText("Import failed"));
    await ended.waitFor({ timeout: 120_000 });
    assert.equal(await ended.textContent(), "Report card ready");
    const reel = await server.bridge("get_reel_path", { sessionId });
    assert.ok(reel && statSync(reel).size > 0, `reel ${reel}`);
    for (const { clip_path } of await select(server, "SELECT clip_path FROM vocalization_events WHERE session_id = $1", [sessionId]))
      assert.ok(statSync(clip_path).size > 0, `clip ${clip_path}`);
    assert.equal(existsSync(recording), false, "the reel job has used up the recording");
    const [{ duration_seconds }] = await select(server, "SELECT duration_seconds FROM sessions WHERE id = $1", [sessionId]);
    assert.equal(duration_seconds, 12, "a finished row keeps its own end");
    await app.close();
  } finally {
    await server.stop();
  }
});
