// The desktop around a session in Chromium against `houndlog --serve`, on
// private D-Bus buses where python3-dbusmock stands in for logind and the
// notification daemon: the Monitor screen says the computer is kept awake
// (or that it cannot be, while the session runs on), a Report Card finished
// while the window is behind another is announced on the desktop and not
// while it is in front, and clicking the notification opens the report.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openApp, artifactPath, shootBothThemes as shoot, stitchRecording, until } from "./harness.mjs";
import { dbusmockAvailable, startDesktopBuses } from "./desktop_bus.mjs";

const skip = dbusmockAvailable() ? false : "python3-dbusmock is not installed (scripts/setup installs it)";

const startButton = (page) => page.getByRole("button", { name: "Start Biscuit's Report Card" });

async function recordOneSession(page, { keepAwake }) {
  await startButton(page).click();
  await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 60_000 });
  await page.getByTestId("keep-awake").waitFor({ timeout: 20_000 });
  assert.match(await page.getByTestId("keep-awake").textContent(), keepAwake);
  await page.waitForFunction(() => document.querySelectorAll('[aria-label="Detections"] li').length >= 1, null, { timeout: 60_000, polling: 250 });
}

/** Once the idle card says the finished session's reel job is over. */
const reelDone = (app) => app.page.getByText(/^Report card ready —/).waitFor({ timeout: 90_000 });

test("kept awake while the session runs, released at its finish; a refusal is said once and the session goes on", { skip }, async (t) => {
  const barks = stitchRecording(["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa"], { lead: 2, gap: 3, tail: 30 });
  for (const withLogind of [true, false]) {
    await t.test(withLogind ? "logind answers" : "no logind on the bus", async () => {
      const buses = await startDesktopBuses({ logind: withLogind, notifications: false });
      const app = await openApp({ dog: "Biscuit", microphone: barks, serve: { env: buses.env } });
      try {
        await recordOneSession(app.page, { keepAwake: withLogind ? /^Keeping the computer awake$/ : /^Cannot keep the computer awake: it may sleep during this session \(.*org\.freedesktop\.login1/ });
        if (withLogind) {
          assert.match(buses.inhibitors(), /'sleep:idle', 'HoundLog', 'A session is running', 'block'/);
          await shoot(app.page, "keep-awake");
        } else {
          // Said once: one line, and the session clock runs on.
          assert.equal(await app.page.getByTestId("keep-awake").count(), 1);
          await shoot(app.page, "keep-awake-refused");
        }
        const before = await app.page.getByRole("timer", { name: "Session clock" }).textContent();
        await until("the clock to move", async () => (await app.page.getByRole("timer", { name: "Session clock" }).textContent()) !== before, 10_000);
        await app.page.getByRole("button", { name: "Finish Report Card" }).click();
        await startButton(app.page).waitFor({ timeout: 30_000 });
        if (withLogind) await until("the inhibitor's release", () => buses.inhibitors().includes("@a(ssssuu) []"), 10_000);
        assert.deepEqual(app.problems, []);
      } finally {
        await app.close();
        buses.stop();
      }
    });
  }
});

test("a Report Card finished behind another window is announced; its click opens the report; none while in front", { skip }, async () => {
  const barks = stitchRecording(["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa"], { lead: 2, gap: 3, tail: 4 });
  const buses = await startDesktopBuses();
  const app = await openApp({
    dog: "Biscuit",
    microphone: barks,
    serve: { env: buses.env },
  });
  const { page } = app;
  // The page's focus as a desktop window's: lost when another comes to the front.
  const cdp = await app.context.newCDPSession(page);
  await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: false });
  try {
    // In front: the reel is made and nothing is announced.
    await recordOneSession(page, { keepAwake: /./ });
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    await startButton(page).waitFor({ timeout: 30_000 });
    await reelDone(app);
    assert.equal(await page.evaluate(() => document.hasFocus()), true);
    await page.waitForTimeout(1000);
    assert.deepEqual(buses.notifications(), [], "nothing while the window is in front");

    // Behind another window: announced with the grade.
    await recordOneSession(page, { keepAwake: /./ });
    await page.getByRole("button", { name: "Finish Report Card" }).click();
    const other = await app.context.newPage();
    await other.goto("about:blank");
    await other.bringToFront();
    await cdp.send("Emulation.setFocusEmulationEnabled", { enabled: false });
    assert.equal(await page.evaluate(() => document.hasFocus()), false);
    const [second] = await app.db.select("SELECT MAX(id) AS id FROM sessions");
    await reelDone(app);
    const [line] = await until("the notification", () => buses.notifications().length > 0 && buses.notifications(), 20_000);
    assert.match(line, /Notify "HoundLog" 0 "houndlog" "Biscuit's Report Card is ready" "Grade [A-F][+-]?\. Click to open it\." \["default", "Open"\]/);
    assert.equal(buses.notifications().length, 1);

    // The notification as the daemon's stand-in received it, drawn as a desktop shows one.
    const [, title, body] = line.match(/"houndlog" "([^"]*)" "([^"]*)"/);
    const card = await app.context.newPage();
    for (const scheme of ["light", "dark"]) {
      await card.emulateMedia({ colorScheme: scheme });
      await card.setContent(
        `<body style="margin:0;padding:24px;font:14px sans-serif;background:${scheme === "dark" ? "#1e1e1e" : "#eee"}">
        <div style="width:360px;padding:14px 16px;border-radius:12px;background:${scheme === "dark" ? "#303030" : "#fff"};color:${scheme === "dark" ? "#eee" : "#222"};box-shadow:0 2px 8px #0004">
        <div style="font-size:12px;opacity:.7">HoundLog · received by org.freedesktop.Notifications</div>
        <div style="font-weight:bold;margin-top:6px" id="t"></div><div style="margin-top:4px" id="b"></div>
        <div style="margin-top:10px;font-size:12px;opacity:.7">actions: default "Open"</div></div></body>`,
      );
      await card.evaluate(([t, b]) => {
        document.getElementById("t").textContent = t;
        document.getElementById("b").textContent = b;
      }, [title, body]);
      await card.setViewportSize({ width: 410, height: 150 });
      await card.screenshot({ path: artifactPath(`notification-${scheme}.png`) });
    }
    await card.close();

    // The owner clicks it: the report opens.
    buses.click(1);
    await page.waitForURL(new RegExp(`/session/${second.id}(\\?|$)`), { timeout: 10_000 });
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
    buses.stop();
  }
});
