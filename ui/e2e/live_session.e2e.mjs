// Live sessions on the Monitor screen in Chromium against `houndlog --serve`:
// the fake microphone plays recordings stitched from the shared fixtures,
// YAMNet classifies them in the page, and the rows are read back through the
// SQL channel.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openApp, artifactPath, sqlSelect as select, stitchRecording, waitForClock } from "./harness.mjs";

const TYPES = ["bark", "yip", "howl", "growl", "whimper"];

/** A served app with a named dog, and Chromium whose microphone plays `recording`; `camera: false` hides the fake camera. */
const openMonitor = (recording, { colorScheme = "light", camera = true } = {}) =>
  openApp({ dog: "Biscuit", microphone: recording, camera, colorScheme });

const startButton = (page) => page.getByRole("button", { name: "Start Biscuit's Report Card" });
const clock = (page) => page.getByRole("timer", { name: "Session clock" });
const logRows = (page) => page.getByRole("list", { name: "Detections" }).getByRole("listitem");

/** "m:ss" or "h:mm:ss" as seconds. */
const clockSeconds = (text) => text.split(":").reduce((acc, part) => acc * 60 + Number(part), 0);
const minSec = (ms) => `${Math.floor(ms / 60000)}:${String(Math.floor((ms % 60000) / 1000)).padStart(2, "0")}`;
const round = (x, k) => Math.round(x * 10 ** k) / 10 ** k;

async function waitForRows(page, count, timeoutMs) {
  await page.waitForFunction(
    (n) => document.querySelectorAll('[aria-label="Detections"] li').length >= n,
    count,
    { timeout: timeoutMs, polling: 250 },
  );
}

