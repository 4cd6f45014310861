// The session report in Chromium against `houndlog --serve` on a seeded data
// directory: sessions, events with scores, and clips and a reel made with
// ffmpeg. The save dialog answers through the serve-mode seam.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServe, launchChromium, openApp, artifactPath, makeVideo, seedEvents, seedProfile, seedSessions, sqlExecute, sqlSelect } from "./harness.mjs";

let server;
let browser;
let work;
let savePath;
const ids = {};

const execute = (query, values = []) => sqlExecute(server, query, values);
const select = (query, values = []) => sqlSelect(server, query, values);

/** A session (ended at its start, as these reports need no end), with its figures when `stats` are given. */
async function addSession({ startedAt, duration, ended = true, title = null, notes = null, stats = null }) {
  const [id] = await seedSessions(server, {
    rows: [{ started_at: startedAt, ended_at: ended ? startedAt : null, duration_seconds: ended ? duration : null, title, notes }],
    stats: () => stats ?? false,
  });
  return id;
}

async function addEvent(sessionId, seconds, type, { clip = null, scores = null, confidence = 0.8 } = {}) {
  await seedEvents(server, sessionId, [{ offsetMs: Math.round(seconds * 1000), type, confidence, clipPath: clip, scoresJson: scores }]);
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), "houndlog-report-"));
  savePath = join(work, "chosen", "Biscuits_report_card.png");
  mkdirSync(join(work, "chosen"));
  const dataDir = join(work, "data");
  mkdirSync(dataDir);
  server = await startServe({ dataDir, env: { HOUNDLOG_SERVE_SAVE_PATH: savePath } });
  browser = await launchChromium();

  await seedProfile(server, { name: "Biscuit", birthdate: "2023-01-10" });
  // An earlier session: the baseline of the change figures.
  ids.earlier = await addSession({ startedAt: "2024-03-01 09:00:00", duration: 600, stats: { total: 9, rate: 0.9, ttf: 20, streak: 200, quiet: 0.7, barks: 9, howls: 0, whimpers: 0 } });
  await addEvent(ids.earlier, 20, "bark");

  // The main session: ten minutes, six events, three clips and a reel.
  ids.main = await addSession({ startedAt: "2024-03-04 09:05:00", duration: 600, stats: { total: 6, rate: 0.6, ttf: 5, streak: 300, quiet: 0.82, barks: 2, howls: 3, whimpers: 1 } });
  const dir = join(dataDir, "clips", String(ids.main));
  mkdirSync(dir, { recursive: true });
  makeVideo(join(dir, "reel.mp4"), 4);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-i", join(dir, "reel.mp4"), "-frames:v", "1", join(dir, "reel_thumb.jpg")]);
  const clip = (ms) => {
    const path = join(dir, `clip_${ms}ms.mp4`);
    copyFileSync(join(dir, "reel.mp4"), path);
    return path;
  };
  const scores = '{"bark":0.81,"howl":0.1,"whimper":0,"yip":0.3,"growl":0.05}';
  await addEvent(ids.main, 5, "howl", { clip: clip(5000), scores: '{"bark":0.1,"howl":0.9,"whimper":0.2,"yip":0,"growl":0}' });
  await addEvent(ids.main, 20, "bark", { scores });
  await addEvent(ids.main, 30, "howl");
  await addEvent(ids.main, 95, "growl", { clip: clip(95000), confidence: 0.55 });
  await addEvent(ids.main, 100, "howl", { clip: clip(100000) });
  await addEvent(ids.main, 400, "bark", { confidence: 0.97 });
  // Its two distress episodes, as the live session stored them (listed out of order).
  await execute(
    "INSERT INTO distress_episodes (session_id, start_ms, end_ms, vocalization_count, types, alert_status, alert_at) VALUES " +
      "($1, 95000, 100000, 2, 'growl,howl', 'cooldown', NULL), ($1, 5000, 30000, 3, 'howl,bark', 'sent', '2024-03-04T09:05:05.000Z')",
    [ids.main],
  );

  ids.silent = await addSession({ startedAt: "2024-03-05 10:00:00", duration: 900, stats: { total: 0, rate: 0, ttf: null, streak: 900, quiet: 1, barks: 0, howls: 0, whimpers: 0 } });

  ids.unfinished = await addSession({ startedAt: "2024-03-06 10:00:00", duration: null, ended: false });
  // A session this process is running, as the live session claims it; an
  // unclaimed unfinished row would be recovered (finished) by the next page.
  await execute("CREATE TEMP TABLE IF NOT EXISTS live_sessions (session_id INTEGER PRIMARY KEY)");
  await execute("INSERT INTO temp.live_sessions (session_id) VALUES ($1)", [ids.unfinished]);
  await addEvent(ids.unfinished, 10, "bark");
  await addEvent(ids.unfinished, 700, "howl");

  ids.short = await addSession({ startedAt: "2024-03-07 10:00:00", duration: 50, stats: { total: 2, rate: 2.4, ttf: 12, streak: 28, quiet: 0.9, barks: 1, howls: 0, whimpers: 1 } });
  await addEvent(ids.short, 12, "bark");
  await addEvent(ids.short, 40, "whimper");
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function openReport(id, { colorScheme = "light", permissions = [] } = {}) {
  const app = await openApp({
    server,
    browser,
    path: `/session/${id}`,
    colorScheme,
    viewport: { width: 1200, height: 900 },
    console: false,
    beforeGoto: (page, context) => permissions.length && context.grantPermissions(permissions, { origin: server.origin }),
  });
  await app.page.locator('[data-testid="report"], [data-testid="not-found"]').first().waitFor();
  return app;
}

