// The owner's corrections on the report, in Chromium against `houndlog
// --serve`: an event dismissed or retyped changes the stored figures, the
// grade stamp and History, across a reload, and a restore brings them back;
// and what a dismissed purr teaches the next sessions, heard through the fake
// microphone.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchChromium, openApp, seedEvents, seedProfile, seedSessions, shootBothThemes, sqlSelect, startServe, stitchRecording } from "./harness.mjs";

let server;
let browser;
let sessionId;

const select = (query, values = []) => sqlSelect(server, query, values);
const texts = (locator) => locator.evaluateAll((els) => els.map((e) => e.textContent.trim()));

before(async () => {
  server = await startServe();
  browser = await launchChromium();
  await seedProfile(server, "Biscuit");
  // Ten minutes: a bark at 0:30, then snoring heard as growls at 3:20 and 9:50.
  // Rate 0.3 (35 points), quiet 99 % (30), first bark at 30 s (10): B+.
  [sessionId] = await seedSessions(server, {
    rows: [{ started_at: "2024-03-04 09:00:00", ended_at: "2024-03-04 09:10:00", duration_seconds: 600 }],
    stats: () => ({ total: 3, rate: 0.3, ttf: 30, streak: 390, quiet: 0.99, barks: 1, howls: 0, whimpers: 2 }),
  });
  await seedEvents(server, sessionId, [
    { offsetMs: 30000, type: "bark", confidence: 0.9 },
    { offsetMs: 200000, type: "growl", confidence: 0.5 },
    { offsetMs: 590000, type: "growl", confidence: 0.5 },
  ]);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function report(page) {
  await page.goto(`${server.origin}/session/${sessionId}?token=${server.token}`);
  await page.getByTestId("event-row").first().waitFor();
  return {
    grade: await page.locator("[data-testid=report] [data-grade]").first().textContent(),
    figures: await texts(page.getByTestId("figure-value")),
    rows: await page.getByTestId("event-row").evaluateAll((els) => els.map((e) => `${e.dataset.type}${e.dataset.dismissed ? " dismissed" : ""}`)),
  };
}

async function historyGrade(page) {
  await page.goto(`${server.origin}/history?token=${server.token}`);
  return page.locator(`[data-session="${sessionId}"] [data-grade]`).textContent();
}

async function correct(page, row, item) {
  await page.getByTestId("event-row").nth(row).getByTestId("correct-event").click();
  await page.getByTestId(item).click();
}

test("dismissing and retyping change the figures, the grade stamp and History, across a reload; restoring brings them back", async () => {
  const { page, problems, close } = await openApp({ server, browser, path: `/session/${sessionId}` });
  try {
    const detected = await report(page);
    assert.deepEqual(detected, { grade: "B+", figures: ["3", "0m 30s", "6m 30s", "99%"], rows: ["bark", "growl", "growl"] });

    // The bark at 0:30 was the neighbour's dog: the first bark is now the snore at 3:20.
    await correct(page, 0, "dismiss-event");
    await page.locator("[data-testid=report] [data-grade='A']").waitFor();
    await page.getByText("Not a vocalization (heard as Bark)").waitFor();
    const dismissed = { grade: "A", figures: ["2", "3m 20s", "6m 30s", "99%"], rows: ["bark dismissed", "growl", "growl"] };
    assert.deepEqual(await report(page), dismissed, "after a reload");
    assert.equal(await historyGrade(page), "A");

    // The growl at 3:20 was a whimper: counted, under its new type, the detector's kept.
    await page.goto(`${server.origin}/session/${sessionId}?token=${server.token}`);
    await correct(page, 1, "retype-whimper");
    await page.getByText("corrected, heard as Growl").waitFor();
    assert.deepEqual((await report(page)).rows, ["bark dismissed", "whimper", "growl"]);
    await page.getByTestId("event-row").nth(2).getByTestId("correct-event").click();
    await page.getByTestId("dismiss-event").waitFor();
    await shootBothThemes(page, "report-corrections");
    await page.keyboard.press("Escape");
    assert.deepEqual(
      await select("SELECT event_type, quote(corrected_type) AS corrected, dismissed FROM vocalization_events WHERE session_id = $1 ORDER BY session_offset_ms", [sessionId]),
      [
        { event_type: "bark", corrected: "NULL", dismissed: 1 },
        { event_type: "growl", corrected: "'whimper'", dismissed: 0 },
        { event_type: "growl", corrected: "NULL", dismissed: 0 },
      ],
    );

    await correct(page, 0, "restore-event");
    await page.locator("[data-testid=report] [data-grade='B+']").waitFor();
    await correct(page, 1, "restore-event");
    await page.getByText("corrected, heard as Growl").waitFor({ state: "detached" });
    assert.deepEqual(await report(page), detected, "restored, after a reload");
    assert.equal(await historyGrade(page), "B+");
    assert.deepEqual(
      await select("SELECT total_vocalizations, time_to_first_seconds, bark_count, whimper_count FROM session_stats WHERE session_id = $1", [sessionId]),
      [{ total_vocalizations: 3, time_to_first_seconds: 30, bark_count: 1, whimper_count: 2 }],
    );
    assert.deepEqual(problems, []);
  } finally {
    await close();
  }
});

/** One live session on the Monitor screen, finished once `enough` detections are in its log; answers its id. */
async function liveSession(page, enough, { shoot = null } = {}) {
  await page.goto(`${server.origin}/?token=${server.token}`);
  await page.getByRole("button", { name: "Start Biscuit's Report Card" }).click();
  await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 60_000 });
  await page.waitForFunction((n) => document.querySelectorAll('[aria-label="Detections"] li').length >= n, enough, { timeout: 90_000, polling: 250 });
  const rows = await page.locator('[aria-label="Detections"] li').evaluateAll((els) => els.map((e) => (e.dataset.probablyNot ? "probably not" : "counted")));
  if (shoot) await shootBothThemes(page, shoot, { clip: await page.getByRole("region", { name: "Detection Log" }).boundingBox() });
  await page.getByRole("button", { name: "Finish Report Card" }).click();
  await page.getByRole("button", { name: "Start Biscuit's Report Card" }).waitFor({ timeout: 30_000 });
  const [{ id }] = await select("SELECT MAX(id) AS id FROM sessions");
  return { id, rows };
}

