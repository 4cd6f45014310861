// From Finish to the Report Card in Chromium against `houndlog --serve`: the
// idle screen offers the finished session ("Processing…" while its reel is
// made, then "Report card ready — View"), a finished job's toast shows its
// link without a click, and the History screen shows a running job once (its
// progress card, no toast) while the toast of a finished one covers nothing.
// The test holds each session's stitch step at the bridge, so a job is
// running for exactly as long as the test needs it to.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { openApp, shootBothThemes as shoot, sqlSelect as select, stitchRecording } from "./harness.mjs";

let barks;

before(() => {
  barks = stitchRecording(["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa", "bark_fs252909_chihuahua"], { lead: 3, gap: 3, tail: 9 });
});

/** The stitch step of each reel job waits at the bridge until the test lets it go. */
function holdStitches(page, origin) {
  const held = [];
  let waiters = [];
  page.route(`${origin}/__bridge`, async (route) => {
    const body = route.request().postDataJSON();
    if (body?.cmd === "generate_reel") {
      await new Promise((release) => {
        held.push(release);
        for (const w of waiters) w();
        waiters = [];
      });
    }
    await route.continue();
  });
  return {
    /** Resolves once a stitch is waiting. */
    async waiting() {
      while (held.length === 0) await new Promise((r) => waiters.push(r));
    },
    release() {
      for (const release of held.splice(0)) release();
    },
  };
}

function intersects(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

const startButton = (page) => page.getByRole("button", { name: "Start Biscuit's Report Card" });
const toasts = (page) => page.locator('[data-testid^="job-toast-"]');

async function recordOneSession(page) {
  await startButton(page).click();
  await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 60_000 });
  await page.waitForFunction(() => document.querySelectorAll('[aria-label="Detections"] li').length >= 1, null, {
    timeout: 60_000,
    polling: 250,
  });
  await page.getByRole("button", { name: "Finish Report Card" }).click();
  await startButton(page).waitFor({ timeout: 30_000 });
}

test("Finish → Processing… → Report card ready — View → the report; History shows a running job once and the toast covers nothing", async (t) => {
  let stitches;
  const app = await openApp({
    dog: "Biscuit",
    // A history longer than the window, so its last rows sit where a toast would be.
    sessions: { count: 30 },
    microphone: barks,
    viewport: { width: 1200, height: 900 },
    beforeGoto: (page, context, server) => {
      stitches = holdStitches(page, server.origin);
    },
  });
  const { page, server, problems } = app;
  try {
    const card = page.getByTestId("finished-session");

    // The first session: its card shows the reel job in place, and the job has no toast meanwhile.
    await recordOneSession(page);
    await card.getByText("Processing…").waitFor({ timeout: 10_000 });
    assert.equal(await card.getByRole("progressbar").count(), 1);
    await stitches.waiting();
    assert.equal(await toasts(page).count(), 0, "no toast while the card shows the job");
    await shoot(page, "finish-processing");
    stitches.release();
    await card.getByText("Report card ready —").waitFor({ timeout: 60_000 });
    assert.match((await card.innerText()).replace(/\s+/g, " "), /Report card ready — View/);
    // The finished job's toast shows its link without a click (it starts collapsed).
    const firstToast = toasts(page).first();
    await firstToast.waitFor();
    assert.equal(await firstToast.locator("button[aria-expanded]").getAttribute("aria-expanded"), "false");
    assert.equal(await firstToast.getByRole("button", { name: "View Report Card" }).isVisible(), true);
    await shoot(page, "finish-ready");
    const [first] = await select(server, "SELECT id FROM sessions ORDER BY id DESC LIMIT 1");

    // Another session replaces the card; its reel job stays running.
    await startButton(page).click();
    await card.waitFor({ state: "detached" });
    await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 60_000 });
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Detections"] li').length >= 1, null, {
      timeout: 60_000,
      polling: 250,
    });
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await card.getByText("Processing…").waitFor({ timeout: 30_000 });
    const [second] = await select(server, "SELECT id FROM sessions ORDER BY id DESC LIMIT 1");
    await stitches.waiting();

    // History: the running job is its progress card only; the first job's toast is there and covers nothing.
    await page.getByRole("link", { name: "Report Cards" }).click();
    await page.getByText(/^Processing: /).waitFor();
    // While History's screen loads, no screen shows the job, so its toast comes in, and goes
    // once History shows the card; the stack plays its exit animation first, which on a busy
    // machine outlasts History's first drawing. What counts is that it goes and stays gone.
    const shownToasts = () => toasts(page).evaluateAll((list) => list.map((t) => `${t.dataset.testid}: ${t.innerText.replace(/\s+/g, " ")}`));
    const runningToast = page.getByTestId(`job-toast-live-${second.id}`);
    await runningToast.waitFor({ state: "detached", timeout: 5_000 }).catch(async () => {
      const cards = await page.getByText(/^Processing: /).allInnerTexts();
      assert.fail(`the running job has no toast here; toasts ${JSON.stringify(await shownToasts())}, cards ${JSON.stringify(cards)}`);
    });
    await page.waitForTimeout(500);
    assert.equal(await runningToast.count(), 0, "the running job's toast does not come back");
    assert.equal(await page.getByTestId(`job-toast-live-${first.id}`).count(), 1, "the finished job's toast stays");
    const main = page.locator("main");
    await main.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await page.waitForTimeout(300);
    const stack = await page.getByTestId("job-toasts").boundingBox();
    const mainBox = await main.boundingBox();
    t.diagnostic(`main ends at ${mainBox.y + mainBox.height} px, the toast stack begins at ${stack.y} px`);
    assert.ok(mainBox.y + mainBox.height <= stack.y, "the main area ends above the toasts");
    const lastRow = page.locator("[data-session]").last();
    for (const target of [lastRow, lastRow.getByRole("button", { name: "Delete report card" }), lastRow.getByRole("button", { name: /progress/ })]) {
      const box = await target.boundingBox();
      assert.ok(box && !intersects(box, stack), "the last row and its buttons are clear of the toasts");
    }
    const progress = await page.getByText(/^Processing: /).boundingBox();
    assert.ok(!intersects(progress, stack));
    await shoot(page, "history-running-job-and-toast");

    // Its reel done, the second job's toast appears with its link; the card offers its report.
    stitches.release();
    await page.getByTestId(`job-toast-live-${second.id}`).getByRole("button", { name: "View Report Card" }).waitFor({ timeout: 60_000 });
    await page.getByRole("link", { name: "Monitor" }).click();
    await card.getByRole("button", { name: "View" }).click();
    await page.waitForURL(new RegExp(`/session/${second.id}$`));
    await page.getByTestId("report").waitFor();
    assert.equal(await page.getByTestId("report").getAttribute("data-session-id"), String(second.id));
    await page.getByTestId("stats-card").waitFor();
    // Opened once, the card is gone.
    await page.getByRole("link", { name: "Monitor" }).click();
    await startButton(page).waitFor();
    assert.equal(await card.count(), 0);
    assert.deepEqual(problems, []);
  } finally {
    await app.close();
  }
});