const texts = (locator) => locator.evaluateAll((els) => els.map((e) => e.textContent.trim()));

/** The app scrolls inside its main area, so the window grows to the report's height for a whole picture. */
async function screenshotWhole(page, name) {
  const height = await page.evaluate(() => document.querySelector("main").scrollHeight + 60);
  await page.setViewportSize({ width: 1200, height: Math.min(4000, height) });
  await page.screenshot({ path: artifactPath(name) });
  await page.setViewportSize({ width: 1200, height: 900 });
}

/** The timeline chart's bucket labels, once the chart has measured its box and drawn. */
async function xTicks(page) {
  const ticks = page.locator(".recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value");
  await ticks.first().waitFor();
  return texts(ticks);
}

test("a finished session: header, milestones, figures against the earlier session, strip, insight, reel and share", async () => {
  const { page, problems, close } = await openReport(ids.main);
  try {
    await page.getByText("Biscuit's Report Card", { exact: true }).waitFor();
    assert.match(await page.getByTestId("report-subtitle").textContent(), /^Monday, March 4, 2024 at \d{1,2}:05\s?(AM|PM)? · 10m 0s$/);
    assert.equal(await page.getByTestId("age-badge").textContent(), "Biscuit was 1y 1mo old");
    assert.deepEqual(await texts(page.locator("nav[aria-label=Sections] button")), ["Stats", "Insights", "Reel", "Timeline", "Notes"]);
    // Rate 0.6 against 0.9 the session before: a third less.
    assert.equal(await page.getByTestId("insight").locator("[data-insight]").getAttribute("data-insight"), "session-improved");
    assert.match(await page.getByTestId("insight").textContent(), /Biscuit vocalized 33% less per minute/);

    // The baseline is the most recently started other session (the 50 s one, started later):
    // 6 vs 2 (worse), 5 s vs 12 s (worse), 300 s vs 28 s (better), 82 % vs 90 % (worse).
    assert.deepEqual(await texts(page.getByTestId("figure-value")), ["6", "0m 5s", "5m 0s", "82%"]);
    const changes = await page.getByTestId("figure-change").evaluateAll((els) => els.map((e) => `${e.textContent} ${e.dataset.tone}`));
    assert.deepEqual(changes, ["+4 worse", "-7s worse", "+272s better", "-8% worse"]);
    // 25 rate + 25 quiet + 5 first-bark points.
    assert.equal(await page.locator("[data-grade]").first().textContent(), "C");
    assert.deepEqual(await texts(page.getByTestId("activity-labels").locator("span")), ["0:00", "2:00", "4:00", "6:00", "8:00", "10:00"]);
    assert.deepEqual(await texts(page.getByTestId("legend").locator("> span")), ["2 barks", "3 howls", "1 whimper", "Episodes: 2, first at 0:05"]);
    // Under the strip, each episode where it lies in the 10 minutes.
    const spans = await page.getByTestId("episode-spans").locator("span").evaluateAll((els) => els.map((e) => [e.title, parseFloat(e.style.left)]));
    assert.deepEqual(spans.map(([title]) => title), ["Episode 1: 0:05–0:30", "Episode 2: 1:35–1:40"]);
    assert.deepEqual(spans.map(([, left]) => Math.round(left * 100) / 100), [0.83, 15.83]);
    // Against the three other finished sessions it sets no record.
    assert.equal(await page.getByTestId("milestones").count(), 0);

    // The reel plays through the media server and shows its poster first.
    const reel = page.getByTestId("reel-card");
    await reel.waitFor();
    // On Linux the reveal button names what it opens: the file manager, not macOS's Finder.
    assert.equal(await reel.getByRole("button", { name: "Show in Folder" }).count(), 1);
    assert.equal(await reel.getByText("Finder").count(), 0);
    const video = reel.locator("video");
    assert.match(await video.getAttribute("poster"), /reel_thumb\.jpg\?token=/);
    // The player seeks with byte ranges: the media server answers them partially.
    const part = await fetch(new URL(await video.getAttribute("src"), server.origin), { headers: { Range: "bytes=100-199" } });
    assert.equal(part.status, 206);
    assert.match(part.headers.get("content-range"), /^bytes 100-199\/\d+$/);
    assert.equal((await part.arrayBuffer()).byteLength, 100);
    await screenshotWhole(page, "report-light.png");

    // Share: the preview, then Save PNG through the save seam.
    await page.getByTestId("share").click();
    const dialog = page.getByTestId("share-dialog");
    await dialog.getByAltText("Report card preview").waitFor();
    await page.screenshot({ path: artifactPath("report-share-dialog.png") });
    await dialog.getByRole("button", { name: "Save PNG" }).click();
    for (let i = 0; i < 50 && !existsSync(savePath); i++) await page.waitForTimeout(100);
    const png = readFileSync(savePath);
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [2160, 2160]);
    const stored = join(server.dataDir, "clips", String(ids.main), "_share_card.png");
    assert.deepEqual(readFileSync(stored), png, "the copy in the session folder is the file that was saved");
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
  } finally {
    await close();
  }
});

