// Importing recordings in Chromium against `houndlog --serve`: real files in
// every accepted container, made here from the shared bark recordings muxed
// onto generated video; real ffmpeg runs, the real model, the real database.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openApp, artifactPath, sharedDir } from "./harness.mjs";

const fixtures = join(sharedDir, "fixtures/audio");

// The sound track of every file: two barks, placed far enough apart that
// both count, with where each bark's sound really begins (placement plus the
// recording's own lead-in).
const TRACK_SECONDS = 12;
const BARKS = [
  { fixture: "bark_fs102547_rottweiler_a", at: 1.5, leadIn: 0.15 },
  { fixture: "bark_fs328730_ivolipa", at: 8.5, leadIn: 0 },
];
const ONSETS_MS = BARKS.map((b) => Math.round((b.at + b.leadIn) * 1000));

// Containers with generated video (testsrc) and sound-only files.
const FORMATS = [
  { file: "dog.mp4", video: true, args: ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"] },
  { file: "dog.webm", video: true, args: ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k", "-c:a", "libopus"] },
  { file: "dog.mov", video: true, args: ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"] },
  { file: "dog.mkv", video: true, args: ["-c:v", "mpeg4", "-q:v", "8", "-c:a", "libvorbis"] },
  { file: "dog.wav", video: false, args: ["-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le"] },
  { file: "dog.mp3", video: false, args: ["-c:a", "libmp3lame", "-q:a", "5"] },
  { file: "dog.m4a", video: false, args: ["-c:a", "aac"] },
  { file: "dog.flac", video: false, args: ["-c:a", "flac"] },
  { file: "dog.ogg", video: false, args: ["-c:a", "libvorbis"] },
];

let workDir;
let filesDir;
let track;

function ffmpeg(args) {
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
}

before(() => {
  workDir = mkdtempSync(join(tmpdir(), "houndlog-import-"));
  filesDir = join(workDir, "files");
  mkdirSync(filesDir);
  // The sound: silence with the barks laid in at their places.
  track = join(workDir, "track.wav");
  const silence = join(workDir, "silence.wav");
  execFileSync("sox", ["-n", "-r", "16000", "-c", "1", "-b", "16", silence, "trim", "0", String(TRACK_SECONDS)]);
  const inputs = ["-i", silence, ...BARKS.flatMap((b) => ["-i", join(fixtures, `${b.fixture}.16k.wav`)])];
  const delays = BARKS.map((b, i) => `[${i + 1}]adelay=${Math.round(b.at * 1000)}[b${i}]`);
  const mix = `[0]${BARKS.map((_, i) => `[b${i}]`).join("")}amix=inputs=${BARKS.length + 1}:duration=first:normalize=0`;
  ffmpeg([...inputs, "-filter_complex", [...delays, mix].join(";"), "-ar", "16000", "-ac", "1", track]);
  for (const f of FORMATS) {
    const video = f.video ? ["-f", "lavfi", "-i", `testsrc=size=320x240:rate=15:duration=${TRACK_SECONDS}`] : [];
    ffmpeg([...video, "-i", track, ...(f.video ? ["-shortest"] : []), ...f.args, join(filesDir, f.file)]);
  }
  writeFileSync(join(filesDir, "corrupt.mp4"), Buffer.from("ftypisom this is not a video at all ".repeat(200)));
  writeFileSync(join(filesDir, "empty.mov"), Buffer.alloc(0));
  copyFileSync(join(filesDir, "dog.mp4"), join(filesDir, "Biscuit home alone.mp4"));
});
after(() => rmSync(workDir, { recursive: true, force: true }));

/**
 * A served app with a temporary folder of its own, a named dog, and Chromium on
 * the Monitor screen; its open dialog answers `chosen`, the one recording
 * outside its folders it may read.
 */
async function openImporter(chosen = join(filesDir, "Biscuit home alone.mp4")) {
  const tmp = mkdtempSync(join(workDir, "tmp-"));
  const serve = { env: { TMPDIR: tmp, HOUNDLOG_SERVE_OPEN_PATH: chosen } };
  // How the page read the extracted sound: binary from the media URLs, or bytes on the bridge.
  const wavReads = { media: 0, bridge: 0 };
  const app = await openApp({
    serve,
    dog: "Biscuit",
    console: false,
    beforeGoto: (page) =>
      page.on("request", (r) => {
        if (r.url().includes("/__media/") && r.url().includes("houndlog_audio_")) wavReads.media++;
        // The motion pictures' file goes on the bridge by design: only the WAV counts here.
        const body = r.postData() ?? "";
        if (r.url().endsWith("/__bridge") && body.includes("plugin:fs|read_file") && body.includes(".wav")) wavReads.bridge++;
      }),
  });
  const { server, page, problems } = app;
  return {
    server,
    page,
    problems,
    wavReads,
    /** Temporary WAV files left in the server's temporary folder (the app's own, inside `tmp`). */
    leftoverWavs: () => readdirSync(tmp, { recursive: true }).filter((n) => String(n).includes("houndlog_audio_")),
    select: app.db.select,
    /** Closes the app; its own temporary folder goes with it. */
    close: async () => {
      await app.close();
      assert.deepEqual(readdirSync(tmp), [], "the app's temporary folder is removed at exit");
    },
  };
}

/** The open dialog's answer, as the Import Video tab asks for it: the pick the core then reads. */
async function pickInDialog(page, path) {
  assert.equal(await page.evaluate(() => window.__houndlog.invoke("plugin:dialog|open", {})), path);
}

/** Picks `path` in the open dialog, starts an import of it through the page's registry and answers its final record. */
async function importFile(page, path) {
  await pickInDialog(page, path);
  const id = await page.evaluate((p) => window.__houndlog.imports.start(p), path);
  await page.waitForFunction((jobId) => window.__houndlog.imports.record(jobId)?.done, id, { timeout: 90_000, polling: 200 });
  return page.evaluate((jobId) => window.__houndlog.imports.record(jobId), id);
}

const stepStates = (record) => Object.fromEntries(record.steps.map((s) => [s.id, [s.status, s.detail]]));

function streamsOf(path) {
  return execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path], { encoding: "utf8" })
    .split("\n")
    .filter(Boolean)
    .sort();
}

/** The barks were found where they were put. */
function assertEventsAtBarks(events, label) {
  assert.equal(events.length, ONSETS_MS.length, `${label}: events at ${events.map((e) => e.session_offset_ms)}`);
  events.forEach((e, i) =>
    assert.ok(Math.abs(e.session_offset_ms - ONSETS_MS[i]) <= 1000, `${label}: event ${e.session_offset_ms} ms, bark at ${ONSETS_MS[i]} ms`),
  );
  // Each keeps YAMNet's embedding, 1024 16-bit floats in Base64, so dismissing one teaches as a live one does.
  for (const e of events) assert.equal(e.embedding_f16?.length, Math.ceil((1024 * 2) / 3) * 4, `${label}: embedding of event ${e.session_offset_ms} ms`);
}

test("every accepted format imports into a session with its events where the barks are; the WAV is removed", async (t) => {
  // Each file is the user's pick in the open dialog of an app of its own.
  for (const f of FORMATS) {
    await t.test(f.file, async () => {
      const path = join(filesDir, f.file);
      const app = await openImporter(path);
      try {
        const record = await importFile(app.page, path);
        assert.equal(record.error, undefined, `${f.file}: ${record.error}`);
        assert.equal(record.fileName, f.file);
        const [session] = await app.select("SELECT * FROM sessions WHERE id = $1", [record.sessionId]);
        assert.equal(session.notes, `File: ${f.file}`);
        const events = await app.select("SELECT * FROM vocalization_events WHERE session_id = $1 ORDER BY session_offset_ms", [record.sessionId]);
        assertEventsAtBarks(events, f.file);
        assert.equal(session.duration_seconds, Math.round(events.at(-1).session_offset_ms / 1000) + 1);
        const [stats] = await app.select("SELECT * FROM session_stats WHERE session_id = $1", [record.sessionId]);
        assert.equal(stats.total_vocalizations, events.length);

        const steps = stepStates(record);
        assert.deepEqual(steps.analyze, ["done", `${events.length} vocalizations found`]);
        assert.deepEqual(steps.save, ["done", `Report Card #${record.sessionId}`]);
        const reel = await app.server.bridge("get_reel_path", { sessionId: record.sessionId });
        if (f.video) {
          assert.deepEqual(steps.clips, ["done", `${events.length} clips extracted`]);
          assert.deepEqual(steps.reel, ["done", "Reel ready"]);
          // Each clip is cut from the imported file, picture and sound.
          for (const e of events) {
            assert.ok(e.clip_path && existsSync(e.clip_path), `${f.file}: clip ${e.clip_path}`);
            assert.deepEqual(streamsOf(e.clip_path), ["audio", "video"]);
          }
          assert.ok(reel && existsSync(reel));
        } else {
          // A file without a picture gives no clips, so there is no reel.
          assert.deepEqual(steps.clips, ["done", "0 clips extracted"]);
          assert.deepEqual(steps.reel, ["done", "No clips to stitch"]);
          assert.deepEqual(events.map((e) => e.clip_path), events.map(() => null));
          assert.equal(reel, null);
        }
        assert.deepEqual(app.leftoverWavs(), []);
        assert.ok(existsSync(path), "the imported file stays");
        // The chunks were classified off the page's thread (a worker that failed
        // to start would leave the page doing it, slower but silently).
        const workerScripts = await app.page.evaluate(
          () => performance.getEntriesByType("resource").filter((e) => e.name.includes("analysis.worker")).length,
        );
        assert.ok(workerScripts >= 1, "the analysis worker was started");
        assert.ok(app.wavReads.media >= 1, `WAV reads: ${JSON.stringify(app.wavReads)}`);
        assert.equal(app.wavReads.bridge, 0);
        assert.deepEqual(app.problems, []);
      } finally {
        await app.close();
      }
    });
  }
  await t.test("two imports of one pick at once each finish with their own session", async () => {
    const path = join(filesDir, "dog.mp4");
    const app = await openImporter(path);
    try {
      await pickInDialog(app.page, path);
      const ids = await app.page.evaluate((p) => [p, p].map((one) => window.__houndlog.imports.start(one)), path);
      await app.page.waitForFunction((jobIds) => jobIds.every((id) => window.__houndlog.imports.record(id)?.done), ids, {
        timeout: 90_000,
        polling: 200,
      });
      const records = await app.page.evaluate((jobIds) => jobIds.map((id) => window.__houndlog.imports.record(id)), ids);
      for (const r of records) assert.equal(r.error, undefined, r.error);
      assert.notEqual(records[0].sessionId, records[1].sessionId);
      for (const r of records) {
        const [session] = await app.select("SELECT notes FROM sessions WHERE id = $1", [r.sessionId]);
        assert.equal(session.notes, "File: dog.mp4");
        assertEventsAtBarks(await app.select("SELECT * FROM vocalization_events WHERE session_id = $1 ORDER BY session_offset_ms", [r.sessionId]), r.fileName);
      }
      assert.deepEqual(app.leftoverWavs(), []);
      assert.deepEqual(app.problems, []);
    } finally {
      await app.close();
    }
  });
});

test("a file never picked in the open dialog is not read: the import fails on its extract step", async () => {
  const app = await openImporter();
  try {
    const path = join(filesDir, "dog.mp4");
    const id = await app.page.evaluate((p) => window.__houndlog.imports.start(p), path);
    await app.page.waitForFunction((jobId) => window.__houndlog.imports.record(jobId)?.done, id, { timeout: 90_000, polling: 200 });
    const record = await app.page.evaluate((jobId) => window.__houndlog.imports.record(jobId), id);
    assert.equal(
      record.error,
      `Failed to extract audio from dog.mp4: forbidden path: ${path} (outside the app's data and temporary folders)`,
    );
    assert.equal(record.sessionId, undefined);
    assert.deepEqual(await app.select("SELECT COUNT(*) AS n FROM sessions"), [{ n: 0 }]);
  } finally {
    await app.close();
  }
});

test("a corrupt file and an empty file fail on the extract step and create no session", async (t) => {
  for (const file of ["corrupt.mp4", "empty.mov"]) {
    await t.test(file, async () => {
      const app = await openImporter(join(filesDir, file));
      try {
        const before = await app.select("SELECT COUNT(*) AS n FROM sessions");
        const record = await importFile(app.page, join(filesDir, file));
        assert.match(record.error, new RegExp(`^Failed to extract audio from ${file.replace(".", "\\.")}: Audio extraction failed\\. afconvert and ffmpeg both failed\\.\\nffmpeg stderr: \\S`));
        const steps = stepStates(record);
        assert.deepEqual(steps.extract, ["error", record.error]);
        assert.deepEqual([steps.model[0], steps.decode[0], steps.save[0]], ["done", "pending", "pending"]);
        assert.equal(record.sessionId, undefined);
        assert.deepEqual(await app.select("SELECT COUNT(*) AS n FROM sessions"), before);
        assert.deepEqual(app.leftoverWavs(), []);
        assert.ok(existsSync(join(filesDir, file)));
      } finally {
        await app.close();
      }
    });
  }
});

test("the Import Video tab: choose, create, follow the job, open the report; a job left behind gets its toast", async () => {
  const app = await openImporter();
  const { page } = app;
  const chosen = "Biscuit home alone.mp4";
  const chooseAndCreate = async () => {
    await page.getByRole("button", { name: "Choose video" }).click();
    await page.getByTestId("chosen-file").filter({ hasText: chosen }).waitFor();
    await page.getByRole("button", { name: "Create Biscuit's Report Card" }).click();
    await page.getByTestId("import-job").waitFor();
  };
  try {
    await page.getByRole("tab", { name: "Import Video" }).click();
    await page.getByRole("heading", { name: "Import a Recording of Biscuit" }).waitFor();
    await page.getByRole("button", { name: "Choose video" }).click();
    await page.getByTestId("chosen-file").filter({ hasText: chosen }).waitFor();
    await page.getByText("Detection sensitivity: 0.30").waitFor();
    await page.screenshot({ path: artifactPath("import-ready.png") });

    await page.getByRole("button", { name: "Create Biscuit's Report Card" }).click();
    await page.getByRole("heading", { name: "Creating Report Card" }).waitFor();
    await page.getByText("You can navigate away — this will continue in the background").waitFor();
    await page.screenshot({ path: artifactPath("import-running.png") });
    await page.getByRole("heading", { name: "Import Complete" }).waitFor({ timeout: 90_000 });
    await page.screenshot({ path: artifactPath("import-complete.png") });
    const statuses = await page.locator("[data-step]").evaluateAll((lines) => lines.map((l) => `${l.dataset.step}:${l.dataset.status}`));
    assert.deepEqual(statuses, ["model", "extract", "decode", "analyze", "save", "clips", "reel"].map((s) => `${s}:done`));
    await page.getByText("2 vocalizations").waitFor();
    // The job shown on the screen has no toast.
    assert.equal(await page.getByTestId("job-toast-import-1").count(), 0);
    const first = await page.evaluate(() => window.__houndlog.imports.record("import-1"));
    assertEventsAtBarks(await app.select("SELECT * FROM vocalization_events WHERE session_id = $1 ORDER BY session_offset_ms", [first.sessionId]), chosen);

    // The report opens within the page.
    await page.getByRole("button", { name: "View Biscuit's Report Card" }).click();
    await page.waitForURL(new RegExp(`/session/${first.sessionId}$`));
    await page.goBack();
    await page.getByRole("tab", { name: "Import Video" }).click();

    // A job whose card is left goes on, shown by its toast.
    await chooseAndCreate();
    await page.getByRole("tab", { name: "Record Live" }).click();
    await page.getByTestId("job-toast-import-2").waitFor();
    await page.getByRole("tab", { name: "Import Video" }).click();
    await page.getByRole("button", { name: "Choose video" }).waitFor();
    await page.waitForFunction(() => window.__houndlog.imports.record("import-2")?.done, null, { timeout: 90_000, polling: 200 });
    const second = await page.evaluate(() => window.__houndlog.imports.record("import-2"));
    assert.equal(second.error, undefined, second.error);
    assert.notEqual(second.sessionId, first.sessionId);
    assert.deepEqual(app.leftoverWavs(), []);
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
  }
});
