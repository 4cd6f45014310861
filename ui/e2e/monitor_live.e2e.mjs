// The phone monitor end to end in Chromium against `houndlog --serve`: the
// desktop page with a fake camera and a fake microphone playing barks runs
// live sessions, and a second browser context opens the monitor URL as a
// phone would. The page names its monitor port in its address (a serve-mode
// seam), so this file never needs 7743 and cannot collide with another run.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openApp, artifactPath, sqlSelect as select, stitchRecording, until } from "./harness.mjs";

const TYPES = ["bark", "yip", "howl", "growl", "whimper"];

/** The phone's own websocket, recorded as it receives: texts, and the size and loudness of binary messages. */
function recordPhoneSocket() {
  window.__ws = { texts: [], chunks: [] };
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (e) => {
        if (typeof e.data === "string") window.__ws.texts.push(e.data);
        else {
          const samples = new Float32Array(e.data);
          let peak = 0;
          for (const s of samples) peak = Math.max(peak, Math.abs(s));
          window.__ws.chunks.push({ bytes: e.data.byteLength, peak });
        }
      });
    }
  };
}

/** A desktop page (its own browser, fake devices) and a phone's page (another browser) recording its socket. */
async function openDesktop({ recording, camera = true, seededName = null }) {
  const app = await openApp({
    dog: seededName,
    microphone: recording,
    camera,
    monitorPort: true,
    dialogs: "accept",
    console: false,
    beforeGoto: (page, context, server) => context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin }),
  });
  return { ...app, alerts: app.dialogs, newPhone: () => app.openPhone({ initScript: recordPhoneSocket, goto: false }) };
}

/** The desktop's monitor URL with the address and port the test reaches it on; the key is the URL's. */
function reachable(monitorUrl, monitorOrigin) {
  const url = new URL(monitorUrl);
  return `${monitorOrigin}/?key=${url.searchParams.get("key")}`;
}

/** The JPEG's size from its start-of-frame marker. */
function jpegSize(bytes) {
  assert.equal(bytes[0], 0xff);
  assert.equal(bytes[1], 0xd8, "starts with a JPEG start-of-image marker");
  assert.equal(bytes[bytes.length - 2], 0xff);
  assert.equal(bytes[bytes.length - 1], 0xd9, "ends with an end-of-image marker");
  let i = 2;
  while (i < bytes.length) {
    const marker = bytes[i + 1];
    const length = (bytes[i + 2] << 8) | bytes[i + 3];
    if (marker >= 0xc0 && marker <= 0xc2) return { height: (bytes[i + 5] << 8) | bytes[i + 6], width: (bytes[i + 7] << 8) | bytes[i + 8] };
    i += 2 + length;
  }
  throw new Error("no start-of-frame marker");
}

/** The capture time a published JPEG carries in its comment segment right after the start-of-image, or null. */
function jpegStamp(bytes) {
  if (bytes[2] !== 0xff || bytes[3] !== 0xfe) return null;
  const text = bytes.subarray(6, 4 + ((bytes[4] << 8) | bytes[5])).toString("latin1");
  const match = /^houndlog-captured-at=(\d+)$/.exec(text);
  return match ? Number(match[1]) : null;
}

/** The MJPEG parts the stream sends in `ms`. */
async function readStream(url, ms) {
  const controller = new AbortController();
  const response = await fetch(url, { signal: controller.signal });
  assert.equal(response.status, 200);
  assert.equal(response.headers.get("content-type"), "multipart/x-mixed-replace; boundary=houndlogframe");
  const reader = response.body.getReader();
  let buffer = Buffer.alloc(0);
  const timer = setTimeout(() => controller.abort(), ms);
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      buffer = Buffer.concat([buffer, value]);
    }
  } catch (error) {
    if (error.name !== "AbortError") throw error;
  } finally {
    clearTimeout(timer);
  }
  const parts = [];
  let at = 0;
  const marker = "--houndlogframe\r\nContent-Type: image/jpeg\r\nContent-Length: ";
  for (;;) {
    const head = buffer.indexOf(marker, at);
    if (head < 0) break;
    const lengthEnd = buffer.indexOf("\r\n\r\n", head);
    const length = Number(buffer.subarray(head + marker.length, lengthEnd).toString());
    const start = lengthEnd + 4;
    if (start + length > buffer.length) break;
    parts.push(buffer.subarray(start, start + length));
    at = start + length;
  }
  return parts;
}

