// The history and the dashboard in Chromium against `houndlog --serve` on
// seeded data directories: listing, hiding, deleting, job progress cards and
// the reload when a job finishes; the dashboard's figures, insights and
// charts; screenshots of both screens with data and empty, light and dark.
//
// The page runs in New York time with US English, so stored UTC times show
// as local texts that differ from their UTC dates.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import {
  startServe,
  launchChromium,
  openApp,
  artifactPath,
  seedEvents,
  seedSessions,
  seedProfile,
  clearSessions,
  sqlSelect,
  sqlExecute,
  utcText,
} from "./harness.mjs";

let browser;
let server;

before(async () => {
  [browser, server] = await Promise.all([launchChromium(), startServe()]);
  await seedProfile(server, "Biscuit");
});
after(async () => {
  await browser?.close();
  await server?.stop();
});
beforeEach(() => clearSessions(server));

/** A page of the shared server and browser at `path`; its problems in `page.errors`. */
async function openPage(path, { colorScheme = "light", width = 1200, height = 800 } = {}) {
  const app = await openApp({
    server,
    browser,
    path,
    colorScheme,
    viewport: { width, height },
    context: { locale: "en-US", timezoneId: "America/New_York" },
  });
  app.page.errors = app.problems;
  return app.page;
}

const rowsOf = (page) => page.locator("[role=row][data-session]");
const rowOf = (page, id) => page.locator(`[role=row][data-session="${id}"]`);
const cellTexts = (row) => row.locator("[role=cell]").allInnerTexts();