test("the event list: chips, combined filters, quiet dividers, score breakdown and the clip player seeking", async () => {
  const { page, close } = await openReport(ids.main);
  try {
    const list = page.getByTestId("event-timeline");
    await list.waitFor();
    assert.deepEqual(await texts(list.locator("[data-testid^=chip-]")), [
      "All (6)",
      "🐺Howl (3)",
      "🐕Bark (2)",
      "😤Growl (1)",
      "With clips (3)",
    ]);
    const showing = () => page.getByTestId("showing").textContent();
    const dividers = () => texts(page.getByTestId("quiet-divider"));
    assert.equal(await showing(), "Showing 6 of 6 events");
    // 30 s → 95 s is 65 s apart; 100 s → 400 s is 5 minutes.
    assert.deepEqual(await dividers(), ["1m quiet", "5m quiet"]);

    const cases = [
      { click: "chip-howl", showing: "Showing 3 of 6 events", types: ["howl", "howl", "howl"], dividers: ["1m quiet"] },
      { click: "chip-clips", showing: "Showing 2 of 6 events", types: ["howl", "howl"], dividers: ["2m quiet"] },
      { click: "chip-howl", showing: "Showing 3 of 6 events", types: ["howl", "growl", "howl"], dividers: ["2m quiet"] },
      { click: "chip-clips", showing: "Showing 6 of 6 events", types: ["howl", "bark", "howl", "growl", "howl", "bark"], dividers: ["1m quiet", "5m quiet"] },
    ];
    for (const c of cases) {
      await page.getByTestId(c.click).click();
      assert.equal(await showing(), c.showing, `after ${c.click}`);
      assert.deepEqual(await page.getByTestId("event-row").evaluateAll((els) => els.map((e) => e.dataset.type)), c.types);
      assert.deepEqual(await dividers(), c.dividers, `dividers after ${c.click}`);
    }
    assert.equal(await page.getByTestId("chip-howl").getAttribute("aria-pressed"), "false");

    // Scores: a row with scores opens its breakdown, another closes it, a row without does nothing.
    const rows = page.getByTestId("event-row");
    await rows.nth(1).click();
    const breakdown = page.getByTestId("score-breakdown");
    assert.deepEqual(await texts(breakdown.locator("span.font-mono")), ["81%", "10%", "0%", "30%", "5%"]);
    await rows.nth(0).click();
    assert.equal(await breakdown.count(), 1);
    assert.deepEqual(await texts(breakdown.locator("span.font-mono")), ["10%", "90%", "20%", "0%", "0%"]);
    await rows.nth(2).click();
    assert.equal(await breakdown.count(), 1, "a row without scores leaves the open breakdown alone");

    // The confidence bars line up whether or not a row has a Watch button.
    const barLefts = await rows.evaluateAll((list) => list.map((row) => Math.round(row.querySelector('[title="Confidence"]').getBoundingClientRect().left)));
    assert.ok(barLefts.length >= 2);
    assert.equal(new Set(barLefts).size, 1, `confidence bars at ${barLefts.join(", ")}`);

    // The clip dialog plays the clip and a click on the track seeks.
    await rows.nth(3).getByRole("button", { name: "Watch" }).click();
    const dialog = page.getByTestId("clip-dialog");
    assert.equal(await dialog.getByRole("heading").textContent(), "Growl at 1:35");
    const video = dialog.locator("video");
    await page.waitForFunction(() => document.querySelector('[data-testid="clip-dialog"] video').readyState >= 1);
    await dialog.getByRole("button", { name: "Play" }).first().click();
    await page.waitForFunction(() => document.querySelector('[data-testid="clip-dialog"] video').currentTime > 0.3);
    await video.evaluate((v) => v.pause());
    const track = dialog.getByTestId("video-scrub");
    const box = await track.boundingBox();
    await track.click({ position: { x: box.width * 0.8, y: box.height / 2 } });
    await page.waitForFunction(() => {
      const v = document.querySelector('[data-testid="clip-dialog"] video');
      return Math.abs(v.currentTime - 0.8 * v.duration) < 0.2 && !v.seeking;
    });
    assert.equal(await dialog.getByTestId("video-time").textContent(), "0:03 / 0:04");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  } finally {
    await close();
  }
});

