// A session is graded only on what it heard, in Chromium against `houndlog
// --serve`: with no capture devices Start is refused with its reason; with a
// fake microphone whose tracks the test stops mid-session (as an unplugged
// device or another app would end them), the live screen and a phone say
// "Not listening" at once, and the session is stored with its time unheard:
// past half its length it is not monitored (no grade, no badge, no figure),
// under half it is graded on the time heard.
import { test, before } from "node:test";
import assert from "node:assert/strict";
import { openApp, artifactPath, sqlSelect as select, stitchRecording, waitForClock } from "./harness.mjs";

let silence;

before(() => {
  // A quiet room: nothing to detect, so a session that heard it all is graded "silent".
  silence = stitchRecording([], { lead: 120 });
});

/**
 * Every capture track the page gets (clones included) is kept in
 * window.__captureTracks, so the test can end them; while
 * window.__micRefused is set, every request for capture fails as a busy
 * device does, so the listener's reopening keeps failing.
 */
function watchCapture() {
  const tracks = [];
  window.__captureTracks = tracks;
  window.__micRefused = false;
  const getUserMedia = MediaDevices.prototype.getUserMedia;
  MediaDevices.prototype.getUserMedia = async function (constraints) {
    if (window.__micRefused) throw new DOMException("Could not start audio source", "NotReadableError");
    const stream = await getUserMedia.call(this, constraints);
    tracks.push(...stream.getTracks());
    return stream;
  };
  const clone = MediaStreamTrack.prototype.clone;
  MediaStreamTrack.prototype.clone = function () {
    const copy = clone.call(this);
    tracks.push(copy);
    return copy;
  };
}

const allowedProblem = (p) =>
  p.startsWith("console: Audio monitor error:") || p.startsWith("console: Camera access failed:") || p.startsWith("console: Failed to list devices");

const openListening = ({ devices, colorScheme = "light" }) =>
  openApp({ dog: "Biscuit", microphone: devices ? silence : null, colorScheme, monitorPort: true, initScripts: [watchCapture], dialogs: "dismiss" });

const startButton = (page) => page.getByRole("button", { name: "Start Biscuit's Report Card" });

/** Ends every sound track the page holds, as an unplugged microphone ends them; `refuse` keeps the device from opening again. */
async function unplugMicrophone(page, { refuse }) {
  return page.evaluate((refuseAgain) => {
    window.__micRefused = refuseAgain;
    let ended = 0;
    for (const track of window.__captureTracks) {
      if (track.kind === "audio" && track.readyState === "live") {
        track.stop();
        ended++;
      }
    }
    return ended;
  }, refuse);
}

for (const colorScheme of ["light", "dark"]) {
  test(`no capture devices (${colorScheme}): Start is disabled with its reason and no session row is made`, async () => {
    const app = await openListening({ devices: false, colorScheme });
    const { page, server } = app;
    try {
      await page.getByTestId("device-line").waitFor();
      assert.equal((await page.locator(`[data-device-kind="audio"]`).innerText()).trim(), "No mic");
      const start = startButton(page);
      assert.equal(await start.isDisabled(), true, "Start is disabled");
      const blocker = page.getByTestId("start-blocker");
      assert.match(await blocker.innerText(), /No microphone found\.[\s\S]*Plug in a microphone/);
      assert.equal(await start.getAttribute("aria-describedby"), "start-blocker", "the reason is the button's description");
      await page.screenshot({ path: artifactPath(`listening-no-devices-${colorScheme}.png`) });
      // A forced click on the disabled button makes no row either.
      await start.click({ force: true, timeout: 2000 }).catch(() => {});
      await page.waitForTimeout(1500);
      assert.deepEqual(await select(server, "SELECT id FROM sessions"), []);
      assert.deepEqual(app.dialogs, []);
      assert.deepEqual(app.problems.filter((p) => !allowedProblem(p)), []);
    } finally {
      await app.close();
    }
  });
}

