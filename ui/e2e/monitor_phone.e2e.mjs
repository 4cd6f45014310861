// The phone monitor page in Chromium against the real monitor server, with
// the desktop side driven through the bridge of `houndlog --serve`: pairing,
// idle → live → idle, the live figures, the detection log and the remote
// start and finish buttons.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startServe, launchChromium, artifactPath, freePort, until, watchProblems } from "./harness.mjs";

/** A real JPEG from Chromium's own encoder. */
async function jpegBytes(browser) {
  const page = await browser.newPage();
  const bytes = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 48;
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = "#3d8b5f";
    ctx.fillRect(0, 0, 64, 48);
    const data = atob(canvas.toDataURL("image/jpeg", 0.6).split(",")[1]);
    return Array.from(data, (c) => c.charCodeAt(0));
  });
  await page.close();
  return bytes;
}

const text = (page, selector) => page.locator(selector).textContent();

test("the phone page pairs, follows a session and returns to idle", async () => {
  const server = await startServe();
  const browser = await launchChromium();
  try {
    const port = await freePort();
    const petName = "Rex <b>&</b>";
    const url = await server.bridge("start_monitor_server", { petName, port });
    assert.match(url, new RegExp(`^http://[^/]+:${port}/\\?key=[0-9a-f]{32}$`));
    const key = new URL(url).searchParams.get("key");
    const origin = `http://127.0.0.1:${port}`;

    // Without the key there is nothing to see but the pairing hint.
    const refused = await fetch(`${origin}/`);
    assert.equal(refused.status, 401);
    assert.match(await refused.text(), /Scan the QR code in the HoundLog desktop app/);

    const context = await browser.newContext();
    // Whatever the page's Content-Security-Policy would block shows up here.
    await context.addInitScript(() => {
      window.__cspViolations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
    const page = await context.newPage();
    const pageErrors = watchProblems(page, [], { console: false });
    await page.goto(`${origin}/?key=${key}`);
    // Pairing sends the browser on to "/": the key leaves the address bar and the history.
    assert.equal(page.url(), `${origin}/`);

    // Idle, with the pet's name shown literally everywhere.
    await page.locator("#idleView").waitFor({ state: "visible" });
    assert.equal(await page.title(), `HoundLog — ${petName}`);
    assert.equal(await text(page, ".brand-sub"), `${petName}'s monitor`);
    assert.equal(await text(page, "#idleView h1"), `${petName}'s HoundLog`);
    assert.equal(await page.locator("b").count(), 0, "the name's markup is not rendered");
    assert.equal(await page.locator("#liveView").isVisible(), false);
    assert.equal(await text(page, "#remoteStartBtn"), "Start Report Card");
    // The logo loads (it needs no key) and the cookie is out of the page's reach.
    await page.waitForFunction(() => document.querySelector(".brand img").naturalWidth > 0);
    assert.equal(await page.evaluate(() => document.cookie), "");

    // A start request from the phone reaches the desktop's poll once.
    await page.click("#remoteStartBtn");
    assert.equal(await text(page, "#remoteStartBtn"), "Starting…");
    assert.equal(await page.locator("#remoteStartBtn").isDisabled(), true);
    await until("the start request", () => server.bridge("check_remote_start_request"));
    assert.equal(await server.bridge("check_remote_start_request"), false);

    // The desktop starts a session: the page turns live within a status check.
    await server.bridge("set_session_active", { active: true });
    await page.locator("#liveView").waitFor({ state: "visible", timeout: 8000 });
    assert.equal(await page.locator("#idleView").isVisible(), false);
    await page.waitForFunction(() => document.getElementById("statusText").textContent === "Connected");
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), [], "the policy lets the page's own script, style, requests and socket through");
    assert.equal(await text(page, "#timer"), "0:00");
    assert.equal(await text(page, "#eventList"), "Waiting for detections…");

    // The websocket subscribes a moment after it opens: probe until a message lands.
    await until("the first figures on the page", async () => {
      await server.bridge("push_monitor_stats", { statsJson: JSON.stringify({ timer: "0:01" }) });
      return (await text(page, "#timer")) === "0:01";
    });

    // The camera image arrives over the MJPEG stream.
    await server.bridge("push_video_frame", { data: await jpegBytes(browser) });
    await page.waitForFunction(() => document.getElementById("feed").naturalWidth === 64, null, { timeout: 5000 });
    assert.equal(await page.locator("#nofeed").isVisible(), false);

    // Statistics, member by member.
    const stats = async (message, expected) => {
      await server.bridge("push_monitor_stats", { statsJson: JSON.stringify(message) });
      await page.waitForFunction(
        (want) => Object.entries(want).every(([id, value]) => document.getElementById(id).textContent === value),
        expected,
        { timeout: 5000 },
      );
    };
    await stats({ timer: "1:05", vocalizations: 3, rate: 2.8, quietStreak: 59 }, { timer: "1:05", vocs: "3", rate: "2.8", quiet: "59s" });
    await stats({ timer: "1:06", vocalizations: 3, rate: 3, quietStreak: 60 }, { timer: "1:06", rate: "3.0", quiet: "1m" });
    await stats({ timer: "", quietStreak: 125 }, { timer: "1:06", quiet: "2m" });
    await stats({ timer: "1:02:03", vocalizations: 12, rate: 0.26, quietStreak: 59.4 }, { timer: "1:02:03", vocs: "12", rate: "0.3", quiet: "59s" });
    // Not listening: the reason shows at once, stays through figures without the member, and goes with null.
    const banner = page.locator("#notListening");
    assert.equal(await banner.isVisible(), false);
    await server.bridge("push_monitor_stats", { statsJson: JSON.stringify({ notListening: "the microphone stopped <b>now</b>" }) });
    await banner.waitFor({ state: "visible", timeout: 5000 });
    assert.equal(await text(page, "#notListeningText"), "Not listening — the microphone stopped <b>now</b>");
    await stats({ timer: "1:02:04" }, { timer: "1:02:04" });
    assert.equal(await banner.isVisible(), true);
    await server.bridge("push_monitor_stats", { statsJson: JSON.stringify({ timer: "1:02:05", notListening: null }) });
    await banner.waitFor({ state: "hidden", timeout: 5000 });
    // Not JSON: ignored, and the page goes on.
    await server.bridge("push_monitor_stats", { statsJson: "not json {" });

    // Detection rows: newest on top, at most 50, written as text.
    const event = (i) => ({
      event: { type: ["bark", "yip", "howl", "growl", "whimper"][i % 5], label: `<i>Bark</i> ${i}`, time: `0:${String(i).padStart(2, "0")}`, confidence: i },
    });
    for (let i = 1; i <= 50; i += 1) {
      await server.bridge("push_monitor_stats", { statsJson: JSON.stringify(event(i)) });
    }
    await page.waitForFunction(() => document.querySelectorAll("#eventList .row").length === 50);
    assert.equal(await text(page, "#eventList .row:first-child .row-time"), "0:50");
    assert.equal(await text(page, "#eventList .row:last-child .row-label"), "<i>Bark</i> 1");
    assert.equal(await page.locator("#eventList i").count(), 0, "labels are text, not markup");
    await server.bridge("push_monitor_stats", { statsJson: JSON.stringify(event(51)) });
    await page.waitForFunction(() => document.querySelector("#eventList .row .row-time").textContent === "0:51");
    assert.equal(await page.locator("#eventList .row").count(), 50);
    assert.equal(await text(page, "#eventList .row:last-child .row-label"), "<i>Bark</i> 2", "the oldest row went");
    assert.equal(await text(page, "#eventList .row:first-child .row-conf"), "51%");

    // Missing members and an unknown type.
    await server.bridge("push_monitor_stats", { statsJson: JSON.stringify({ event: { type: "sneeze", confidence: 0 } }) });
    await page.waitForFunction(() => document.querySelector("#eventList .row .row-label").textContent === "sneeze");
    const top = page.locator("#eventList .row").first();
    assert.equal(await top.locator(".row-time").textContent(), "");
    assert.equal(await top.locator(".row-conf").textContent(), "%");
    const colours = await top.evaluate((row) => ({
      dot: getComputedStyle(row.querySelector(".row-dot")).backgroundColor,
      label: getComputedStyle(row.querySelector(".row-label")).color,
      body: getComputedStyle(document.body).color,
    }));
    assert.equal(colours.dot, "rgba(0, 0, 0, 0)", "no colour for an unknown type");
    assert.equal(colours.label, colours.body);
    await server.bridge("push_monitor_stats", { statsJson: JSON.stringify({ event: {} }) });
    await page.waitForFunction(() => document.querySelector("#eventList .row .row-label").textContent === "bark");

    // The audio control toggles its label and dimming.
    await page.click("#audioCard");
    assert.equal(await text(page, "#audioLabel"), "Audio is on");
    assert.equal(await page.locator("#audioBtn.off").count(), 0);
    await server.bridge("push_audio_chunk", { data: Array.from(new Uint8Array(new Float32Array(1600).buffer)) });
    await page.click("#audioCard");
    assert.equal(await text(page, "#audioLabel"), "Tap to hear audio");
    assert.equal(await page.locator("#audioBtn.off").count(), 1);

    // The finish button asks the desktop and waits for the session's end.
    await page.click("#remoteStopBtn");
    await until("the finish request", () => server.bridge("check_remote_stop_request"));
    assert.equal(await text(page, "#remoteStopBtn"), "Finishing…");
    assert.equal(await page.locator("#remoteStopBtn").isDisabled(), true);
    await page.screenshot({ path: artifactPath("monitor-phone-live.png"), fullPage: true });

    // The session ends on the desktop: back to idle at once, counters kept.
    await server.bridge("set_session_active", { active: false });
    await page.locator("#idleView").waitFor({ state: "visible", timeout: 5000 });
    assert.equal(await page.locator("#liveView").isVisible(), false);
    assert.equal(await text(page, "#timer"), "0:00");
    assert.equal(await text(page, "#eventList"), "Waiting for detections…");
    assert.equal(await text(page, "#vocs"), "12");
    assert.equal(await text(page, "#remoteStopBtn"), "Finish Report Card");
    assert.equal(await page.locator("#remoteStopBtn").isDisabled(), false);
    assert.equal(await page.locator("#feed").getAttribute("src"), null);
    await page.screenshot({ path: artifactPath("monitor-phone-idle.png"), fullPage: true });

    assert.deepEqual(pageErrors, []);
    await context.close();
  } finally {
    await browser.close();
    await server.stop();
  }
});

