// A filmed live session in Chromium against `houndlog --serve` whose data
// directory is a small tmpfs that fills up mid-session: the recording stops
// with the reason on screen and keeps what it stored, detections go on (their
// rows stored or refused with SQLite's own error), the session finishes and
// its reel is cut from the part recorded; once space is back a new session
// films again. Mounting needs root; where it is refused the test skips and
// says why.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { closeSync, existsSync, mkdtempSync, openSync, rmSync, statSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openApp, artifactPath, stitchRecording, until } from "./harness.mjs";

let dataDir;
let refusal = null;

before(() => {
  dataDir = mkdtempSync(join(tmpdir(), "houndlog-fulldisk-data-"));
  const mount = spawnSync("mount", ["-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", dataDir], { encoding: "utf8" });
  if (mount.status !== 0) refusal = `mounting a tmpfs on ${dataDir} was refused (${(mount.stderr || mount.error?.message || "").trim().split("\n")[0]}); this test needs root`;
});

after(() => {
  if (!refusal) {
    const umount = spawnSync("umount", ["-l", dataDir], { encoding: "utf8" });
    if (umount.status !== 0) console.error(`umount ${dataDir}: ${umount.stderr}`);
  }
  rmSync(dataDir, { recursive: true, force: true });
});

/** Takes every free byte of the data directory with one file. */
function fillDisk(path) {
  const fd = openSync(path, "w");
  const block = Buffer.alloc(1 << 20, 0x46);
  try {
    for (let size = block.length; size >= 1; ) {
      try {
        writeSync(fd, block, 0, size);
      } catch (error) {
        if (error.code !== "ENOSPC") throw error;
        size = Math.floor(size / 16);
      }
    }
  } finally {
    closeSync(fd);
  }
}

