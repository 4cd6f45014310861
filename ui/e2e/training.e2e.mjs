// Threshold training in Chromium against `houndlog --serve`: a planned
// absence counts down on the screen and the phone and cues the owner once,
// through a loopback alert receiver too; a session with barks goes over
// threshold and the next suggestion steps back; the owner's word on the
// report moves the suggestion again.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { parse } from "csv-parse/sync";
import { createInterface } from "node:readline";
import { dirname, join } from "node:path";
import { artifactPath, openApp, houndlogExe, shootBothThemes, sqlExecute, sqlSelect, stitchRecording, until } from "./harness.mjs";

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

/** The `alert_receiver` program on loopback: its URL and every request it records. */
async function startReceiver() {
  const child = spawn(join(dirname(houndlogExe()), "alert_receiver"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const requests = [];
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolveUrl, reject) => {
    child.once("exit", (code) => reject(new Error(`alert_receiver exited with ${code}`)));
    lines.on("line", (line) => {
      const listening = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (listening) resolveUrl(listening[1]);
      else requests.push(JSON.parse(line));
    });
  });
  cleanups.push(() => {
    const gone = new Promise((r) => child.once("exit", r));
    child.stdin.end();
    return gone;
  });
  return { url, requests };
}

const withoutCamera = { camera: false, dialogs: "dismiss", console: (text) => text.startsWith("Camera access failed:") };
const startButton = (page) => page.getByRole("button", { name: "Start Rex's Report Card" });
const planField = (page) => page.getByLabel("Next practice absence");

test("a 40 s plan in a silent session: the countdown, 'Time to go back' on the screen and the phone, and one alert", async () => {
  const receiver = await startReceiver();
  const app = await openApp({
    dog: "Rex",
    microphone: stitchRecording([], { lead: 120 }),
    monitorPort: true,
    ...withoutCamera,
    beforeGoto: async (_page, _context, server) => {
      const stored = await server.bridge("get_alert_settings");
      await server.bridge("save_alert_settings", { settings: { ...stored, webhook: { enabled: true, url: `${receiver.url}/hook` } } });
    },
  });
  cleanups.push(() => app.close());
  const { page } = app;

  // No history: one minute is suggested. A length out of range is refused with its text, and holds the start.
  await until("the suggestion", async () => (await planField(page).inputValue()) === "1:00", 10_000);
  await planField(page).fill("0:10");
  assert.equal(await page.getByTestId("plan-problem").textContent(), "A practice absence is from 30 s to 8 h (got 10 s)");
  assert.equal(await startButton(page).isDisabled(), true);
  await planField(page).fill("0:40");
  assert.equal(await page.getByTestId("plan-problem").count(), 0);

  const phone = await app.openPhone();
  await phone.locator("#idleView").waitFor({ state: "visible" });
  await startButton(page).click();
  const countdown = page.getByTestId("countdown");
  await countdown.waitFor({ timeout: 60_000 });
  assert.match(await countdown.textContent(), /^Come back in 0:[0-4]\d/);
  await phone.locator("#practiceLine").waitFor({ state: "visible", timeout: 10_000 });
  assert.match(await phone.locator("#practiceLine").textContent(), /^Come back in 0:[0-4]\d$/);
  await shootBothThemes(page, "training-countdown");
  assert.equal(receiver.requests.length, 0, "nothing sent before the plan is over");

  await page.getByTestId("come-back").waitFor({ timeout: 60_000 });
  assert.match(await page.getByTestId("come-back").textContent(), /^Time to go back/);
  await phone.locator("#comeBackBanner").waitFor({ state: "visible", timeout: 10_000 });
  assert.equal(await phone.locator("#practiceLine").isVisible(), false);
  await until("the come-back alert", () => receiver.requests.length >= 1, 10_000);
  await shootBothThemes(page, "training-come-back");
  await phone.screenshot({ path: artifactPath("training-come-back-phone.png") });
  const [request] = receiver.requests;
  assert.equal(request.target, "/hook");
  const body = JSON.parse(request.body);
  assert.deepEqual([body.event, body.dog, body.plannedSeconds, body.episodes, body.offsetMs], ["come_back", "Rex", 40, 0, 40_000]);
  // The session runs on past its plan, and the cue is not repeated.
  await page.waitForTimeout(3000);
  assert.equal(receiver.requests.length, 1);
  assert.equal(await page.getByRole("button", { name: "Finish Report Card" }).isVisible(), true);

  await page.getByRole("button", { name: "Finish Report Card" }).click();
  await startButton(page).waitFor({ timeout: 30_000 });
  await phone.locator("#idleView").waitFor({ state: "visible", timeout: 10_000 });
  const [row] = await app.db.select("SELECT planned_seconds, duration_seconds FROM sessions");
  assert.equal(row.planned_seconds, 40);
  assert.ok(row.duration_seconds >= 40);
  // Calm at 40 s: the next one is 40–48 s, rounded to 5 s.
  await until("the next suggestion", async () => ["0:40", "0:45"].includes(await planField(page).inputValue()), 10_000);
  assert.deepEqual(app.problems, []);
});