test("title and notes: an empty rename keeps the title, a real one is stored trimmed; notes are saved as typed with the mark", async () => {
  const { page, close } = await openReport(ids.main);
  try {
    const title = page.getByTestId("report-title");
    const rename = async (text) => {
      await title.hover();
      await page.getByTestId("rename").click();
      await page.keyboard.press("Control+A");
      await page.keyboard.press("Delete");
      if (text) await page.keyboard.type(text);
      await page.keyboard.press("Enter");
    };
    await rename("");
    assert.equal(await title.textContent(), "Biscuit's Report Card");
    assert.equal((await select("SELECT title FROM sessions WHERE id = $1", [ids.main]))[0].title, null);
    await rename("  Morning run ");
    await page.waitForFunction(() => document.querySelector('[data-testid="report-title"]').textContent === "Morning run");
    for (let i = 0; i < 20; i++) {
      if ((await select("SELECT title FROM sessions WHERE id = $1", [ids.main]))[0].title) break;
      await page.waitForTimeout(100);
    }
    assert.equal((await select("SELECT title FROM sessions WHERE id = $1", [ids.main]))[0].title, "Morning run");

    await page.getByTestId("notes-add").click();
    const area = page.getByTestId("notes-text");
    assert.equal(await area.getAttribute("placeholder"), "What did you try today? How was Biscuit before you left?");
    await area.fill("Left a frozen Kong.  ");
    await page.getByTestId("notes-card").getByRole("button", { name: "Save" }).click();
    await page.getByTestId("notes-saved").waitFor();
    assert.equal((await select("SELECT notes FROM sessions WHERE id = $1", [ids.main]))[0].notes, "Left a frozen Kong.  ");
    await area.press("End");
    await area.type("!");
    assert.equal(await page.getByTestId("notes-saved").count(), 0, "the mark goes at the next keystroke");

    // Both survive a reload.
    await page.reload();
    await page.getByTestId("report").waitFor();
    assert.equal(await page.getByTestId("report-title").textContent(), "Morning run");
    assert.equal(await page.getByTestId("notes-text").inputValue(), "Left a frozen Kong.  ");
  } finally {
    await execute("UPDATE sessions SET title = NULL, notes = NULL WHERE id = $1", [ids.main]);
    await close();
  }
});

