// Settings → Alerts in Chromium against `houndlog --serve` and its real
// alerts service: a settings file that cannot be read, a refusal that keeps
// what was typed, a secret that reads back masked, and a test alert to a
// loopback receiver with its delivery listed; shot light and dark.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openApp, artifactPath, scratchDir } from "./harness.mjs";

const openAlerts = async (page) => {
  await page.getByRole("tab", { name: "Alerts" }).click();
};

test("a settings file that cannot be read: the tab says why and offers no form, and nothing else on the screen breaks", async () => {
  // The core reads its alert settings when it starts.
  const dataDir = mkdtempSync(join(scratchDir(), "data-"));
  writeFileSync(join(dataDir, "alert_settings.json"), "{ not json");
  const app = await openApp({ dog: "Biscuit", path: "/settings", serve: { dataDir } });
  try {
    await openAlerts(app.page);
    await app.page.getByText(/^Could not load the alert settings: .*alert_settings\.json/).waitFor();
    assert.equal(await app.page.getByRole("button", { name: "Save" }).count(), 0);
    await app.page.getByRole("tab", { name: "Preferences" }).click();
    await app.page.getByText("Clip Padding").waitFor();
    assert.deepEqual(app.problems, []);
  } finally {
    await app.close();
  }
});

test("the form against the core: a refusal keeps the input, a secret reads back masked, a test reaches the receiver; light and dark", async () => {
  const received = [];
  const receiver = createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      received.push({ method: req.method, url: req.url, headers: req.headers });
      res.writeHead(200).end("{}");
    });
  });
  await new Promise((r) => receiver.listen(0, "127.0.0.1", r));
  const app = await openApp({ dog: "Biscuit", path: "/settings", viewport: { width: 1200, height: 2400 } });
  const { page, server } = app;
  try {
    await openAlerts(page);
    const ntfy = page.locator('[data-channel="ntfy"]');
    const topic = ntfy.getByLabel("Topic", { exact: true });
    await topic.waitFor();
    await ntfy.getByRole("switch", { name: "Send alerts with ntfy" }).click();
    await ntfy.getByLabel("Server", { exact: true }).fill(`http://127.0.0.1:${receiver.address().port}`);
    await topic.fill("biscuit home");
    await ntfy.getByLabel("Access token", { exact: true }).fill("tk_secret_123");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("status").getByText(/^ntfy\.topic: must be 1 to 64 letters, digits, - or _/).waitFor();
    assert.equal(await topic.inputValue(), "biscuit home", "the refused input stays");
    assert.equal((await server.bridge("get_alert_settings")).ntfy.enabled, false, "nothing of a refused save is stored");

    await topic.fill("biscuit-home");
    await page.getByRole("switch", { name: "Restlessness and door sounds count toward an episode" }).click();
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("status").getByText("Saved").waitFor();
    const stored = await server.bridge("get_alert_settings");
    assert.equal(stored.ntfy.token, "********", "the secret reads back masked");
    assert.equal(stored.ntfy.topic, "biscuit-home");
    assert.equal(stored.rule.countActivity, true, "the rule's switch is stored with it");

    await ntfy.getByRole("button", { name: "Send test alert" }).click();
    await ntfy.getByText("Delivered (HTTP 200)").waitFor();
    assert.equal(received.length, 1);
    assert.equal(received[0].url, "/biscuit-home");
    assert.equal(received[0].headers.authorization, "Bearer tk_secret_123", "the stored token goes with the request");
    await page.getByTestId("deliveries").getByText("Delivered (HTTP 200) · test").waitFor();

    await page.reload();
    await openAlerts(page);
    assert.equal(await ntfy.getByLabel("Access token", { exact: true }).inputValue(), "********");
    assert.equal(await ntfy.getByLabel("Access token", { exact: true }).getAttribute("type"), "password");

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
    receiver.close();
  }
});