const startButton = (page, name) => page.getByRole("button", { name: `Start ${name}'s Report Card` });
const desktopLogTimes = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[aria-label="Detections"] li span:first-child')].map((s) => s.textContent));

test("a phone watches a live session with the camera, starts it and finishes it", async (t) => {
  const recording = stitchRecording(["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa", "bark_fs252909_chihuahua"], { gap: 5, lead: 4 });
  const app = await openDesktop({ recording, seededName: "Biscuit" });
  const { page, server } = app;
  try {
    // The gate started the monitor server with the dog's name: the screen shows its URL.
    await page.getByRole("heading", { name: "Biscuit's Monitor" }).waitFor();
    const urlLine = page.getByTestId("monitor-url");
    await urlLine.waitFor({ timeout: 10_000 });
    const monitorUrl = await server.bridge("get_monitor_url");
    assert.equal(await urlLine.textContent(), monitorUrl);
    assert.match(monitorUrl, /^http:\/\/[^/]+:7743\/\?key=[0-9a-f]{32}$/);
    const phoneUrl = reachable(monitorUrl, app.monitorOrigin);
    const refused = await fetch(`${app.monitorOrigin}/api/status`);
    assert.equal(refused.status, 401, "no key, no status");
    assert.deepEqual(await (await fetch(`${app.monitorOrigin}/api/status?key=${new URL(phoneUrl).searchParams.get("key")}`)).json(), {
      active: false,
      petName: "Biscuit",
    });

    // Copy, then the QR overlay: a click outside the card closes it.
    await page.getByRole("button", { name: "Copy URL" }).click();
    await page.getByRole("button", { name: "Copied!" }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), monitorUrl);
    await page.getByRole("button", { name: "Copy URL" }).waitFor({ timeout: 4000 });
    await page.getByRole("button", { name: "Show QR code" }).click();
    const overlay = page.getByRole("dialog", { name: "Scan to monitor" });
    await overlay.waitFor();
    assert.deepEqual(await overlay.getByRole("img", { name: "QR code of the monitor URL" }).boundingBox().then((b) => [b.width, b.height]), [200, 200]);
    assert.equal(await overlay.getByText(monitorUrl).count(), 1);
    await page.screenshot({ path: artifactPath("monitor-live-qr.png") });
    await page.mouse.click(20, 980);
    await overlay.waitFor({ state: "detached" });
    await page.screenshot({ path: artifactPath("monitor-live-idle.png") });

    // The phone opens the URL and asks for a session.
    const phone = await app.newPhone();
    await phone.goto(phoneUrl);
    await phone.locator("#idleView").waitFor({ state: "visible" });
    await phone.click("#remoteStartBtn");
    const pressed = Date.now();
    await until("a session row after the phone's start", async () => (await select(server, "SELECT id FROM sessions")).length === 1, 3000);
    t.diagnostic(`phone start → session row: ${Date.now() - pressed} ms`);
    await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 60_000 });

    // Live on the phone: the camera's pictures on the stream, 640 × 480 as the fake camera gives them.
    await phone.locator("#liveView").waitFor({ state: "visible", timeout: 10_000 });
    await phone.waitForFunction(() => document.getElementById("feed").naturalWidth > 0, null, { timeout: 10_000 });
    assert.deepEqual(await phone.evaluate(() => [feed.naturalWidth, feed.naturalHeight]), [640, 480]);
    const readFrom = Date.now();
    const parts = await readStream(`${app.monitorOrigin}/stream?key=${new URL(phoneUrl).searchParams.get("key")}`, 1600);
    assert.ok(parts.length >= 4, `about five parts a second, got ${parts.length}`);
    for (const part of parts) assert.deepEqual(jpegSize(part), { width: 640, height: 480 });
    // Each picture says when it was drawn from the camera: during the session, never after it was received.
    const stamps = parts.map(jpegStamp);
    for (const stamp of stamps) assert.ok(stamp > pressed && stamp <= Date.now(), `a capture time within the session: ${stamp}`);
    assert.ok(stamps.at(-1) > readFrom - 5000, `the newest picture is recent: ${Date.now() - stamps.at(-1)} ms old`);
    assert.ok(new Set(parts.map((p) => p.toString("base64"))).size >= 2, "the fake camera's moving picture changes between parts");

    // Detections: the desktop's log and the phone's log agree.
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Detections"] li').length >= 2, null, { timeout: 60_000 });
    await new Promise((r) => setTimeout(r, 500));
    const desktopTimes = await desktopLogTimes(page);
    const phoneRows = await phone.evaluate(() =>
      [...document.querySelectorAll("#eventList .row")].map((row) => ({
        time: row.querySelector(".row-time").textContent,
        conf: row.querySelector(".row-conf").textContent,
      })),
    );
    assert.deepEqual(
      phoneRows.map((r) => r.time),
      desktopTimes.slice(0, phoneRows.length),
      "the phone lists the detections it heard, newest first, at the desktop's times",
    );
    assert.ok(phoneRows.length >= 2, `the phone lists detections: ${JSON.stringify(phoneRows)}`);

    // Figures change; every statistics text has its members in wire order; events too.
    const ws = await phone.evaluate(() => window.__ws);
    const messages = ws.texts.map((text) => JSON.parse(text));
    const stats = messages.filter((m) => "timer" in m);
    const events = messages.filter((m) => "event" in m);
    assert.ok(stats.length >= 10, `statistics about five a second: ${stats.length}`);
    for (const m of stats) {
      assert.deepEqual(Object.keys(m), ["timer", "vocalizations", "rate", "quietStreak", "notListening"]);
      assert.equal(m.notListening, null, "the session listens throughout");
    }
    assert.ok(new Set(stats.map((m) => m.timer)).size >= 3, "the timer moves");
    assert.ok(stats.at(-1).vocalizations >= 2);
    for (const { event } of events) {
      assert.deepEqual(Object.keys(event), ["type", "label", "time", "confidence", "chunkEndedAt"]);
      assert.ok(TYPES.includes(event.type), event.type);
      assert.ok(event.chunkEndedAt > pressed && event.chunkEndedAt < Date.now(), `the detected chunk ended during the session: ${event.chunkEndedAt}`);
    }
    assert.equal(events.length, phoneRows.length);

    // Sound: one-second chunks of 32-bit samples at the capture's 48 kHz, the barks audible.
    assert.ok(ws.chunks.length >= 3, `a chunk a second: ${ws.chunks.length}`);
    const sizes = new Set(ws.chunks.map((c) => c.bytes));
    assert.deepEqual([...sizes], [192_000], "every chunk one second long at 48 kHz");
    const rate = 48_000;
    assert.ok(Math.max(...ws.chunks.map((c) => c.peak)) > 0.05, "the barks are in the sound");
    // Each chunk is announced by when its last sample was captured: a second apart, as long as the chunk.
    const sounds = messages.filter((m) => "sound" in m).map((m) => m.sound);
    assert.ok(Math.abs(sounds.length - ws.chunks.length) <= 1, `a capture time for every chunk: ${sounds.length} for ${ws.chunks.length}`);
    for (const sound of sounds) assert.deepEqual(Object.keys(sound), ["endedAt", "sentAt", "samples"]);
    assert.ok(sounds.every((s) => s.samples === rate && s.endedAt > pressed && s.sentAt >= s.endedAt));
    // The audio clock's origin on the page's clock may still settle early on, so the steps are judged together.
    const steps = sounds.slice(1).map((s, i) => s.endedAt - sounds[i].endedAt);
    const meanStep = (sounds.at(-1).endedAt - sounds[0].endedAt) / steps.length;
    assert.ok(steps.every((ms) => ms > 0) && meanStep > 900 && meanStep < 1100, `chunks a second apart: ${steps}`);
    t.diagnostic(`phone: ${stats.length} statistics, ${events.length} events, ${ws.chunks.length} chunks of ${rate} samples`);
    await phone.screenshot({ path: artifactPath("monitor-live-phone.png"), fullPage: true });
    await page.screenshot({ path: artifactPath("monitor-live-running.png") });

    // The phone finishes the session: the desktop ends it, the phone returns to idle.
    await phone.click("#remoteStopBtn");
    await startButton(page, "Biscuit").waitFor({ timeout: 15_000 });
    await phone.locator("#idleView").waitFor({ state: "visible", timeout: 5000 });
    assert.ok((await phone.evaluate(() => window.__ws.texts)).includes('{"session_ended":true}'));
    const [row] = await select(server, "SELECT duration_seconds FROM sessions");
    assert.ok(row.duration_seconds > 0, "the session row ended with its duration");

    // After the finish nothing more is published: no new statistics or sound.
    const quiet = await phone.evaluate(() => [window.__ws.texts.length, window.__ws.chunks.length]);
    await new Promise((r) => setTimeout(r, 1500));
    assert.deepEqual(await phone.evaluate(() => [window.__ws.texts.length, window.__ws.chunks.length]), quiet);
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
  }
});