test("edge sessions: silent, unfinished, 50 seconds and an unknown id", async () => {
  const silent = await openReport(ids.silent, { colorScheme: "dark" });
  try {
    const { page } = silent;
    assert.deepEqual(await texts(page.getByTestId("figure-value")), ["0", "—", "15m 0s", "100%"]);
    assert.equal(await page.locator("[data-grade]").first().textContent(), "A");
    assert.equal(await page.getByText("No vocalizations detected").count(), 1);
    assert.equal(await page.getByTestId("activity-strip").count(), 0);
    assert.equal(await page.getByTestId("episodes-figure").textContent(), "Episodes: none");
    assert.equal(await page.getByTestId("insight").locator("[data-insight]").getAttribute("data-insight"), "session-perfect");
    assert.deepEqual(await xTicks(page), ["0m", "5m", "10m"]);
    assert.ok((await page.getByTestId("milestones").locator("[data-milestone]").evaluateAll((els) => els.map((e) => e.dataset.milestone))).includes("perfect-session"));
    await screenshotWhole(page, "report-silent-dark.png");
  } finally {
    await silent.close();
  }

  const unfinished = await openReport(ids.unfinished);
  try {
    const { page } = unfinished;
    await page.getByTestId("timeline-card").waitFor();
    assert.equal(await page.getByTestId("stats-card").count(), 0);
    assert.equal(await page.getByTestId("share").count(), 0);
    assert.equal(await page.getByTestId("milestones").count(), 0);
    assert.deepEqual(await xTicks(page), ["0m"]);
    assert.equal(await page.getByTestId("showing").textContent(), "Showing 2 of 2 events");
  } finally {
    await unfinished.close();
  }

  const short = await openReport(ids.short);
  try {
    assert.deepEqual(await texts(short.page.getByTestId("activity-labels").locator("span")), ["0:00"]);
  } finally {
    await short.close();
  }

  const unknown = await openReport(987654);
  try {
    const { page } = unknown;
    await page.getByText("Report card not found").waitFor();
    await page.getByRole("button", { name: "Back to sessions" }).click();
    await page.waitForURL(/\/history/);
  } finally {
    await unknown.close();
  }
});

test("the main report in dark, and Copy to Clipboard puts the PNG on the browser's clipboard", async () => {
  const { page, close } = await openReport(ids.main, { colorScheme: "dark", permissions: ["clipboard-read", "clipboard-write"] });
  try {
    await page.getByTestId("reel-card").waitFor();
    await screenshotWhole(page, "report-dark.png");
    await page.getByTestId("share").click();
    const copy = page.getByRole("button", { name: "Copy to Clipboard" });
    await page.getByAltText("Report card preview").waitFor();
    await copy.click();
    await page.getByRole("button", { name: "Copied!" }).waitFor();
    const read = await page.evaluate(async () => {
      const [item] = await navigator.clipboard.read();
      const blob = await item.getType("image/png");
      const img = await createImageBitmap(blob);
      return { types: item.types, width: img.width, height: img.height };
    });
    assert.deepEqual(read, { types: ["image/png"], width: 2160, height: 2160 });
  } finally {
    await close();
  }
});