// Sessions here listen without filming: the page says once per session that it has no camera.
const withoutCamera = { camera: false, dialogs: "dismiss", console: (text) => text.startsWith("Camera access failed:") };

const storedEvents = (id) => select("SELECT dismissed, probably_not, embedding_f16 IS NOT NULL AS embedded FROM vocalization_events WHERE session_id = $1 ORDER BY id", [id]);

test("a dismissed purr makes the next session's purring probably not, while a session of barks keeps every bark", async () => {
  // The part of the purring fixture the detector hears, looped: 1.1 s a turn, so
  // the listener's one-second chunks meet it at every phase, whenever it starts.
  const purring = stitchRecording(Array.from({ length: 30 }, () => ({ name: "none_cat_purr_fs690620", from: 40.1, length: 1.1 })));
  const barks = stitchRecording(["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa", "bark_fs252909_chihuahua"], { lead: 3, gap: 3, tail: 6 });
  const purr = await openApp({ server, microphone: purring, ...withoutCamera });
  try {
    const first = await liveSession(purr.page, 1);
    await purr.page.goto(`${server.origin}/session/${first.id}?token=${server.token}`);
    await correct(purr.page, 0, "dismiss-event");
    await purr.page.getByText("Not a vocalization (heard as Growl)").waitFor();
    assert.deepEqual((await storedEvents(first.id))[0], { dismissed: 1, probably_not: 0, embedded: 1 });

    const second = await liveSession(purr.page, 2, { shoot: "live-log-probably-not" });
    assert.deepEqual(second.rows, second.rows.map(() => "probably not"));
    const doubted = await storedEvents(second.id);
    assert.ok(doubted.length >= 2 && doubted.every((e) => e.probably_not === 1 && e.embedded === 1), JSON.stringify(doubted));
    // Not counted: the report's figures leave them out and its list shows them dimmed.
    assert.deepEqual(await select("SELECT total_vocalizations FROM session_stats WHERE session_id = $1", [second.id]), [{ total_vocalizations: 0 }]);
    await purr.page.goto(`${server.origin}/session/${second.id}?token=${server.token}`);
    await purr.page.locator("[data-testid=event-row][data-probably-not]").first().waitFor();
    // Below the fold once the report has its training card: in view before its box is read.
    const timeline = purr.page.getByTestId("event-timeline");
    await timeline.scrollIntoViewIfNeeded();
    await shootBothThemes(purr.page, "report-probably-not", { clip: await timeline.boundingBox() });
    await purr.page.getByTestId("count-event").first().click();
    await purr.page.locator("[data-testid=figure-value]").first().filter({ hasText: /^1$/ }).waitFor();
    assert.deepEqual(purr.problems, []);
  } finally {
    await purr.close();
  }

  const dog = await openApp({ server, microphone: barks, ...withoutCamera });
  try {
    const barking = await liveSession(dog.page, 3);
    assert.deepEqual(barking.rows, ["counted", "counted", "counted"]);
    const kept = await storedEvents(barking.id);
    assert.ok(kept.length >= 3 && kept.every((e) => e.probably_not === 0), JSON.stringify(kept));

    await dog.page.goto(`${server.origin}/settings?token=${server.token}`);
    const card = dog.page.getByTestId("learned-card");
    await card.getByText("1 example taught").waitFor();
    await card.getByRole("button", { name: "Forget what HoundLog learned" }).click();
    await card.getByText("No examples taught yet").waitFor();
    assert.deepEqual(await select("SELECT COUNT(*) AS n FROM vocalization_events WHERE dismissed = 1 AND embedding_f16 IS NOT NULL"), [{ n: 0 }]);
    assert.deepEqual(dog.problems, []);
  } finally {
    await dog.close();
  }
});