test("a burst of barks in a session without a camera raises the phone's episode banner with the dog's name", async () => {
  // Four barks a few seconds apart: the default rule's 3 within 60 s.
  const recording = stitchRecording(
    ["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa", "bark_fs180256_pug", "bark_fs338941_police_dog"],
    { gap: 3, lead: 4 },
  );
  const app = await openDesktop({ recording, camera: false, seededName: "Pip" });
  const { page, server } = app;
  try {
    const phone = await app.newPhone();
    await phone.goto(reachable(await server.bridge("get_monitor_url"), app.monitorOrigin));
    await phone.locator("#idleView").waitFor({ state: "visible" });
    await startButton(page, "Pip").click();
    await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 60_000 });
    await phone.waitForFunction(() => document.getElementById("statusText").textContent === "Connected", null, { timeout: 10_000 });
    // Before the third detection there is no episode, and no banner.
    await phone.waitForFunction(() => document.querySelectorAll("#eventList .row").length >= 1, null, { timeout: 60_000 });
    const bannerAt = async () => ({
      rows: await phone.locator("#eventList .row").count(),
      shown: await phone.locator("#episodeBanner").isVisible(),
    });
    const early = await bannerAt();
    assert.ok(early.rows >= 3 || !early.shown, `no banner after ${early.rows} detection(s)`);
    await phone.locator("#episodeBanner").waitFor({ state: "visible", timeout: 60_000 });
    assert.equal(await phone.locator("#episodeText").textContent(), "Pip is vocalizing");
    assert.ok((await phone.locator("#eventList .row").count()) >= 3, "the banner came with the third detection");
    await phone.screenshot({ path: artifactPath("monitor-live-episode-phone.png") });
    const messages = (await phone.evaluate(() => window.__ws.texts)).map((text) => JSON.parse(text));
    const episodes = messages.filter((m) => "episode" in m);
    assert.deepEqual(episodes[0], { episode: { index: 1, dog: "Pip", vocalizing: true } });

    // Finishing inside the episode takes the banner down with the session.
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await startButton(page, "Pip").waitFor({ timeout: 15_000 });
    await phone.locator("#idleView").waitFor({ state: "visible", timeout: 5000 });
    assert.equal(await phone.locator("#episodeBanner").isVisible(), false);
    // The episode is stored with its session, ended where the session ended.
    const rows = await select(server, "SELECT session_id, vocalization_count, end_ms IS NOT NULL AS ended, cut_by_session_end FROM distress_episodes");
    assert.equal(rows.length, 1);
    assert.ok(rows[0].vocalization_count >= 3);
    assert.deepEqual([rows[0].ended, rows[0].cut_by_session_end], [1, 1]);
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
  }
});

