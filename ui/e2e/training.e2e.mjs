// Threshold training in Chromium against `houndlog --serve`: a planned
// absence counts down on the screen and the phone and cues the owner once,
// through a loopback alert receiver too; a session with barks goes over
// threshold and the next suggestion steps back; the owner's word on the
// report moves the suggestion again.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { dirname, join } from "node:path";
import { artifactPath, openApp, houndlogExe, shootBothThemes, stitchRecording, until } from "./harness.mjs";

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
