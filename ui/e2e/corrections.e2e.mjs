// The owner's corrections on the report, in Chromium against `houndlog
// --serve`: an event dismissed or retyped changes the stored figures, the
// grade stamp and History, across a reload, and a restore brings them back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchChromium, openApp, seedEvents, seedProfile, seedSessions, shootBothThemes, sqlSelect, startServe } from "./harness.mjs";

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