test("the phone plays sound as it comes, and after a burst of chunks skips ahead instead of staying behind", async () => {
  const server = await startServe();
  const browser = await launchChromium();
  try {
    const port = await freePort();
    const key = new URL(await server.bridge("start_monitor_server", { petName: "Rex", port })).searchParams.get("key");
    await server.bridge("set_session_active", { active: true });
    const context = await browser.newContext();
    // Every chunk the page schedules: how far ahead of the audio clock it starts, how much of its start it skips, and what it plays.
    await context.addInitScript(() => {
      window.__starts = [];
      const start = AudioBufferSourceNode.prototype.start;
      AudioBufferSourceNode.prototype.start = function (when = 0, offset = 0, ...rest) {
        const samples = this.buffer.getChannelData(0);
        const played = { rate: this.buffer.sampleRate, duration: this.buffer.duration, first: [samples[0], samples[1], samples[2]] };
        window.__starts.push({ ahead: when - this.context.currentTime, offset, played });
        return start.call(this, when, offset, ...rest);
      };
    });
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${port}/?key=${key}`);
    await page.locator("#liveView").waitFor({ state: "visible" });
    await page.waitForFunction(() => document.getElementById("statusText").textContent === "Connected");
    await page.click("#audioCard");
    // A second as the desktop sends it: 16,000 little-endian 32-bit floats, starting half up, full down, a small step up.
    const samples = new DataView(new ArrayBuffer(64_000));
    [0.5, -1, 1 / 32768].forEach((value, i) => samples.setFloat32(4 * i, value, true));
    const second = { data: Array.from(new Uint8Array(samples.buffer)) };
    const startsAfter = async (n) => {
      await page.waitForFunction((count) => window.__starts.length >= count, n);
      return page.evaluate(() => window.__starts.splice(0));
    };
    // A chunk a second, as a session sends them: each played whole, right after the one before.
    for (let i = 0; i < 3; i++) {
      await server.bridge("push_audio_chunk", second);
      await new Promise((r) => setTimeout(r, 1000));
    }
    const steady = await startsAfter(3);
    for (const { played } of steady) assert.deepEqual(played, { rate: 16000, duration: 1, first: [0.5, -1, 1 / 32768] }, "one second at 16 kHz, as sent");
    assert.deepEqual(steady.map((s) => s.offset), [0, 0, 0], `nothing skipped while the sound keeps up: ${JSON.stringify(steady)}`);
    assert.ok(steady.every((s) => s.ahead < 0.3), `played within the lead and some jitter: ${JSON.stringify(steady)}`);
    await new Promise((r) => setTimeout(r, 1500));

    // Chunks held up on the way arrive together: each finds the one before still queued and skips up to half of itself.
    await Promise.all([0, 1, 2].map(() => server.bridge("push_audio_chunk", second)));
    const burst = await startsAfter(3);
    const lateBy = burst.map((s) => s.ahead - s.offset);
    assert.equal(burst[0].offset, 0, `the first of the burst plays whole: ${JSON.stringify(burst)}`);
    for (const s of burst.slice(1)) assert.ok(Math.abs(s.offset - 0.5) < 0.05, `half a chunk skipped: ${JSON.stringify(burst)}`);
    // Without skipping, the third would start two chunks behind; with it, one.
    assert.ok(lateBy[2] < 1.3, `the sound catches up: ${JSON.stringify(burst)}`);
    await context.close();
  } finally {
    await browser.close();
    await server.stop();
  }
});

test("an episode raises the banner with the dog's name, sounds and vibrates once, and goes when it ends; the mute switch stays on the phone", async () => {
  const server = await startServe();
  const browser = await launchChromium();
  try {
    const port = await freePort();
    const key = new URL(await server.bridge("start_monitor_server", { petName: "Rex", port })).searchParams.get("key");
    await server.bridge("set_session_active", { active: true });
    const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
    // Every alarm tone the page starts, and every vibration it asks for.
    await context.addInitScript(() => {
      window.__tones = [];
      window.__vibrations = [];
      const start = OscillatorNode.prototype.start;
      OscillatorNode.prototype.start = function (when = 0, ...rest) {
        window.__tones.push(this.frequency.value);
        return start.call(this, when, ...rest);
      };
      Object.defineProperty(Navigator.prototype, "vibrate", {
        configurable: true,
        value: (pattern) => (window.__vibrations.push(pattern), true),
      });
    });
    const page = await context.newPage();
    const pageErrors = watchProblems(page, [], { console: false });
    await page.goto(`http://127.0.0.1:${port}/?key=${key}`);
    await page.locator("#liveView").waitFor({ state: "visible" });
    const banner = page.locator("#episodeBanner");
    const push = (message) => server.bridge("push_monitor_stats", { statsJson: JSON.stringify(message) });
    await until("the page hears the feed", async () => {
      await push({ timer: "0:07" });
      return (await text(page, "#timer")) === "0:07";
    });
    const heard = () => page.evaluate(() => ({ tones: window.__tones.length, vibrations: window.__vibrations.length }));

    // Figures and detections alone raise nothing.
    await push({ timer: "0:08", vocalizations: 2, rate: 15, quietStreak: 0 });
    await push({ event: { type: "bark", label: "Bark", time: "0:08", confidence: 90 } });
    await page.waitForFunction(() => document.querySelectorAll("#eventList .row").length === 1);
    assert.equal(await banner.isVisible(), false);
    assert.deepEqual(await heard(), { tones: 0, vibrations: 0 });

    // The episode starts: banner, three tones and one vibration.
    await push({ episode: { index: 1, dog: "Rex <b>", vocalizing: true } });
    await banner.waitFor({ state: "visible", timeout: 5000 });
    assert.equal(await text(page, "#episodeText"), "Rex <b> is vocalizing");
    assert.equal(await text(page, "#episodeDetail"), "Several vocalizations close together. You may want to head home.");
    assert.equal(await page.locator("#episodeBanner b").count(), 0, "the name is text, not markup");
    await page.waitForFunction(() => window.__tones.length === 3);
    assert.deepEqual(await page.evaluate(() => [window.__tones, window.__vibrations]), [[880, 660, 880], [[300, 150, 300]]]);

    // Announced again (the desktop repeats it for phones that opened late): still once.
    await push({ episode: { index: 1, dog: "Rex <b>", vocalizing: true } });
    await push({ timer: "0:30" });
    await page.waitForFunction(() => document.getElementById("timer").textContent === "0:30");
    assert.deepEqual(await heard(), { tones: 3, vibrations: 1 });
    assert.equal(await banner.isVisible(), true, "figures without the member leave the banner up");

    // It ends: the banner goes.
    await push({ episode: null });
    await banner.waitFor({ state: "hidden", timeout: 5000 });

    // Muted on this phone: the next episode shows and vibrates, silently, and the switch survives a reload.
    const alarm = page.locator("#alarmCard");
    assert.equal(await alarm.getAttribute("aria-checked"), "true");
    await alarm.click();
    assert.equal(await alarm.getAttribute("aria-checked"), "false");
    // Restlessness and door sounds started it, without a vocalization: worded as its alert is.
    await push({ episode: { index: 2, dog: "Rex", vocalizing: false } });
    await banner.waitFor({ state: "visible", timeout: 5000 });
    await page.waitForFunction(() => window.__vibrations.length === 2);
    assert.equal((await heard()).tones, 3);
    assert.equal(await text(page, "#episodeText"), "Rex may be in distress");
    assert.equal(await text(page, "#episodeDetail"), "Restlessness or sounds close together. You may want to head home.");
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: artifactPath(`monitor-phone-episode-no-vocalization-${scheme}.png`) });
    }
    await page.emulateMedia({ colorScheme: "light" });
    await page.reload();
    await page.locator("#liveView").waitFor({ state: "visible" });
    assert.equal(await page.locator("#alarmCard").getAttribute("aria-checked"), "false");
    assert.equal(await page.locator("#episodeBanner").isVisible(), false);

    // The session ends inside an episode: the banner goes with it. (A page
    // older than `vocalizing` sends none; its episodes were all vocalizations.)
    await page.click("#alarmCard");
    await until("the reloaded page hears the feed", async () => {
      await push({ episode: { index: 3, dog: "Rex" } });
      return page.locator("#episodeBanner").isVisible();
    });
    await page.waitForFunction(() => window.__tones.length === 3);
    assert.equal(await text(page, "#episodeText"), "Rex is vocalizing");
    await page.screenshot({ path: artifactPath("monitor-phone-episode.png"), fullPage: true });
    await server.bridge("set_session_active", { active: false });
    await page.locator("#idleView").waitFor({ state: "visible", timeout: 5000 });
    assert.equal(await page.locator("#episodeBanner").isVisible(), false);
    assert.deepEqual(pageErrors, []);
    await context.close();
  } finally {
    await browser.close();
    await server.stop();
  }
});
