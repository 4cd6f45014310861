// Settings → Alerts in Chromium against `houndlog --serve`. As the tab meets
// the core today it says why it cannot read the settings; with the four alert
// commands answered by the test (the rest of the bridge stays real) it shows
// the form, a refusal and the deliveries, shot light and dark.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openApp, artifactPath } from "./harness.mjs";

const STORED = {
  rule: { vocalizations: 3, windowSeconds: 60, cooldownMinutes: 10, quietMode: false, alertOnFirstDetection: false },
  ntfy: { enabled: true, server: "https://ntfy.sh", topic: "biscuit-home", token: "********" },
  gotify: { enabled: false, server: "", token: "" },
  webhook: { enabled: false, url: "" },
  mqtt: {
    enabled: true,
    host: "homeassistant.local",
    port: 1883,
    tls: false,
    username: "houndlog",
    password: "********",
    baseTopic: "houndlog",
    discovery: true,
    discoveryPrefix: "homeassistant",
    allowSessionControl: false,
  },
};
const at = (minutesAgo) => Date.now() - minutesAgo * 60_000;
const DELIVERIES = [
  { channel: "ntfy", at: at(2), event: "test", sessionId: null, attempts: 1, ok: true, status: 200 },
  { channel: "mqtt", at: at(45), event: "episode", sessionId: 12, attempts: 6, ok: false, error: "MQTT broker homeassistant.local:1883 refused the connection: not authorised" },
  { channel: "ntfy", at: at(46), event: "episode", sessionId: 12, attempts: 1, ok: true, status: 200 },
];

/** Answers the alert commands in the page's bridge requests; everything else reaches the core. */
async function fakeAlertCommands(page, sent) {
  await page.route("**/__bridge", async (route) => {
    const { cmd, args } = JSON.parse(route.request().postData() ?? "{}");
    const answer = {
      get_alert_settings: () => ({ ok: STORED }),
      get_alert_deliveries: () => ({ ok: DELIVERIES }),
      send_test_alert: () => ({ ok: { ok: true, status: 200 } }),
      save_alert_settings: () =>
        /^[A-Za-z0-9_-]{1,64}$/.test(args.settings.ntfy.topic)
          ? { ok: args.settings }
          : { err: "ntfy.topic must be 1 to 64 letters, digits, - or _" },
    }[cmd];
    if (!answer) return route.continue();
    sent.push(cmd);
    await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer()) });
  });
}

const openAlerts = async (page) => {
  await page.getByRole("tab", { name: "Alerts" }).click();
};

test("without the core's alerts service the tab says why, and nothing else on the screen breaks", async () => {
  const app = await openApp({ dog: "Biscuit", path: "/settings" });
  try {
    await openAlerts(app.page);
    await app.page.getByText("Could not load the alert settings: Command get_alert_settings not found").waitFor();
    assert.equal(await app.page.getByRole("button", { name: "Save" }).count(), 0);
    await app.page.getByRole("tab", { name: "Preferences" }).click();
    await app.page.getByText("Clip Padding").waitFor();
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
  }
});

test("the form with the core's answers: a refusal keeps the input, a test shows its result; light and dark", async () => {
  const sent = [];
  const app = await openApp({ dog: "Biscuit", path: "/settings", viewport: { width: 1200, height: 2400 }, beforeGoto: (page) => fakeAlertCommands(page, sent) });
  const { page } = app;
  try {
    await openAlerts(page);
    const topic = page.getByLabel("Topic", { exact: true });
    await topic.waitFor();
    assert.equal(await topic.inputValue(), "biscuit-home");
    assert.equal(await page.getByLabel("Access token", { exact: true }).inputValue(), "********");
    assert.equal(await page.getByLabel("Access token", { exact: true }).getAttribute("type"), "password");

    await topic.fill("biscuit home");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("status").getByText("ntfy.topic must be 1 to 64 letters, digits, - or _").waitFor();
    assert.equal(await topic.inputValue(), "biscuit home");
    await topic.fill("biscuit-home");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("status").getByText("Saved").waitFor();

    const ntfy = page.locator('[data-channel="ntfy"]');
    await ntfy.getByRole("button", { name: "Send test alert" }).click();
    await ntfy.getByText("Delivered (HTTP 200)").waitFor();
    await page.getByText("refused the connection: not authorised").waitFor();
    assert.deepEqual(
      sent.filter((c) => c !== "get_alert_deliveries"),
      ["get_alert_settings", "save_alert_settings", "save_alert_settings", "send_test_alert"],
    );
    assert.ok(sent.filter((c) => c === "get_alert_deliveries").length >= 2, "the deliveries are read again after the test");

    const tab = page.getByTestId("alerts-tab");
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForFunction((s) => document.documentElement.className === s, scheme);
      await page.waitForTimeout(400);
      await tab.screenshot({ path: artifactPath(`settings-alerts-${scheme}.png`) });
    }
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
  }
});