function videoFrames(path) {
  const out = execFileSync(
    "ffprobe",
    ["-v", "quiet", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
    { encoding: "utf8" },
  );
  return Number(out.trim());
}

test("the disk fills mid-session: recording stops with its reason, the session finishes with a reel from the part kept, and the next session films again", async (t) => {
  if (refusal) {
    t.skip(refusal);
    return;
  }
  const barks = stitchRecording(["bark_fs328730_ivolipa", "bark_fs102547_rottweiler_a", "bark_fs180256_pug"], { gap: 4 });
  const chunkFailures = [];
  const insertFailures = [];
  const began = Date.now();
  const app = await openApp({
    serve: { dataDir },
    dog: "Biscuit",
    microphone: barks,
    dialogs: "problem",
    console: (text) => {
      if (text.startsWith("Failed to write recording chunk:")) chunkFailures.push(text);
      else if (text.startsWith("Failed to insert event:")) insertFailures.push(text);
      // Events after the recording's end have no picture to cut; the job says so and goes on.
      else if (/^Clip \d+ failed:/.test(text)) t.diagnostic(text);
      else return false;
      return true;
    },
  });
  const { page, server, problems } = app;
  const select = (query, values = []) => app.db.select(query, values);
  const filler = join(dataDir, "filler");
  try {
    const start = page.getByRole("button", { name: "Start Biscuit's Report Card" });
    await start.click();
    const clock = page.getByRole("timer", { name: "Session clock" });
    await clock.waitFor({ timeout: 60_000 });
    const camera = page.getByRole("region", { name: "Camera", exact: true });
    await camera.getByText("● REC").waitFor();
    const [{ id: first }] = await select("SELECT id FROM sessions");
    const recording = join(dataDir, "clips", String(first), "full_recording.webm");

    // A few pieces and a stored detection, then the disk is full.
    const detections = page.locator('[aria-label="Detections"] li');
    await until("pieces and a detection", async () => existsSync(recording) && statSync(recording).size > 100_000 && (await detections.count()) >= 1, 40_000);
    await until("the detection's row", async () => (await select("SELECT COUNT(*) AS n FROM vocalization_events"))[0].n >= 1, 5_000);
    fillDisk(filler);
    const seenAtFill = await detections.count();
    t.diagnostic(`filled at ${Date.now() - began} ms: ${statSync(recording).size} bytes of recording, ${seenAtFill} detections`);

    // The reason is on screen, the badge is off, and the session runs on.
    // A sentence first; the system's own text behind Details.
    const alert = page.getByTestId("recording-problem");
    await alert.waitFor({ timeout: 15_000 });
    assert.match(
      (await alert.innerText()).split("\n")[0],
      /^The disk is full\. The recording up to \d+:\d\d is kept; detection goes on\. Free some space to record again\.$/,
    );
    assert.equal(await alert.getByText(/No space left/).count(), 0, "the technical text waits behind Details");
    await alert.getByRole("button", { name: "Details" }).click();
    const reason = await alert.locator("pre").textContent();
    assert.match(reason, /^Recording stopped: Failed to append to recording .*full_recording\.webm: No space left on device \(os error 28\)\. The recording up to this point is kept\.$/);
    assert.equal(await camera.getByText("Recording stopped", { exact: true }).count(), 1);
    assert.equal(await camera.getByText("Stopped", { exact: true }).count(), 1, "the Camera card says the recording stopped");
    assert.equal(await camera.getByText("● REC").count(), 0);
    const keptSize = statSync(recording).size;
    const keptFrames = videoFrames(recording);
    assert.ok(keptFrames > 0, "the recording so far plays");

    // More detections while full: each row is stored or refused with SQLite's own error.
    await until("a detection on the full disk", async () => (await detections.count()) > seenAtFill, 30_000);
    const clockBefore = await clock.textContent();
    await new Promise((r) => setTimeout(r, 2_500));
    assert.notEqual(await clock.textContent(), clockBefore, "the session clock goes on");
    assert.equal(chunkFailures.length, 1, `one refused piece, no retries: ${chunkFailures.join(" | ")}`);
    assert.equal(statSync(recording).size, keptSize, "nothing was added after the refusal");
    for (const failure of insertFailures) assert.match(failure, /database or disk is full/);
    await page.screenshot({ path: artifactPath("full-disk-running.png") });

    // Space returns; the owner finishes.
    rmSync(filler);
    const shownAtFinish = await detections.count();
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await start.waitFor({ timeout: 30_000 });
    t.diagnostic(`finished at ${Date.now() - began} ms`);
    const [{ n: stored }] = await select("SELECT COUNT(*) AS n FROM vocalization_events WHERE session_id = $1", [first]);
    t.diagnostic(`${shownAtFinish} detections, ${stored} rows, ${insertFailures.length} refused: ${insertFailures.map((f) => f.split("\n")[0]).join(" | ")}`);
    // No detection vanished without its error.
    assert.ok(stored + insertFailures.length >= shownAtFinish);
    const [row] = await select("SELECT ended_at, duration_seconds FROM sessions WHERE id = $1", [first]);
    assert.ok(row.ended_at && row.duration_seconds > 0, `session ended: ${JSON.stringify(row)}`);
    assert.equal((await select("SELECT COUNT(*) AS n FROM session_stats WHERE session_id = $1", [first]))[0].n, 1);

    // The reel comes from the part recorded: the detections inside it have clips.
    await page.getByText("Report card ready", { exact: true }).waitFor({ timeout: 90_000 });
    t.diagnostic(`reel ready at ${Date.now() - began} ms`);
    const clips = await select("SELECT clip_path FROM vocalization_events WHERE session_id = $1 AND clip_path IS NOT NULL", [first]);
    assert.ok(clips.length >= 1, "at least the detection before the fill has its clip");
    for (const { clip_path } of clips) assert.ok(videoFrames(clip_path) > 0, `${clip_path} plays`);
    assert.ok(await server.bridge("get_reel_path", { sessionId: first }));

    // A new session films again.
    await start.click();
    await camera.getByText("● REC").waitFor({ timeout: 60_000 });
    const [{ id: second }] = await select("SELECT MAX(id) AS id FROM sessions");
    assert.notEqual(second, first);
    const next = join(dataDir, "clips", String(second), "full_recording.webm");
    const firstPiece = await until("the new recording", () => existsSync(next) && statSync(next).size, 15_000);
    await until("a later piece", () => statSync(next).size > firstPiece, 10_000);
    assert.equal(await page.getByTestId("recording-problem").count(), 0);
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await start.waitFor({ timeout: 30_000 });
    const [again] = await select("SELECT ended_at FROM sessions WHERE id = $1", [second]);
    assert.ok(again.ended_at);
    assert.equal(chunkFailures.length, 1);

    const [integrity] = await select("PRAGMA integrity_check");
    assert.deepEqual(integrity, { integrity_check: "ok" });
    assert.deepEqual(problems, []);
  } finally {
    await app.close();
    rmSync(filler, { force: true });
  }
});