test("a microphone that stops for more than half the session: Not listening at once, then not monitored", async (t) => {
  const app = await openListening({ devices: true });
  const { page, server } = app;
  try {
    const phone = await app.openPhone();
    await phone.locator("#idleView").waitFor({ state: "visible" });
    await startButton(page).click();
    await waitForClock(page, 3, { polling: 100 });
    await phone.locator("#liveView").waitFor({ state: "visible", timeout: 10_000 });
    await phone.waitForFunction(() => document.getElementById("statusText").textContent === "Connected", null, { timeout: 10_000 });
    assert.equal(await page.getByTestId("not-listening").count(), 0);

    const ended = await unplugMicrophone(page, { refuse: true });
    assert.ok(ended >= 1, `sound tracks ended: ${ended}`);
    const stoppedAt = Date.now();
    const desktopBanner = page.getByTestId("not-listening");
    await desktopBanner.waitFor({ timeout: 2000 });
    const desktopMs = Date.now() - stoppedAt;
    await phone.locator("#notListening").waitFor({ state: "visible", timeout: Math.max(1, 2000 - (Date.now() - stoppedAt)) });
    const phoneMs = Date.now() - stoppedAt;
    t.diagnostic(`track stopped → "Not listening": desktop ${desktopMs} ms, phone ${phoneMs} ms`);
    assert.match(await desktopBanner.innerText(), /^Not listening — the microphone stopped/);
    assert.match(await phone.locator("#notListening").innerText(), /^Not listening — the microphone stopped/);
    await page.screenshot({ path: artifactPath("listening-lost-light.png") });
    await page.emulateMedia({ colorScheme: "dark" });
    await page.screenshot({ path: artifactPath("listening-lost-dark.png") });
    await page.emulateMedia({ colorScheme: "light" });
    await phone.screenshot({ path: artifactPath("listening-lost-phone.png") });

    // Refused again at every try: the gap passes half the session.
    await waitForClock(page, 12, { polling: 100 });
    assert.equal(await desktopBanner.count(), 1, "still not listening");
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await startButton(page).waitFor({ timeout: 30_000 });
    await phone.locator("#notListening").waitFor({ state: "hidden", timeout: 10_000 });

    const [session] = await select(server, "SELECT * FROM sessions");
    t.diagnostic(`duration ${session.duration_seconds} s, unheard ${session.unheard_seconds} s`);
    assert.equal(session.monitored, 0);
    assert.ok(session.unheard_seconds * 2 > session.duration_seconds);
    assert.ok(session.duration_seconds - session.unheard_seconds <= 4, "heard only until the tracks ended");
    assert.match(session.unheard_reason, /^the microphone stopped/);

    // The report says so in place of a grade, and nothing is earned.
    await page.evaluate((id) => {
      history.pushState({}, "", `/session/${id}`);
      dispatchEvent(new PopStateEvent("popstate"));
    }, session.id);
    await page.getByTestId("not-monitored").waitFor();
    assert.match(await page.getByTestId("not-monitored").innerText(), /Not monitored[\s\S]*no grade/);
    assert.equal(await page.getByTestId("stats-card").count(), 0);
    assert.equal(await page.getByText("Perfect silence!").count(), 0);
    assert.equal(await page.getByTestId("insight").count(), 0);
    assert.equal(await page.getByRole("button", { name: /share/i }).count(), 0, "no card image to share");
    await page.screenshot({ path: artifactPath("listening-report-not-monitored-light.png"), fullPage: true });
    await page.emulateMedia({ colorScheme: "dark" });
    await page.screenshot({ path: artifactPath("listening-report-not-monitored-dark.png"), fullPage: true });
    await page.emulateMedia({ colorScheme: "light" });

    // History shows it dimmed with the reason and no figures.
    await page.getByRole("link", { name: "Report Cards" }).click();
    const row = page.locator(`[data-session="${session.id}"]`);
    await row.waitFor();
    assert.equal(await row.getAttribute("data-not-monitored"), "");
    assert.match(await row.getByTestId("not-monitored-reason").innerText(), /^Not monitored — the microphone stopped/);
    assert.equal(await row.evaluate((el) => getComputedStyle(el).opacity), "0.5");
    await page.screenshot({ path: artifactPath("listening-history-light.png") });

    // Progress counts it nowhere, and no badge is earned.
    await page.getByRole("link", { name: "Progress" }).click();
    await page.getByText("No report cards yet").waitFor();
    await page.getByRole("link", { name: "Pet profile" }).click();
    await page.getByTestId("profile-counts").waitFor();
    assert.match(await page.getByTestId("profile-counts").innerText(), /^0 sessions · 0\/\d+ badges$/);
    assert.equal(await page.getByTestId("badge-perfect-session").getAttribute("data-earned"), "false");
    assert.deepEqual(app.problems.filter((p) => !allowedProblem(p)), []);
  } finally {
    await app.close();
  }
});

test("a short gap that does not cross the half: listening again, graded on the time heard", async (t) => {
  const app = await openListening({ devices: true });
  const { page, server } = app;
  try {
    await startButton(page).click();
    await waitForClock(page, 3, { polling: 100 });
    assert.ok((await unplugMicrophone(page, { refuse: true })) >= 1);
    await page.getByTestId("not-listening").waitFor({ timeout: 2000 });
    await page.waitForTimeout(2500);
    await page.evaluate(() => (window.__micRefused = false));
    // The next try opens the microphone again.
    await page.getByTestId("not-listening").waitFor({ state: "detached", timeout: 5000 });
    await page.getByTestId("unheard-so-far").waitFor();
    await waitForClock(page, 20, { polling: 100 });
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await startButton(page).waitFor({ timeout: 30_000 });

    const [session] = await select(server, "SELECT * FROM sessions");
    t.diagnostic(`duration ${session.duration_seconds} s, unheard ${session.unheard_seconds} s`);
    assert.equal(session.monitored, 1);
    assert.ok(session.unheard_seconds >= 2 && session.unheard_seconds * 2 <= session.duration_seconds, `unheard ${session.unheard_seconds}`);
    const [stats] = await select(server, "SELECT * FROM session_stats WHERE session_id = $1", [session.id]);
    assert.equal(stats.longest_quiet_streak_seconds, session.duration_seconds - session.unheard_seconds, "figures of the time heard");

    await page.evaluate((id) => {
      history.pushState({}, "", `/session/${id}`);
      dispatchEvent(new PopStateEvent("popstate"));
    }, session.id);
    await page.getByTestId("stats-card").waitFor();
    assert.equal(await page.getByTestId("not-monitored").count(), 0);
    assert.match(await page.getByTestId("gap-note").innerText(), /^Not heard for 0:0\d of this session: the microphone stopped/);
    await page.getByText("Perfect silence!").first().waitFor();
    assert.deepEqual(app.problems.filter((p) => !allowedProblem(p)), []);
  } finally {
    await app.close();
  }
});
