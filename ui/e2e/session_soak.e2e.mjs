// What a live session holds on to, in Chromium against `houndlog --serve`:
// the fake microphone plays barks, the camera records, a phone page watches
// the monitor's picture stream and socket, YAMNet classifies every chunk.
// The page probe (tests/support/page_probe.js, installed before the page's
// own scripts) counts TF.js's tensors, event listeners on live targets, audio
// nodes in open audio contexts, object URLs and intervals. None of them may
// grow while a session runs, nor from one session to the next.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { openApp, repoRoot, sharedDir, waitForClock as waitForClockWithin } from "./harness.mjs";

const PROBE = join(repoRoot, "tests/support/page_probe.js");
const RECORDING = join(sharedDir, "fixtures/audio/bark_fs102547_rottweiler_a.16k.wav");
/** Counts that must come back to the same figure; the DOM grows with the detection log, so it is not among them. */
const STEADY = ["tensors", "listeners", "openContexts", "nodesInOpenContexts", "objectUrls", "intervals"];

const waitForClock = (page, seconds) => waitForClockWithin(page, seconds, { timeout: 120_000 });

/**
 * The probe's counts, each the least of five readings 300 ms apart, each
 * after a full garbage collection: a classification or a push under way
 * holds a few things for a moment, and the screen of a finished session waits
 * for a collection to go; what leaks stays.
 */
async function steadyCounts(page) {
  const least = {};
  for (let i = 0; i < 5; i++) {
    await page.evaluate(() => window.gc());
    const snapshot = await page.evaluate(() => window.__pageProbe.snapshot());
    for (const key of STEADY) least[key] = Math.min(least[key] ?? Infinity, snapshot[key]);
    least.listenersByType = snapshot.listenersByType;
    await new Promise((r) => setTimeout(r, 300));
  }
  return least;
}

const sameCounts = (a, b) => STEADY.every((key) => a[key] === b[key]);

/**
 * Every steady count as before. Counts that differ are read again a few
 * times over some seconds first: a job the last session left (its reel) or a
 * notice on screen holds listeners for a while, and what leaks stays. A
 * listener count that still moved names the kinds that moved and where they
 * were added.
 */
async function assertSame(page, earlier, when) {
  let later = await steadyCounts(page);
  for (let tries = 0; tries < 4 && !sameCounts(later, earlier); tries++) {
    await new Promise((r) => setTimeout(r, 3000));
    later = await steadyCounts(page);
  }
  for (const key of STEADY) {
    if (later[key] === earlier[key]) continue;
    const kinds = Object.keys({ ...earlier.listenersByType, ...later.listenersByType }).filter(
      (kind) => (earlier.listenersByType[kind] ?? 0) !== (later.listenersByType[kind] ?? 0),
    );
    const { listenerStacks } = await page.evaluate((k) => window.__pageProbe.snapshot(k), kinds);
    const moved = kinds.map((kind) => `${kind} ${earlier.listenersByType[kind] ?? 0} → ${later.listenersByType[kind] ?? 0}`);
    const where = kinds.length ? `; listeners that moved: ${moved.join(", ")}\n${listenerStacks.join("\n\n")}` : "";
    assert.fail(`${key} ${when}: ${earlier[key]} → ${later[key]}${where}`);
  }
  return later;
}

test("a session holds a constant number of tensors, listeners and audio nodes, and each next session no more", async (t) => {
  const app = await openApp({
    dog: "Biscuit",
    microphone: RECORDING,
    chromiumArgs: ["--js-flags=--expose-gc"],
    monitorPort: true,
    console: false,
    initScripts: [{ content: readFileSync(PROBE, "utf8") }],
  });
  const { page, server, problems, monitorPort, browser } = app;
  try {
    // The start-up gate starts the monitor server (which writes its key) once the profile is
    // loaded, which may come after the first screen is drawn.
    const keyFile = join(server.dataDir, "monitor_pairing_key");
    for (let waited = 0; !existsSync(keyFile) && waited < 30_000; waited += 100) await new Promise((r) => setTimeout(r, 100));
    const key = readFileSync(keyFile, "utf8").trim();
    // The key is written just before the server binds its port.
    for (let waited = 0; waited < 10_000; waited += 100) {
      if (await fetch(`http://127.0.0.1:${monitorPort}/api/status?key=${key}`).then((r) => r.ok, () => false)) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    const phone = await (await browser.newContext({ viewport: { width: 390, height: 844 } })).newPage();
    await phone.goto(`http://127.0.0.1:${monitorPort}/?key=${key}`);

    const start = page.getByRole("button", { name: "Start Biscuit's Report Card" });
    await start.click();
    await waitForClock(page, 10);
    // The phone shows the session and its picture stream before anything is counted.
    await phone.locator("#feed[src]").waitFor({ timeout: 10_000 });
    const early = await steadyCounts(page);
    t.diagnostic(`after 10 s: ${JSON.stringify({ ...early, listenersByType: undefined })}`);
    assert.ok(early.tensors > 0, "the model's weights are counted");
    assert.ok(early.nodesInOpenContexts > 0, "the microphone's audio graph is counted");

    // Fifteen chunks classified, pictures published and recorded: what a chunk or a picture
    // leaves behind shows as growth by then.
    await waitForClock(page, 25);
    const detections = await page.locator('[aria-label="Detections"] li').count();
    const late = await assertSame(page, early, "from 10 s to 25 s of one session");
    t.diagnostic(`after 25 s (${detections} detections): ${JSON.stringify({ ...late, listenersByType: undefined })}`);
    assert.ok(detections > 0, "the barks were detected, so the detection path ran");

    // The first finish mounts things the page keeps once (a layout animation's window resize listener):
    // sessions are compared from the second on, so what each session leaves behind shows.
    const finishAndStart = async () => {
      await page.getByRole("button", { name: "Finish Report Card" }).click();
      await start.waitFor({ timeout: 60_000 });
      await start.click();
      await waitForClock(page, 10);
    };
    await finishAndStart();
    const second = await steadyCounts(page);
    t.diagnostic(`second session after 10 s: ${JSON.stringify({ ...second, listenersByType: undefined })}`);
    await finishAndStart();
    const third = await assertSame(page, second, "from the second session to the third");
    t.diagnostic(`third session: ${JSON.stringify({ ...third, listenersByType: undefined })}`);
    assert.deepEqual(problems, []);
  } finally {
    await app.close();
  }
});