test("barks in a planned session: over threshold on the report, a shorter suggestion, and the owner's word moves it back", async () => {
  const app = await openApp({
    dog: "Rex",
    microphone: stitchRecording(["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa", "bark_fs180256_pug", "bark_fs338941_police_dog"], { gap: 2, lead: 3, tail: 60 }),
    ...withoutCamera,
  });
  cleanups.push(() => app.close());
  const { page } = app;
  await until("the suggestion", async () => (await planField(page).inputValue()) === "1:00", 10_000);
  await planField(page).fill("2:00");
  await startButton(page).click();
  await page.getByTestId("countdown").waitFor({ timeout: 60_000 });
  await until("an episode", async () => (await app.db.select("SELECT count(*) AS n FROM distress_episodes"))[0].n > 0, 90_000, { everyMs: 500 });
  await page.getByRole("button", { name: "Finish Report Card" }).click();
  await page.getByRole("button", { name: "View" }).click({ timeout: 60_000 });

  const [episode] = await app.db.select("SELECT start_ms FROM distress_episodes ORDER BY start_ms LIMIT 1");
  const at = Math.floor(episode.start_ms / 1000);
  const mss = `${Math.floor(at / 60)}:${String(at % 60).padStart(2, "0")}`;
  const outcome = page.getByTestId("outcome").first();
  await outcome.waitFor({ timeout: 30_000 });
  assert.equal(await outcome.textContent(), `Over threshold at ${mss}`);
  await page.getByTestId("training-card").scrollIntoViewIfNeeded();
  await shootBothThemes(page, "training-report-outcome");

  // Over at t (a few seconds in): at most 0.8 × t, at least 30 s.
  await page.getByRole("link", { name: "Monitor" }).click();
  await until("the stepped-back suggestion", async () => (await planField(page).inputValue()) === "0:30", 10_000);

  // The owner saw no stress: below threshold at 2:00, so the next is 2:00–2:24.
  await page.goBack();
  await page.getByLabel("It was fine").check();
  await page.getByRole("button", { name: "Save outcome" }).click();
  await until("the owner's outcome", async () => (await page.getByTestId("outcome").first().textContent()) === "Below threshold (your word)", 5000);
  const [row] = await app.db.select("SELECT owner_verdict, owner_stress_seconds FROM sessions");
  assert.deepEqual(row, { owner_verdict: "fine", owner_stress_seconds: null });
  await page.getByRole("link", { name: "Monitor" }).click();
  await until("the suggestion after the owner's word", async () => ["2:00", "2:15"].includes(await planField(page).inputValue()), 10_000);
  assert.deepEqual(app.problems, []);
});

