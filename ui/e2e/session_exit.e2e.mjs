// A live session whose page crashes or goes away, in Chromium against
// `houndlog --serve` with a fake camera and a microphone playing barks: the
// session's row must still be ended with its duration and statistics, and
// after a crash (the page lives on) its recording must still become a reel.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { openApp, artifactPath, clockSeconds, sqlSelect as select, stitchRecording, until } from "./harness.mjs";

let recording;

before(() => {
  recording = stitchRecording(["bark_fs328730_ivolipa", "bark_fs102547_rottweiler_a"], { gap: 4 });
});

/** A served app with a named dog, a page with a running session that has its first detection. */
async function runningSession() {
  const app = await openApp({
    dog: "Biscuit",
    microphone: recording,
    viewport: { width: 1200, height: 900 },
    dialogs: "dismiss",
    // Every stream the page opens, to see afterwards whether camera and microphone were closed.
    initScripts: [
      () => {
        const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
        window.__streams = [];
        navigator.mediaDevices.getUserMedia = async (constraints) => {
          const stream = await open(constraints);
          window.__streams.push(stream);
          return stream;
        };
      },
    ],
  });
  const { page, server } = app;
  await page.getByRole("button", { name: "Start Biscuit's Report Card" }).click();
  await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 60_000 });
  await page.waitForFunction(() => document.querySelectorAll('[aria-label="Detections"] li').length >= 1, undefined, {
    timeout: 90_000,
    polling: 250,
  });
  const [{ id }] = await select(server, "SELECT id FROM sessions");
  return { ...app, sessionId: id };
}

/** The row ended with a duration between the clock read at `readAt` and the moment the end was seen. */
async function assertEnded(server, sessionId, shownClock, readAt) {
  const session = await until(
    "the ended row",
    async () => (await select(server, "SELECT * FROM sessions WHERE id = $1 AND ended_at IS NOT NULL", [sessionId]))[0],
    20_000,
  );
  const latest = shownClock + Math.ceil((Date.now() - readAt) / 1000) + 1;
  assert.ok(
    session.duration_seconds >= shownClock && session.duration_seconds <= latest,
    `duration ${session.duration_seconds} s, clock showed ${shownClock} s, at most ${latest} s`,
  );
  const [stats] = await until("the statistics", () => select(server, "SELECT * FROM session_stats WHERE session_id = $1", [sessionId]), 20_000);
  const events = await select(server, "SELECT * FROM vocalization_events WHERE session_id = $1", [sessionId]);
  assert.ok(events.length >= 1);
  return { session, stats, events };
}

test("a drawing error during a session ends its row with statistics and still makes its reel", async (t) => {
  const app = await runningSession();
  const { page, server, sessionId } = app;
  try {
    const shownClock = await clockSeconds(page);
    const readAt = Date.now();
    // A real commit-time failure: the live screen's outer node is taken out of
    // the page behind React's back, so leaving the screen fails to remove it.
    await page.evaluate(() => {
      let node = document.querySelector('[role="timer"]');
      while (node.parentElement && node.parentElement.tagName !== "MAIN") node = node.parentElement;
      document.createElement("div").appendChild(node);
    });
    await page.getByRole("link", { name: "Report Cards" }).click();
    await page.getByRole("heading", { name: "Something went wrong" }).waitFor({ timeout: 10_000 });
    await page.screenshot({ path: artifactPath("session-crash-card.png") });
    // The crash card's message wraps inside the card: nothing is cut off at its right edge.
    const message = page.locator("pre").first();
    const fits = await message.evaluate((el) => el.scrollWidth <= el.clientWidth && getComputedStyle(el).whiteSpace === "pre-wrap");
    assert.ok(fits, "the message wraps");

    const { session, stats, events } = await assertEnded(server, sessionId, shownClock, readAt);
    t.diagnostic(`crash: ${session.duration_seconds} s, ${events.length} events, stats ${JSON.stringify(stats)}`);
    // The page lives on, so the recording is stopped in full and its reel job runs.
    const reel = await until("the reel", () => server.bridge("get_reel_path", { sessionId }), 90_000);
    assert.match(reel, new RegExp(`/clips/${sessionId}/reel\\.mp4$`));
    // Camera and microphone are closed: every track the page opened has ended.
    const tracks = await page.evaluate(() => window.__streams.flatMap((s) => s.getTracks().map((k) => `${k.kind} ${k.readyState}`)));
    assert.ok(tracks.includes("video ended") && tracks.includes("audio ended"), JSON.stringify(tracks));
    assert.deepEqual(tracks.filter((k) => !k.endsWith(" ended")), []);
  } finally {
    await app.close();
  }
});

test("a page that goes away during a session sends the row's end and statistics on its way out", async (t) => {
  const app = await runningSession();
  const { page, server, sessionId } = app;
  try {
    const shownClock = await clockSeconds(page);
    const readAt = Date.now();
    await page.reload();
    const { session, events } = await assertEnded(server, sessionId, shownClock, readAt);
    t.diagnostic(`reload: ${session.duration_seconds} s, ${events.length} events`);
    // The reloaded page shows no session running.
    await page.getByRole("button", { name: "Start Biscuit's Report Card" }).waitFor({ timeout: 30_000 });
  } finally {
    await app.close();
  }
});