test("600 sessions: the 500 most recently started are listed, newest first", async () => {
  // Started hourly; ids rise with the start time.
  await seedSessions(server, { count: 600 });
  const page = await openPage("/history");
  await page.getByRole("heading", { name: "Biscuit's Report Cards" }).waitFor();
  await rowsOf(page).nth(499).waitFor();
  assert.equal(await rowsOf(page).count(), 500);
  const ids = await rowsOf(page).evaluateAll((rows) => rows.map((r) => Number(r.dataset.session)));
  const [newest] = await sqlSelect(server, "SELECT MAX(id) AS id FROM sessions");
  assert.equal(ids[0], newest.id);
  assert.equal(ids[499], newest.id - 499);
  assert.ok(ids.every((id, i) => i === 0 || id < ids[i - 1]), "newest first");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("rows: live, durations, titles and local dates", async () => {
  const [running, long, short, titled] = await seedSessions(server, {
    rows: [
      { started_at: "2026-03-10 02:30:00", ended_at: null, duration_seconds: null },
      { started_at: "2026-03-10 12:00:00", duration_seconds: 65 * 60 },
      { started_at: "2026-03-11 12:00:00", duration_seconds: 5 * 60 + 30 },
      { started_at: "2026-03-12 13:07:00", duration_seconds: 600, title: "After the walk" },
    ],
    stats: (i) => i > 0,
  });
  const page = await openPage("/history");
  await rowOf(page, titled).waitFor();

  // Grade stamp, session lines, duration, barks, quiet, rate, buttons.
  const liveCells = await cellTexts(rowOf(page, running));
  assert.deepEqual(liveCells.slice(1, 6), ["Mon, Mar 9, 2026\nLive\n10:30 PM", "--", "—", "—", "—"]);
  assert.equal(await rowOf(page, running).locator("[data-grade]").count(), 0, "no grade without statistics");

  assert.equal((await cellTexts(rowOf(page, long)))[2], "1h 5m");
  assert.equal((await cellTexts(rowOf(page, short)))[2], "5m");
  assert.equal(await rowOf(page, long).locator("[data-grade]").count(), 1);

  const titledCells = await cellTexts(rowOf(page, titled));
  assert.equal(titledCells[1], "After the walk\nThu, Mar 12, 2026 · 9:07 AM");
  // Seeded figures: 4 vocalizations, 0.4/min, quiet 0.875.
  assert.deepEqual(titledCells.slice(3, 6), ["4", "88%", "0.4"]);

  // A click on the row, not on its buttons, opens the report.
  await rowOf(page, short).locator("[role=cell]").nth(1).click();
  await page.waitForFunction((id) => location.pathname === `/session/${id}`, short);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("hiding dims the row at once, drops its figures after a reload, and the dashboard leaves it out", async () => {
  const [kept, hidden] = await seedSessions(server, { count: 2 });
  const page = await openPage("/history");
  const row = rowOf(page, hidden);
  await row.waitFor();
  const figuresBefore = (await cellTexts(row)).slice(3, 6);
  assert.notDeepEqual(figuresBefore, ["—", "—", "—"]);

  await row.getByRole("button", { name: "Hide from progress" }).click();
  await row.getByText("Hidden", { exact: true }).waitFor();
  assert.equal(await row.evaluate((r) => getComputedStyle(r).opacity), "0.5");
  assert.deepEqual((await cellTexts(row)).slice(3, 6), figuresBefore, "figures stay until the next load");
  assert.equal(new URL(page.url()).pathname, "/history", "the button does not open the report");
  assert.equal((await sqlSelect(server, "SELECT hidden FROM sessions WHERE id = $1", [hidden]))[0].hidden, 1);

  await page.reload();
  await rowOf(page, hidden).waitFor();
  assert.deepEqual((await cellTexts(rowOf(page, hidden))).slice(3, 6), ["—", "—", "—"]);
  assert.equal(await rowOf(page, hidden).locator("[data-grade]").count(), 0);
  assert.equal(await rowOf(page, kept).locator("[data-grade]").count(), 1);

  const dashboard = await openPage("/dashboard");
  await dashboard.getByText("Tracking Biscuit's journey across 1 report card", { exact: true }).waitFor();
  await dashboard.context().close();

  // Shown again, it counts again.
  await rowOf(page, hidden).getByRole("button", { name: "Show in progress" }).click();
  await rowOf(page, hidden).getByRole("button", { name: "Hide from progress" }).waitFor();
  assert.equal(await rowOf(page, hidden).getByText("Hidden", { exact: true }).count(), 0);
  const again = await openPage("/dashboard");
  await again.getByText("Tracking Biscuit's journey across 2 report cards", { exact: true }).waitFor();
  await again.context().close();
  await page.context().close();
});

test("delete asks first, then removes the session's rows and its media folder", async () => {
  const [other, doomed] = await seedSessions(server, {
    rows: [
      { started_at: "2026-04-01 12:00:00", duration_seconds: 900 },
      { started_at: "2026-04-02 03:00:00", duration_seconds: 900 },
    ],
  });
  await seedEvents(server, doomed, [{ offsetMs: 1000, type: "bark", confidence: 0.9 }]);
  const clipPath = await server.bridge("save_clip", { sessionId: doomed, filename: "clip_1000ms.mp4", data: [1, 2, 3] });
  const folder = join(server.dataDir, "clips", String(doomed));
  assert.ok(existsSync(clipPath) && clipPath.startsWith(folder), clipPath);

  const page = await openPage("/history");
  await rowOf(page, doomed).waitFor();
  const dialog = page.getByRole("dialog");

  await rowOf(page, doomed).getByRole("button", { name: "Delete report card" }).click();
  await dialog.getByRole("heading", { name: "Delete Report Card" }).waitFor();
  assert.equal(
    await dialog.getByText(/^Are you sure/).innerText(),
    "Are you sure you want to delete Biscuit's report card from Wed, Apr 1, 2026? All detection data and video clips will be permanently removed. This cannot be undone.",
  );
  await dialog.getByText("Tip: If you just want to exclude this session from your progress charts, use the hide button instead.").waitFor();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.keyboard.press("Escape");
  assert.equal(await rowsOf(page).count(), 2, "cancel changes nothing");
  assert.ok(existsSync(folder));

  await rowOf(page, doomed).getByRole("button", { name: "Delete report card" }).click();
  await dialog.getByRole("button", { name: "Delete permanently" }).click();
  await dialog.waitFor({ state: "detached" });
  await rowOf(page, doomed).waitFor({ state: "detached" });
  assert.equal(await rowsOf(page).count(), 1);
  await rowOf(page, other).waitFor();

  for (const table of ["sessions WHERE id", "session_stats WHERE session_id", "vocalization_events WHERE session_id"]) {
    const [{ n }] = await sqlSelect(server, `SELECT COUNT(*) AS n FROM ${table} = $1`, [doomed]);
    assert.equal(n, 0, table);
  }
  // The clips are removed after the rows; wait for the command to have run.
  for (let i = 0; i < 50 && existsSync(folder); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(existsSync(folder), false, "the session's media folder is gone");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a running job shows its progress card, and the list reloads when it finishes", async () => {
  const page = await openPage("/history");
  await page.getByText("No report cards yet").waitFor();

  await page.evaluate(() =>
    window.__houndlog.jobs.start("import-walk", {
      fileName: "walk.mp4",
      steps: [
        { id: "audio", label: "Extracting audio" },
        { id: "detect", label: "Detecting vocalizations" },
        { id: "clips", label: "Cutting clips" },
      ],
    }),
  );
  const card = page.locator('[data-job="import-walk"]');
  await card.getByText("Processing: walk.mp4").waitFor();
  assert.equal(await page.getByText("No report cards yet").count(), 0, "a running job replaces the empty card");
  assert.equal(await card.getByText("0/3").count(), 1);
  assert.equal(await card.getByText("Starting...").count(), 1);

  await page.evaluate(() => {
    const jobs = window.__houndlog.jobs;
    jobs.step("import-walk", "audio", { status: "done" });
    jobs.step("import-walk", "detect", { status: "running", progress: { current: 3, total: 10 } });
  });
  await card.getByText("Detecting vocalizations (3/10)").waitFor();
  assert.equal(await card.getByText("1/3").count(), 1);
  assert.equal(await card.getByRole("progressbar").getAttribute("aria-valuenow"), "33");

  // The import stores its session while the job runs; the screen does not follow the database...
  const [imported] = await seedSessions(server, { count: 1 });
  await page.waitForTimeout(300);
  assert.equal(await rowsOf(page).count(), 0);
  // ...but reloads once the job is done.
  await page.evaluate(() => window.__houndlog.jobs.finish("import-walk"));
  await rowOf(page, imported).waitFor();
  assert.equal(await card.count(), 0, "the finished job's card is gone");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("dashboard: one session has no trend marks and the tip at position 1", async () => {
  await seedSessions(server, { count: 1 });
  const page = await openPage("/dashboard");
  await page.getByRole("heading", { name: "Biscuit's Progress" }).waitFor();
  await page.getByText("Tracking Biscuit's journey across 1 report card", { exact: true }).waitFor();
  await page.locator("[data-headline]").nth(2).waitFor();
  assert.equal(await page.locator("[data-trend]").count(), 0);
  await page.getByText("Keep arrivals low-key").waitFor();
  assert.equal(await page.locator("[data-insight]").count() <= 4, true);
  assert.equal(await page.getByText("Training Insights for Biscuit").count(), 1);
  // A single point draws as its dot alone.
  await page.locator(".recharts-dot").first().waitFor();
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("dashboard: trends, a silent newest session, and every chart tab", async () => {
  // Rates 2.0, 1.0 and a silent session: recent 1.0 against early 1.5, down 33 %; "N/A"; "A perfectly quiet session!".
  await seedSessions(server, {
    rows: [
      { started_at: "2026-05-01 12:00:00" },
      { started_at: "2026-05-02 12:00:00" },
      { started_at: "2026-05-03 12:00:00" },
    ],
    stats: (i) => [
      { total: 20, rate: 2, ttf: 40, streak: 200, quiet: 0.6, barks: 10, howls: 6, whimpers: 4 },
      { total: 10, rate: 1, ttf: 90, streak: 400, quiet: 0.8, barks: 6, howls: 2, whimpers: 2 },
      { total: 0, rate: 0, ttf: null, streak: 600, quiet: 1, barks: 0, howls: 0, whimpers: 0 },
    ][i],
  });
  // The first two were filmed: 3 and then 1 restless minutes; the third had no camera.
  await sqlExecute(server, "INSERT INTO session_motion (session_id, per_second) SELECT id, 'AA==' FROM sessions WHERE started_at < '2026-05-03'");
  await sqlExecute(
    server,
    "INSERT INTO restless_periods (session_id, start_ms, end_ms) SELECT id, 0, CASE WHEN started_at < '2026-05-02' THEN 180000 ELSE 60000 END FROM sessions WHERE started_at < '2026-05-03'",
  );
  const page = await openPage("/dashboard");
  const rate = page.locator('[data-headline="rate"]');
  await rate.waitFor();
  assert.equal(await rate.locator('[data-trend="down"]').innerText(), "33%");
  await rate.getByText("Biscuit is getting calmer!").waitFor();
  assert.equal(await page.locator('[data-headline="timeToFirst"]').getByText("N/A", { exact: true }).count(), 1);
  await page.getByText("A perfectly quiet session!").waitFor();
  assert.ok((await page.locator("[data-insight]").count()) <= 4);

  const tabs = [
    ["Vocalization Rate", "Biscuit's Vocalization Rate Per Report Card", ".recharts-line-curve", 1],
    ["Quiet Ratio", "How Quiet Is Biscuit? (higher is better)", ".recharts-area-curve", 1],
    ["Type Breakdown", "What Does Biscuit Do? Per Report Card", ".recharts-bar-rectangle", 6],
    ["Timing", "Biscuit's Patience & Longest Quiet Streak", ".recharts-line-curve", 2],
    ["Restlessness", "Biscuit's Restless Minutes Per Report Card (from the camera)", ".recharts-line-curve", 1],
  ];
  for (const [tab, title, selector, count] of tabs) {
    await page.getByRole("tab", { name: tab }).click();
    const panel = page.getByRole("tabpanel");
    await panel.getByText(title, { exact: true }).waitFor();
    await panel.locator(selector).nth(count - 1).waitFor({ state: "attached" });
    // One dot per session while they have room.
    if (selector !== ".recharts-bar-rectangle") assert.equal(await panel.locator(".recharts-dot").count(), 3 * count - (tab === "Timing" || tab === "Restlessness" ? 1 : 0));
  }
  assert.match(await page.getByRole("tabpanel").innerText(), /Restless minutes from 3 min on May 1 to 1 min on May 2/);
  await page.getByRole("tab", { name: "Timing" }).click();
  await page.getByRole("tabpanel").locator(".recharts-legend-item-text", { hasText: "Time to first bark" }).waitFor();
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("dashboard: 500 sessions on a narrow window are grouped into legible points", async () => {
  await seedSessions(server, { count: 500, varied: true });
  const page = await openPage("/dashboard", { width: 900, height: 700 });
  await page.locator(".recharts-line-curve").first().waitFor({ state: "attached" });
  assert.equal(await page.locator(".recharts-dot").count(), 0, "no dots where they would merge");
  const ticks = await page.locator(".recharts-xAxis .recharts-cartesian-axis-tick").count();
  assert.ok(ticks > 2 && ticks < 20, `x labels thinned to ${ticks}`);
  // Hovering shows what a grouped point stands for.
  const surface = page.locator(".recharts-surface").first();
  await surface.scrollIntoViewIfNeeded();
  const box = await surface.boundingBox();
  await page.mouse.move(box.x + box.width * 0.6, box.y + box.height / 2);
  await page.getByText(/average of \d+ report cards/).waitFor();
  await page.waitForTimeout(1600); // let the line's entry animation finish
  await page.screenshot({ path: artifactPath("dashboard-500-narrow-light.png"), fullPage: true });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("screenshots: both screens with data and empty, light and dark", async () => {
  for (const colorScheme of ["light", "dark"]) {
    for (const path of ["/history", "/dashboard"]) {
      const page = await openPage(path, { colorScheme });
      await (path === "/history" ? page.getByText("No report cards yet") : page.getByText("No report cards yet")).waitFor();
      await page.screenshot({ path: artifactPath(`${path.slice(1)}-empty-${colorScheme}.png`) });
      await page.context().close();
    }
  }
  await seedSessions(server, { count: 12, varied: true, spacingHours: 30 });
  await sqlExecute(server, "UPDATE sessions SET title = 'Grocery run' WHERE id = (SELECT MAX(id) - 2 FROM sessions)");
  await sqlExecute(server, "UPDATE sessions SET hidden = 1 WHERE id = (SELECT MAX(id) - 4 FROM sessions)");
  // One running.
  await seedSessions(server, { rows: [{ started_at: utcText(Date.now()), ended_at: null, duration_seconds: null }], stats: () => false });
  for (const colorScheme of ["light", "dark"]) {
    const history = await openPage("/history", { colorScheme });
    await history.evaluate(() =>
      window.__houndlog.jobs.start("import-shot", { fileName: "afternoon.mov", steps: [{ id: "a", label: "Extracting audio" }, { id: "b", label: "Detecting vocalizations" }] }),
    );
    await history.evaluate(() => {
      window.__houndlog.jobs.step("import-shot", "a", { status: "done" });
      window.__houndlog.jobs.step("import-shot", "b", { status: "running", progress: { current: 41, total: 120 } });
    });
    await history.locator("[role=row][data-session]").nth(12).waitFor();
    await history.screenshot({ path: artifactPath(`history-data-${colorScheme}.png`), fullPage: true });
    await history.context().close();

    const dashboard = await openPage("/dashboard", { colorScheme });
    await dashboard.locator(".recharts-line-curve").first().waitFor({ state: "attached" });
    await dashboard.waitForTimeout(1600); // let the line's entry animation finish
    await dashboard.screenshot({ path: artifactPath(`dashboard-data-${colorScheme}.png`), fullPage: true });
    for (const tab of ["Vocalization Rate", "Quiet Ratio", "Type Breakdown", "Timing"]) {
      await dashboard.getByRole("tab", { name: tab }).click();
      await dashboard.waitForTimeout(1600);
      const panel = dashboard.getByRole("tabpanel");
      await panel.screenshot({ path: artifactPath(`dashboard-tab-${tab.split(" ")[0].toLowerCase()}-${colorScheme}.png`) });
    }
    await dashboard.context().close();
  }
});
