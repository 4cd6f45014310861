// The live listener in Chromium against `houndlog --serve`, under the app's
// content security policy: the fake microphone plays a real recording in a
// loop, the worklet cuts it into one-second chunks, and YAMNet (WASM backend,
// binaries from the app origin) classifies them.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { openApp, artifactPath, sharedDir } from "./harness.mjs";

const fixtures = join(sharedDir, "fixtures/audio");
const apps = [];

after(async () => {
  for (const app of apps) await app.close();
});

/** A server and a browser whose microphone plays `recording`, on the lab page. */
async function labWith(recording, { before } = {}) {
  const app = await openApp({
    microphone: join(fixtures, recording),
    path: "/detection-lab.html",
    viewport: { width: 1280, height: 720 },
    initScripts: [
      () => {
        document.addEventListener("securitypolicyviolation", (e) => {
          console.error(`CSP violation: ${e.violatedDirective} ${e.blockedURI}`);
        });
      },
      ...(before ? [before] : []),
    ],
  });
  apps.push(app);
  await app.page.waitForFunction(() => window.__detectionLab);
  return { page: app.page, problems: app.problems };
}

const state = (page) => page.evaluate(() => window.__detectionLab.state());

async function waitFor(page, predicate, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await state(page);
    if (predicate(last)) return last;
    await new Promise((r) => setTimeout(r, 250));
  }
  throw new Error(`timed out waiting for ${what}; last state ${JSON.stringify(last)}`);
}

test("a barking dog on the microphone is reported as a detection", async () => {
  const { page, problems } = await labWith("bark_fs252909_chihuahua.16k.wav");
  const contextRate = await page.evaluate(async () => {
    // Asked for as the page's capture context is.
    const context = new AudioContext({ sampleRate: 48000 });
    const rate = context.sampleRate;
    await context.close();
    return rate;
  });
  await page.evaluate(() => window.__detectionLab.start());
  const listening = await state(page);
  assert.equal(listening.isListening, true, JSON.stringify(listening));
  assert.equal(listening.error, null);
  assert.equal(listening.modelLoaded, true);

  const seen = await waitFor(page, (s) => s.detections.length >= 2, 60_000, "two detections");
  for (const d of seen.detections) {
    assert.ok(["bark", "howl", "whimper", "yip", "growl"].includes(d.eventType), d.eventType);
    assert.ok(d.confidence >= 0.3, `confidence ${d.confidence}`);
  }
  // Continuous barking: the cool-down spaces detections about 4 s apart. The
  // times here are taken when each classification finishes, so they carry its
  // varying latency; the exact 4000 ms rule at chunk arrival is unit-tested.
  // Without a cool-down, detections would come one chunk (~1 s) apart.
  const gap = seen.detections[1].at - seen.detections[0].at;
  assert.ok(gap >= 3000 && gap < 7000, `gap ${gap} ms`);
  assert.deepEqual(seen.chunkLengths, [Math.floor(contextRate)]);
  // The chunks in the cool-down are classified too (a knock there is heard), and report no vocalization.
  const counts = { chunks: seen.chunks, classified: seen.classified, detections: seen.detections.length };
  assert.ok(seen.chunks >= seen.classified && seen.classified >= seen.detections.length + 2, `every chunk reaches the monitor and is classified: ${JSON.stringify(counts)}`);
  assert.ok(seen.audioLevel > 0, "level follows the microphone");
  await page.screenshot({ path: artifactPath("detection-lab-chromium.png") });

  await page.evaluate(() => window.__detectionLab.stop());
  const stopped = await state(page);
  assert.equal(stopped.isListening, false);
  assert.equal(stopped.audioLevel, 0);
  assert.equal(stopped.lastDetection, null);
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal((await state(page)).chunks, stopped.chunks, "no chunks after stop");
  assert.deepEqual(problems, []);
});

test("music on the microphone is classified but not detected", async () => {
  const { page, problems } = await labWith("none_music_piano_fs186942.16k.wav");
  await page.evaluate(() => window.__detectionLab.start());
  const seen = await waitFor(page, (s) => s.classified >= 8, 60_000, "eight classified chunks");
  assert.equal(seen.error, null);
  assert.deepEqual(seen.detections, []);
  assert.equal(seen.lastDetection.detected, false);
  assert.deepEqual(problems, []);
});

test("a stored microphone that is gone falls back to the default one", async () => {
  const { page, problems } = await labWith("bark_fs321126_dogpark.16k.wav", {
    before: () => localStorage.setItem("houndlog-audio-device", "unplugged-usb-microphone"),
  });
  const warnings = [];
  page.on("console", (m) => m.type() === "warning" && warnings.push(m.text()));
  await page.evaluate(() => window.__detectionLab.start());
  const seen = await waitFor(page, (s) => s.chunks >= 2, 30_000, "chunks from the default microphone");
  assert.equal(seen.isListening, true);
  assert.equal(seen.error, null);
  assert.ok(warnings.some((w) => w.includes("Stored microphone unplugged-usb-microphone is not available")), warnings.join("\n"));
  assert.equal(await page.evaluate(() => localStorage.getItem("houndlog-audio-device")), "unplugged-usb-microphone");
  assert.deepEqual(problems, []);
});