test("a barking recording: detections in the log, then the ended row, its events and statistics", async (t) => {
  const recording = stitchRecording(
    ["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa", "howl_at_howl2_replacement", "bark_fs252909_chihuahua"],
    { gap: 5 },
  );
  const app = await openMonitor(recording);
  const { page, server } = app;
  try {
    await page.getByTestId("device-line").waitFor();
    await page.screenshot({ path: artifactPath("live-idle-light.png") });
    assert.equal(await page.getByText("Record live or import a video of Biscuit").count(), 1);
    assert.equal(await page.getByRole("tab", { name: "Import Video" }).isDisabled(), false);

    // Two presses in the same tick (a double click, or the button and a remote
    // request together) make one session.
    // Every text the start button shows until the session runs.
    await page.evaluate(() => {
      window.__startTexts = [];
      new MutationObserver(() => {
        const button = [...document.querySelectorAll("button")].find((b) => /Start Biscuit|Loading model/.test(b.textContent));
        if (button) window.__startTexts.push([button.textContent, button.disabled]);
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    const disabledBetween = await startButton(page).evaluate((button) => {
      button.click();
      const disabled = button.disabled;
      button.click();
      return disabled;
    });
    t.diagnostic(`start button disabled between the two presses: ${disabledBetween}`);
    await clock(page).waitFor({ timeout: 60_000 });
    const startTexts = await page.evaluate(() => window.__startTexts);
    assert.ok(
      startTexts.some(([text, disabled]) => text === "Loading model..." && disabled),
      `the button read "Loading model..." while the model loaded: ${JSON.stringify(startTexts)}`,
    );
    assert.equal(await page.getByRole("tab", { name: "Record Live" }).isDisabled(), true);
    assert.equal(await page.getByText("No vocalizations detected yet").count(), 1);
    assert.equal(await page.getByText("Detection sensitivity: 0.30").count(), 1);

    await waitForRows(page, 1, 90_000);
    // The owner looks at another screen; the session goes on and is there on return.
    await page.getByRole("link", { name: "Report Cards" }).click();
    await page.waitForURL((url) => url.pathname === "/history");
    // The address changes before the next screen is drawn: wait for the live
    // screen to go rather than counting at once.
    await clock(page).waitFor({ state: "detached", timeout: 10_000 });
    await new Promise((r) => setTimeout(r, 3000));
    await page.getByRole("link", { name: "Monitor" }).click();
    await clock(page).waitFor();
    assert.ok(clockSeconds(await clock(page).innerText()) >= 3, "the clock ran on while away");
    assert.ok((await logRows(page).count()) >= 1, "the log kept its entries");

    await waitForRows(page, 3, 120_000);
    await page.getByTestId("last-classification").waitFor();
    assert.match(await page.getByTestId("last-classification").innerText(), /^Last classification: [a-z]+ \(\d+%\)$/);
    await page.screenshot({ path: artifactPath("live-running-light.png") });
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.className === "dark");
    await page.screenshot({ path: artifactPath("live-running-dark.png") });

    const shownClock = clockSeconds(await clock(page).innerText());
    const rows = await logRows(page).evaluateAll((items) =>
      items.map((li) => [...li.querySelectorAll("span")].map((s) => s.textContent)),
    );
    const vocalizations = Number(await page.getByRole("region", { name: "Vocalizations" }).locator(".figures").innerText());
    assert.equal(vocalizations, rows.length);
    for (const [offset, type, confidence] of rows) {
      assert.match(offset, /^\d+:\d{2}$/);
      assert.ok(TYPES.includes(type), type);
      assert.match(confidence, /^\d+%$/);
      assert.ok(Number(confidence.slice(0, -1)) >= 30, confidence);
    }

    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await startButton(page).waitFor({ timeout: 30_000 });

    const sessions = await select(server, "SELECT * FROM sessions");
    assert.equal(sessions.length, 1, "one session for the two presses");
    const [session] = sessions;
    assert.notEqual(session.ended_at, null);
    assert.ok(session.duration_seconds >= shownClock && session.duration_seconds <= shownClock + 5,
      `duration ${session.duration_seconds} s, clock showed ${shownClock} s`);

    const events = await select(server, "SELECT * FROM vocalization_events WHERE session_id = $1 ORDER BY session_offset_ms", [session.id]);
    // A classification running when the finish began may add one more.
    assert.ok(events.length === rows.length || events.length === rows.length + 1, `${events.length} rows, ${rows.length} shown`);
    const shownNewestFirst = rows.map(([offset, type]) => [offset, type]);
    const storedNewestFirst = events.slice(0, rows.length).map((e) => [minSec(e.session_offset_ms), e.event_type]).reverse();
    assert.deepEqual(storedNewestFirst, shownNewestFirst);
    for (const e of events) {
      // The reel job (fake camera, so a recording) may already have cut its clip.
      assert.ok(e.clip_path === null || e.clip_path.endsWith(`/clip_${e.session_offset_ms}ms.mp4`), e.clip_path);
      const scores = JSON.parse(e.scores_json);
      assert.deepEqual(Object.keys(scores), ["bark", "howl", "whimper", "yip", "growl"]);
      assert.equal(JSON.stringify(scores), e.scores_json, "compact JSON");
      assert.ok(e.confidence >= 0.3 && Math.max(...Object.values(scores)) <= e.confidence, e.scores_json);
    }
    // Barking with 5 s pauses, and a cool-down of 4 s at chunk arrival:
    // detections are spaced. Offsets are taken when classification finishes,
    // so they carry its varying latency; without a cool-down they would come
    // one chunk (~1 s) apart.
    for (let i = 1; i < events.length; i++) {
      const gap = events[i].session_offset_ms - events[i - 1].session_offset_ms;
      assert.ok(gap >= 3000, `detections ${gap} ms apart`);
    }

    const [stats] = await select(server, "SELECT * FROM session_stats WHERE session_id = $1", [session.id]);
    t.diagnostic(`session ${JSON.stringify(session)}`);
    t.diagnostic(`events ${JSON.stringify(events.map((e) => [e.session_offset_ms, e.event_type, e.confidence, e.scores_json]))}`);
    t.diagnostic(`stats ${JSON.stringify(stats)}`);
    const n = events.length;
    const d = session.duration_seconds;
    const count = (...types) => events.filter((e) => types.includes(e.event_type)).length;
    assert.deepEqual(
      {
        total: stats.total_vocalizations,
        rate: stats.vocalizations_per_minute,
        first: stats.time_to_first_seconds,
        ratio: stats.quiet_ratio,
        barks: stats.bark_count,
        howls: stats.howl_count,
        whimpers: stats.whimper_count,
      },
      {
        total: n,
        rate: round(n / (d / 60), 2),
        first: round(events[0].session_offset_ms / 1000, 1),
        ratio: round(1 - Math.min(2 * n, d) / d, 3),
        barks: count("bark", "yip"),
        howls: count("howl"),
        whimpers: count("whimper", "growl"),
      },
    );
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
  }
});

test("music and speech: a session without events and a quiet ratio of 1; idle views in both themes", async () => {
  // The babble's first two seconds read as a whimper (0.42-0.66) when a one-second chunk starts
  // 0.35-0.65 s into them, one alignment in five; the live chunks' alignment follows when capture
  // and listener start, which load moves. From its third second on, no alignment detects anything
  // (checked at 0.05 s steps with the app's classifier), so the session's outcome does not depend
  // on the machine's load.
  const recording = stitchRecording(["none_music_piano_fs186942", { name: "none_speech_babble_restaurant_fs28204", from: 2 }], { gap: 2 });
  const app = await openMonitor(recording, { colorScheme: "dark" });
  const { page, server } = app;
  try {
    await page.getByTestId("device-line").waitFor();
    await page.screenshot({ path: artifactPath("live-idle-dark.png") });

    // Chromium's fake capture lists several microphones: the picker stores the choice.
    const picker = page.locator('button[data-device-kind="audio"]');
    assert.equal(await picker.count(), 1, "a microphone picker");
    await picker.click();
    const entries = page.getByRole("menuitem");
    assert.ok((await entries.count()) >= 2);
    const second = (await entries.nth(1).innerText()).trim();
    await entries.nth(1).click();
    assert.equal(await page.getByRole("menuitem").count(), 0, "choosing closes the menu");
    assert.equal(await picker.innerText(), second);
    const stored = await page.evaluate(() => localStorage.getItem("houndlog-audio-device"));
    assert.ok(stored && stored.length > 0);
    // Back to the first (default) microphone, which plays the recording.
    await picker.click();
    await page.getByRole("menuitem").first().click();

    await startButton(page).click();
    await clock(page).waitFor({ timeout: 60_000 });
    await waitForClock(page, 15);
    await page.getByTestId("last-classification").waitFor();
    const detected = await page.locator('[aria-label="Detections"] li').allInnerTexts();
    assert.deepEqual(detected, [], "music and speech are not detected");
    assert.equal(await page.getByText("No vocalizations detected yet").count(), 1);
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await startButton(page).waitFor({ timeout: 30_000 });

    const [session] = await select(server, "SELECT * FROM sessions");
    assert.ok(session.duration_seconds >= 15, `duration ${session.duration_seconds}`);
    assert.deepEqual(await select(server, "SELECT * FROM vocalization_events"), []);
    const [stats] = await select(server, "SELECT * FROM session_stats WHERE session_id = $1", [session.id]);
    assert.deepEqual(
      [stats.total_vocalizations, stats.vocalizations_per_minute, stats.time_to_first_seconds, stats.quiet_ratio],
      [0, 0, null, 1],
    );
    assert.equal(stats.longest_quiet_streak_seconds, session.duration_seconds);

    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.className === "light");
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
  }
});

test("a camera that cannot be opened: the alert gives Linux's advice, and the session runs and ends on the microphone", async () => {
  const recording = stitchRecording(["none_music_piano_fs186942"], { gap: 2 });
  const app = await openMonitor(recording, { camera: false });
  const { page, server } = app;
  try {
    await page.getByTestId("device-line").waitFor();
    assert.equal(await page.getByText("No camera", { exact: true }).count(), 1);
    const dialogs = [];
    page.on("dialog", (d) => {
      dialogs.push([d.type(), d.message()]);
      void d.dismiss();
    });
    await startButton(page).click();
    await clock(page).waitFor({ timeout: 60_000 });
    // The camera's failure is told at once, in a blocking alert, in this desktop's words; the session films nothing.
    assert.equal(dialogs.length, 1);
    assert.equal(dialogs[0][0], "alert");
    assert.match(
      dialogs[0][1],
      /^Camera access failed: .+\n\nCheck that no other app \(a video call, another browser\) is using the camera, that the camera is plugged in, and that it is listed on the Monitor screen under the Start button\. Then start again\.$/s,
    );
    assert.doesNotMatch(dialogs[0][1], /System Settings/);
    const camera = page.getByRole("region", { name: "Camera" });
    assert.deepEqual([await camera.getByText("Off").count(), await camera.getByText("No camera").count()], [1, 1]);
    assert.equal(await page.getByText("Connecting camera...").count(), 1);
    await waitForClock(page, 2);
    assert.equal(await page.getByTestId("not-listening").count(), 0, "the microphone listens");
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await startButton(page).waitFor({ timeout: 30_000 });

    const [session] = await select(server, "SELECT * FROM sessions");
    assert.notEqual(session.ended_at, null);
    assert.ok(session.duration_seconds >= 2);
    assert.deepEqual([session.monitored, session.unheard_seconds], [1, 0]);
    assert.equal((await select(server, "SELECT * FROM session_stats")).length, 1);
    assert.deepEqual(
      app.problems.filter((p) => !p.startsWith("console: Camera access failed:")),
      [],
    );
  } finally {
    await app.close();
  }
});
