// A filmed live session in Chromium against `houndlog --serve`: the fake
// camera and a fake microphone playing barks stitched from the shared
// fixtures. While the session runs the recording file grows and holds video
// and sound; after the finish the reel job leaves one clip per event, with
// the bark audible in it, the reel and its thumbnail, and no recording. The
// model comes late, as on a machine's first start, so the listener starts
// listening seconds after the camera's microphone opened.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, existsSync, statSync } from "node:fs";
import { join } from "node:path";
import { openApp, artifactPath, scratchDir, sqlSelect as select, stitchRecording, until } from "./harness.mjs";

const CORE = { bark: 1.5, yip: 1, howl: 3, growl: 2.5, whimper: 2 };
const PADDING = 0.5;

function probe(path, entries) {
  return JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", entries, "-of", "json", path], { encoding: "utf8" }));
}

const streamTypes = (path) => probe(path, "stream=codec_type").streams.map((s) => s.codec_type).sort();
const durationOf = (path) => Number(probe(path, "format=duration").format.duration);

/** The loudest and the mean level of a file's sound, in dBFS (ffmpeg's volumedetect). */
function soundLevel(path) {
  const run = spawnSync("ffmpeg", ["-hide_banner", "-nostats", "-i", path, "-vn", "-af", "volumedetect", "-f", "null", "-"], {
    encoding: "utf8",
  });
  const read = (name) => {
    const m = new RegExp(`${name}: (-?[\\d.]+|-inf) dB`).exec(run.stderr);
    if (!m) throw new Error(`no ${name} for ${path}: ${run.stderr.slice(-400)}`);
    return m[1] === "-inf" ? -Infinity : Number(m[1]);
  };
  return { max: read("max_volume"), mean: read("mean_volume") };
}

test("a filmed session: growing recording with both streams, then clips on the barks, the reel and its thumbnail", async (t) => {
  // Five dogs 6.5 to 11 s apart: every clip must hold its bark, not the silence between two.
  // Uneven gaps, so that a clip placed seconds off cannot land on another dog's bark instead.
  // Each bark padded with digital silence to its own length in seconds.
  const recording = stitchRecording([
    { name: "bark_fs328730_ivolipa", length: 6.5 },
    { name: "bark_fs102547_rottweiler_a", length: 9.5 },
    { name: "bark_fs180256_pug", length: 7 },
    { name: "bark_fs102547_rottweiler_b", length: 11 },
    { name: "bark_at_bark2_replacement", length: 8 },
  ]);
  const app = await openApp({
    dog: "Biscuit",
    microphone: recording,
    dialogs: "problem",
    // The model arrives seconds late, as from a cold disk on the first start of the day: the
    // session's camera, with its microphone, opens long before the listener can listen.
    beforeGoto: (page) =>
      page.route("**/models/yamnet/model.json", async (route) => {
        await new Promise((r) => setTimeout(r, 4000));
        await route.continue();
      }),
  });
  const { page, server, problems } = app;
  const workDir = scratchDir();
  try {
    await page.getByRole("button", { name: "Start Biscuit's Report Card" }).click();
    const clock = page.getByRole("timer", { name: "Session clock" });
    await clock.waitFor({ timeout: 60_000 });
    const [{ id: sessionId }] = await select(server, "SELECT id FROM sessions");
    const folder = join(server.dataDir, "clips", String(sessionId));
    const full = join(folder, "full_recording.webm");

    // The badge shows a recording that runs; the preview plays the camera.
    const camera = page.getByRole("region", { name: "Camera" });
    await camera.getByText("● REC").waitFor();
    assert.equal(await camera.getByText("Recording full session").count(), 1);
    await page.waitForFunction(() => document.querySelector('[aria-label="Camera Preview"] video')?.videoWidth > 0);

    // The file grows piece by piece and is readable WebM while it does.
    const firstSize = await until("the first piece", () => existsSync(full) && statSync(full).size, 15_000);
    const grown = await until("a later piece", () => statSync(full).size > firstSize && statSync(full).size, 10_000);
    t.diagnostic(`recording ${firstSize} then ${grown} bytes`);
    const snapshot = join(workDir, "partial.webm");
    copyFileSync(full, snapshot);
    assert.deepEqual(streamTypes(snapshot), ["audio", "video"]);

    await page
      .waitForFunction(
        () => {
          const text = document.querySelector('[role="timer"]')?.textContent ?? "0:00";
          const seconds = text.split(":").reduce((acc, part) => acc * 60 + Number(part), 0);
          return seconds >= 36 && document.querySelectorAll('[aria-label="Detections"] li').length >= 3;
        },
        undefined,
        { timeout: 90_000, polling: 500 },
      )
      .catch(async (error) => {
        await page.screenshot({ path: artifactPath("recording-timeout.png") });
        throw error;
      });
    await page.screenshot({ path: artifactPath("recording-running.png") });
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await page.getByRole("button", { name: "Start Biscuit's Report Card" }).waitFor({ timeout: 30_000 });
    await page.getByText("Report card ready", { exact: true }).waitFor({ timeout: 90_000 });
    await page.screenshot({ path: artifactPath("recording-reel-ready.png") });

    const events = await select(server, "SELECT * FROM vocalization_events WHERE session_id = $1 ORDER BY session_offset_ms", [sessionId]);
    const [session] = await select(server, "SELECT * FROM sessions");
    t.diagnostic(`session ${session.duration_seconds} s, events ${JSON.stringify(events.map((e) => [e.session_offset_ms, e.event_type]))}`);
    assert.ok(events.length >= 3, `${events.length} events`);
    assert.equal(existsSync(full), false, "the recording is deleted");

    let clipSeconds = 0;
    for (const event of events) {
      const clip = join(folder, `clip_${event.session_offset_ms}ms.mp4`);
      assert.equal(event.clip_path, clip);
      assert.deepEqual(streamTypes(clip), ["audio", "video"]);
      const duration = durationOf(clip);
      const planned = PADDING + CORE[event.event_type] + PADDING;
      // Both streams are cut to the planned stretch; the container may round by a frame.
      assert.ok(Math.abs(duration - planned) < 0.35, `${clip}: ${duration} s, planned ${planned} s`);
      clipSeconds += duration;
      // The bark is in the clip: between barks the microphone plays digital silence.
      const level = soundLevel(clip);
      t.diagnostic(`${event.event_type} at ${event.session_offset_ms} ms: ${duration.toFixed(2)} s, max ${level.max} dB, mean ${level.mean} dB`);
      assert.ok(level.max > -20, `${clip} is loud where its event is: max ${level.max} dB`);
    }

    const reel = join(folder, "reel.mp4");
    assert.equal(await server.bridge("get_reel_path", { sessionId }), reel);
    const reelSeconds = durationOf(reel);
    assert.ok(Math.abs(reelSeconds - clipSeconds) < 0.25 * events.length + 0.2, `reel ${reelSeconds} s, clips ${clipSeconds} s`);
    const [thumb] = probe(join(folder, "reel_thumb.jpg"), "stream=width,codec_name").streams;
    assert.deepEqual(thumb, { codec_name: "mjpeg", width: 640 });
    // The update check has nothing to do with filming and fails where no release feed is set up.
    assert.deepEqual(problems.filter((p) => !p.startsWith("console: Failed to check for updates:")), []);
  } finally {
    await app.close();
  }
});