test("after onboarding, a session without a camera sends the phone its figures, detections, sound and end, and no picture", async () => {
  const recording = stitchRecording(["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa"], { gap: 5, lead: 4 });
  const app = await openDesktop({ recording, camera: false });
  const { page, server } = app;
  try {
    // No profile yet: nothing listens on the monitor port.
    await page.getByRole("button", { name: "Get Started" }).waitFor();
    await assert.rejects(fetch(`${app.monitorOrigin}/`));
    assert.equal(await page.evaluate((name) => window.__pageSteps.onboard(name), "Pip"), true, "onboarding opens Pip's Monitor screen");

    // The gate starts the server once the dog has a name.
    const page401 = await until("the monitor server after onboarding", () => fetch(`${app.monitorOrigin}/`), 5000);
    assert.equal(page401.status, 401);
    const monitorUrl = await server.bridge("get_monitor_url");
    const phoneUrl = reachable(monitorUrl, app.monitorOrigin);
    // The QR code's URL pairs with a cookie and sends the phone on to "/".
    const pairing = await fetch(phoneUrl, { redirect: "manual" });
    assert.equal(pairing.status, 303);
    assert.equal(pairing.headers.get("location"), "/");
    const cookie = pairing.headers.get("set-cookie").split(";")[0];
    const phonePage = await fetch(`${app.monitorOrigin}/`, { headers: { cookie } });
    assert.equal(phonePage.status, 200);
    assert.match(await phonePage.text(), /Pip&#39;s monitor|Pip's monitor/);

    const phone = await app.newPhone();
    await phone.goto(phoneUrl);
    await phone.locator("#idleView").waitFor({ state: "visible" });

    await startButton(page, "Pip").click();
    await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 60_000 });
    assert.equal(app.alerts.length, 1, "the missing camera is told once");
    assert.match(app.alerts[0], /^Camera access failed: /);
    await phone.waitForFunction(() => document.getElementById("statusText").textContent === "Connected", null, { timeout: 10_000 });
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Detections"] li').length >= 1, null, { timeout: 60_000 });
    await phone.waitForFunction(() => document.querySelectorAll("#eventList .row").length >= 1, null, { timeout: 5000 });
    // The figures go out without a camera: the phone's clock runs and counts what it lists.
    await phone.waitForFunction(() => document.getElementById("timer").textContent !== "0:00", null, { timeout: 5000 });
    await phone.waitForFunction(
      () => Number(document.getElementById("vocs").textContent) === document.querySelectorAll("#eventList .row").length,
      null,
      { timeout: 5000 },
    );
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await startButton(page, "Pip").waitFor({ timeout: 15_000 });
    await phone.locator("#idleView").waitFor({ state: "visible", timeout: 5000 });

    const ws = await phone.evaluate(() => window.__ws);
    const messages = ws.texts.map((text) => JSON.parse(text));
    assert.deepEqual(messages.at(-1), { session_ended: true });
    const kinds = new Set(messages.slice(0, -1).map((m) => Object.keys(m)[0]));
    for (const kind of ["timer", "event", "sound"]) assert.ok(kinds.has(kind), `figures, detections and sound: ${[...kinds]}`);
    for (const kind of kinds) assert.ok(["timer", "event", "sound", "notListening", "episode", "practice"].includes(kind), `nothing else: ${kind}`);
    assert.ok(ws.chunks.length >= 1 && ws.chunks.every((c) => c.bytes === 192_000), `a second of sound at a time: ${JSON.stringify(ws.chunks)}`);
    const parts = await readStream(`${app.monitorOrigin}/stream?key=${new URL(phoneUrl).searchParams.get("key")}`, 800);
    assert.deepEqual(parts, [], "no picture ever reached the stream");
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
  }
});