/** "m:ss", or "h:mm:ss" from an hour: the export's lengths. */
const clockText = (seconds) => {
  const s = Math.floor(seconds);
  const mmss = `${Math.floor((s % 3600) / 60)}:${String(s % 60).padStart(2, "0")}`;
  return s >= 3600 ? `${Math.floor(s / 3600)}:${mmss.padStart(5, "0")}` : `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

test("the Training plan card, and the trainer's CSV read back equals the database; a folder that cannot be written leaves nothing", async () => {
  const work = mkdtempSync(join(tmpdir(), "houndlog-training-"));
  cleanups.push(() => rmSync(work, { recursive: true, force: true }));
  // Serve mode's save dialog answers this one path: the CSV, then the PDF, are written to it in turn.
  const csvPath = join(work, "rex-export");
  const day = (d, h = 9) => `2026-12-${String(d).padStart(2, "0")} ${String(h).padStart(2, "0")}:00:00`;
  // Six planned sessions, one over threshold, then a run of three calm ones; one with no plan.
  const plans = [60, 75, 90, 55, 65, 80, null];
  const app = await openApp({
    dog: "Rex",
    sessions: { rows: plans.map((p, i) => ({ started_at: day(i + 1), duration_seconds: (p ?? 300) + 10, notes: i === 1 ? 'Left the radio on, "talk" station' : null })) },
    serve: { env: { HOUNDLOG_SERVE_SAVE_PATH: csvPath } },
    path: "/dashboard",
    beforeGoto: async (_page, _context, server) => {
      const ids = (await sqlSelect(server, "SELECT id FROM sessions ORDER BY started_at")).map((r) => r.id);
      for (const [i, id] of ids.entries()) await sqlExecute(server, "UPDATE sessions SET planned_seconds = $1 WHERE id = $2", [plans[i], id]);
      await sqlExecute(server, "UPDATE sessions SET context_who_left = 'Zoë', context_exercise = 'walk', context_meal = 1, context_medication = 'trazodone, 50 mg' WHERE id = $1", [ids[4]]);
      await sqlExecute(server, "INSERT INTO distress_episodes (session_id, start_ms, end_ms, vocalization_count, types) VALUES ($1, 70000, 90000, 3, 'bark')", [ids[2]]);
    },
  });
  cleanups.push(() => app.close());
  const { page, server } = app;
  const card = page.getByTestId("training-plan");
  await card.waitFor({ timeout: 10_000 });
  assert.match(await page.getByTestId("plan-level").textContent(), /1 min 20 s/);
  // The third calm session in a row: an easy one at 50–70 % of 80 s.
  assert.match(await page.getByTestId("plan-next").textContent(), /(40|45|50|55) s.*an easy one/);
  await card.scrollIntoViewIfNeeded();
  await shootBothThemes(page, "training-plan-card", { clip: await card.boundingBox() });

  await page.getByRole("button", { name: "Export CSV" }).click();
  await until("the saved CSV", async () => (await page.getByTestId("export-status").count()) > 0, 10_000);
  assert.equal(await page.getByTestId("export-status").textContent(), `Saved 7 sessions to ${csvPath}`);
  const [header, ...records] = parse(readFileSync(csvPath), { bom: true });
  assert.equal(header.join(","), "date,start time,planned,actual,first episode,outcome,barks,howls,whimpers,calm score,grade,who left,exercise,meal,medication,context note,notes");
  const stored = await sqlSelect(
    server,
    "SELECT s.*, st.bark_count, st.howl_count, st.whimper_count, (SELECT MIN(start_ms) FROM distress_episodes e WHERE e.session_id = s.id) AS first_ms " +
      "FROM sessions s JOIN session_stats st ON st.session_id = s.id ORDER BY s.started_at",
  );
  assert.equal(records.length, stored.length);
  records.forEach((r, i) => {
    const s = stored[i];
    const first = s.first_ms === null ? "" : clockText(s.first_ms / 1000);
    const outcome = s.planned_seconds === null ? "no plan" : first ? `over threshold at ${first}` : "below threshold";
    assert.deepEqual(
      [r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[11], r[12], r[13], r[14], r[16]],
      [
        s.planned_seconds === null ? "" : clockText(s.planned_seconds),
        clockText(s.duration_seconds),
        first,
        outcome,
        String(s.bark_count),
        String(s.howl_count),
        String(s.whimper_count),
        s.context_who_left ?? "",
        s.context_exercise ? s.context_exercise[0].toUpperCase() + s.context_exercise.slice(1) : "",
        s.context_meal === null ? "" : s.context_meal ? "Yes" : "No",
        s.context_medication ?? "",
        s.notes ?? "",
      ],
      `row ${i + 1}`,
    );
  });
  assert.deepEqual(readdirSync(work), ["rex-export"], "no temporary file left beside it");

  // The PDF: one A4 page whose text holds the dog, the date range and every listed session's figures.
  await page.getByRole("button", { name: "Export PDF" }).click();
  await until("the saved PDF", async () => readFileSync(csvPath).subarray(0, 5).toString() === "%PDF-", 10_000);
  assert.match(execFileSync("pdfinfo", [csvPath], { encoding: "utf8" }), /\nPages: +1\n[\s\S]*A4/);
  const pdfText = execFileSync("pdftotext", ["-layout", csvPath, "-"], { encoding: "utf8" });
  assert.ok(pdfText.includes("Rex — training report"), pdfText);
  assert.ok(pdfText.includes("Dec 1, 2026 – Dec 7, 2026"), pdfText);
  for (const r of records) {
    const line = pdfText.split("\n").find((l) => l.includes(`${r[0]} `) && l.includes(` ${r[1]} `));
    assert.ok(line, `a row for ${r[0]} ${r[1]} in:\n${pdfText}`);
    const cells = [r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[10]].filter((c) => c !== "");
    let at = 0;
    for (const c of cells) {
      const found = line.indexOf(c, at);
      assert.ok(found >= 0, `"${c}" after column ${at} in "${line}"`);
      at = found + c.length;
    }
  }
  execFileSync("pdftoppm", ["-png", "-r", "80", "-singlefile", csvPath, artifactPath("training-pdf-page")]);
  assert.deepEqual(readdirSync(work), ["rex-export"]);
  assert.deepEqual(app.problems, []);

  // A folder that is not there: the system's reason on the screen, and nothing written.
  const missing = join(work, "gone", "rex-training.csv");
  const failing = await openApp({ dog: "Rex", sessions: { count: 1 }, serve: { env: { HOUNDLOG_SERVE_SAVE_PATH: missing } }, path: "/dashboard", console: (text) => text.startsWith("Failed to export the CSV") });
  cleanups.push(() => failing.close());
  await failing.page.getByRole("button", { name: "Export CSV" }).click();
  const status = failing.page.getByTestId("export-status");
  await status.waitFor({ timeout: 10_000 });
  assert.equal(await status.textContent(), `Failed to save the export: cannot create ${missing}.tmp: No such file or directory (os error 2)`);
  assert.equal(await status.getAttribute("role"), "alert");
  assert.deepEqual(readdirSync(work), ["rex-export"]);
  assert.deepEqual(failing.problems, []);
});
