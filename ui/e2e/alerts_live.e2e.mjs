// Distress alerts from a live session in Chromium against `houndlog --serve`:
// the fake microphone plays fixture sounds, the page's episode rule decides,
// the core sends, and a loopback receiver stands for the owner's ntfy server
// (or is not there at all); MQTT's session switch against a real mosquitto.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { connect } from "node:net";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { openApp, freePort, stitchRecording, scratchDir, until, artifactPath } from "./harness.mjs";

const cleanups = [];
after(async () => {
  for (const c of cleanups.reverse()) await c();
});

/** A loopback stand-in for ntfy: every request with its headers, body and arrival time, answered 200. */
async function startReceiver() {
  const requests = [];
  const server = createServer((req, res) => {
    const at = Date.now();
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      requests.push({ at, method: req.method, url: req.url, headers: req.headers, body: Buffer.concat(chunks) });
      res.writeHead(200, { "Content-Type": "application/json" }).end('{"id":"x"}');
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  cleanups.push(() => new Promise((r) => server.close(r)));
  return { requests, url: `http://127.0.0.1:${server.address().port}` };
}

/** Saves the alert settings through the core, the rule and ntfy as given. */
async function saveAlerts(server, { rule = {}, ntfy = {} }) {
  const stored = await server.bridge("get_alert_settings");
  return server.bridge("save_alert_settings", {
    settings: { ...stored, rule: { ...stored.rule, ...rule }, ntfy: { ...stored.ntfy, ...ntfy } },
  });
}

// When each detection reaches the page's log, on the machine's one clock.
function stampDetections() {
  window.__detectedAt = [];
  new MutationObserver(() => {
    const rows = document.querySelectorAll('[aria-label="Detections"] li').length;
    while (window.__detectedAt.length < rows) window.__detectedAt.push(Date.now());
  }).observe(document, { subtree: true, childList: true });
}

// A machine without a camera: the page says so once, in an alert and its log line.
const withoutCamera = { dialogs: "dismiss", console: (text) => text.startsWith("Camera access failed:") };

const startButton = (page) => page.getByRole("button", { name: "Start Biscuit's Report Card" });
const clock = (page) => page.getByRole("timer", { name: "Session clock" });

test("a burst of barks after music and speech: one alert with the camera's picture, soon after the detection that made the episode", async () => {
  const receiver = await startReceiver();
  const recording = stitchRecording(
    [
      "none_music_piano_fs186942",
      { name: "none_speech_babble_restaurant_fs28204", from: 2 },
      "bark_fs102547_rottweiler_a",
      "bark_fs328730_ivolipa",
      "bark_fs252909_chihuahua",
      "bark_fs180256_pug",
    ],
    { gap: 2, tail: 90 },
  );
  const app = await openApp({ dog: "Biscuit", microphone: recording, serve: {}, initScripts: [stampDetections], beforeGoto: async (_page, _context, server) => {
    await saveAlerts(server, { ntfy: { enabled: true, server: receiver.url, topic: "biscuit-home" } });
  } });
  cleanups.push(() => app.close());
  const { page, server } = app;

  await startButton(page).click();
  await clock(page).waitFor({ timeout: 60_000 });
  // Music and speech come first (about 25 s): nothing is detected, nothing is sent.
  await page.waitForFunction(() => window.__detectedAt.length >= 1, null, { timeout: 120_000, polling: 250 });
  assert.equal(receiver.requests.length, 0, "nothing sent before the first detection");
  const firstAt = (await page.evaluate(() => window.__detectedAt))[0];
  await page.waitForFunction(() => window.__detectedAt.length >= 3, null, { timeout: 120_000, polling: 250 });
  const third = (await page.evaluate(() => window.__detectedAt))[2];
  await until("the alert", () => receiver.requests.length >= 1, 10_000);
  const [alert] = receiver.requests;
  const latency = alert.at - third;
  assert.ok(latency <= 3000, `the alert came ${latency} ms after the third detection`);
  assert.ok(alert.at > firstAt, "sent after the barks began");

  // The camera is on: the picture goes as the attachment, the text in the header.
  assert.equal(alert.method, "PUT");
  assert.equal(alert.url, "/biscuit-home");
  assert.equal(alert.headers.title, "Biscuit is vocalizing");
  assert.equal(alert.headers.priority, "high");
  assert.match(alert.headers.filename, /\.jpg$/);
  assert.match(alert.headers.message, /^\d+ vocalizations in \d+ s \([a-z, ]+\), \d+:\d{2} into the session\.$/);
  assert.ok(alert.body.length > 1000 && alert.body.length <= 200_000, `picture of ${alert.body.length} bytes`);
  assert.deepEqual([...alert.body.subarray(0, 3)], [0xff, 0xd8, 0xff], "a JPEG");
  assert.equal(alert.headers.authorization, undefined, "no token, no Authorization header");

  // The rest of the burst belongs to the same episode.
  await new Promise((r) => setTimeout(r, 8000));
  assert.equal(receiver.requests.length, 1, "one alert for the burst");
  await page.getByRole("button", { name: "Finish Report Card" }).click();
  await startButton(page).waitFor({ timeout: 30_000 });
  const episodes = await app.db.select("SELECT vocalization_count, alert_status, alert_at FROM distress_episodes");
  assert.equal(episodes.length, 1, JSON.stringify(episodes));
  assert.equal(episodes[0].alert_status, "sent");
  assert.ok(episodes[0].vocalization_count >= 3);
  const deliveries = await server.bridge("get_alert_deliveries");
  assert.deepEqual(
    deliveries.map((d) => [d.channel, d.event, d.ok, d.status]),
    [["ntfy", "episode", true, 200]],
  );
  assert.deepEqual(app.problems, []);
});

test("the receiver is down: the session finishes with its statistics and Settings shows the failure", async () => {
  const closedPort = await freePort();
  const recording = stitchRecording(["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa", "bark_fs252909_chihuahua", "bark_fs180256_pug"], { gap: 2, tail: 60 });
  const app = await openApp({
    dog: "Biscuit",
    microphone: recording,
    camera: false,
    ...withoutCamera,
    // A failure is listed once its tries give up; two minutes of them would outlast the test.
    serve: { env: { HOUNDLOG_ALERT_RETRY_LIMIT_MS: "3000" } },
    // The page logs the alert it could not hand on only when the core refuses
    // it; a channel failing later is the core's to record.
    beforeGoto: async (_page, _context, server) => {
      await saveAlerts(server, { rule: { vocalizations: 2 }, ntfy: { enabled: true, server: `http://127.0.0.1:${closedPort}`, topic: "biscuit-home" } });
    },
  });
  cleanups.push(() => app.close());
  const { page, server } = app;
  await startButton(page).click();
  await clock(page).waitFor({ timeout: 60_000 });
  await until("a failed delivery", async () => (await server.bridge("get_alert_deliveries")).length > 0, 120_000, { everyMs: 500 });
  await page.getByRole("button", { name: "Finish Report Card" }).click();
  await startButton(page).waitFor({ timeout: 30_000 });

  const [session] = await app.db.select("SELECT s.ended_at, t.total_vocalizations FROM sessions s JOIN session_stats t ON t.session_id = s.id");
  assert.ok(session.ended_at, "the session finished");
  assert.ok(session.total_vocalizations >= 2, JSON.stringify(session));
  const [delivery] = await server.bridge("get_alert_deliveries");
  assert.equal(delivery.ok, false);
  assert.match(delivery.error, /^connection refused/);

  await page.getByRole("link", { name: "Settings" }).click();
  await page.getByRole("tab", { name: "Alerts" }).click();
  await page.getByTestId("deliveries").getByText(/connection refused/).first().waitFor();
  await page.getByTestId("deliveries").screenshot({ path: artifactPath("alerts-delivery-failed.png") });
  assert.deepEqual(app.problems, []);
});

/** A mosquitto broker on a free loopback port, stopped when the file's tests end. */
async function startBroker() {
  const port = await freePort();
  const config = join(scratchDir(), `mosquitto-${port}.conf`);
  writeFileSync(config, `listener ${port} 127.0.0.1\nallow_anonymous true\npersistence false\n`);
  const broker = spawn("/usr/sbin/mosquitto", ["-c", config], { stdio: "ignore" });
  cleanups.push(async () => {
    broker.kill("SIGTERM");
    await new Promise((r) => (broker.exitCode !== null ? r() : broker.once("exit", r)));
  });
  // mosquitto_sub gives up at once on a broker not yet listening, and on a
  // busy machine the broker takes a moment: the subscriber then heard nothing.
  const listening = () =>
    new Promise((resolve) => {
      const socket = connect(port, "127.0.0.1", () => {
        socket.end();
        resolve(true);
      });
      socket.once("error", () => resolve(false));
    });
  await until("the broker listening", listening, 10_000);
  return port;
}

/** Everything published under `topic` (with retained ones), as "topic payload" lines. */
function subscribe(port, topic) {
  const lines = [];
  const sub = spawn("mosquitto_sub", ["-h", "127.0.0.1", "-p", String(port), "-v", "-t", topic], { stdio: ["ignore", "pipe", "ignore"] });
  sub.stdout.setEncoding("utf8");
  let rest = "";
  sub.stdout.on("data", (d) => {
    rest += d;
    const parts = rest.split("\n");
    rest = parts.pop();
    lines.push(...parts);
  });
  cleanups.push(() => sub.kill("SIGTERM"));
  return lines;
}

const publish = (port, topic, payload) =>
  new Promise((resolve, reject) => {
    const pub = spawn("mosquitto_pub", ["-h", "127.0.0.1", "-p", String(port), "-t", topic, "-m", payload], { stdio: "ignore" });
    pub.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`mosquitto_pub exited ${code}`))));
  });

test("MQTT: the session switch starts and finishes a session only when the owner allowed it, and the session's state is published", async () => {
  const port = await startBroker();
  const seen = subscribe(port, "houndlog/#");
  const recording = stitchRecording(["bark_fs102547_rottweiler_a"], { tail: 20 });
  const app = await openApp({ dog: "Biscuit", microphone: recording, camera: false, ...withoutCamera });
  cleanups.push(() => app.close());
  const { page, server } = app;
  const mqtt = (allowSessionControl) => ({ enabled: true, host: "127.0.0.1", port, baseTopic: "houndlog", discovery: true, allowSessionControl });
  const save = async (allow) => {
    const stored = await server.bridge("get_alert_settings");
    await server.bridge("save_alert_settings", { settings: { ...stored, mqtt: { ...stored.mqtt, ...mqtt(allow) } } });
  };

  await save(false);
  await until("the app online", () => seen.includes("houndlog/available online"), 15_000);
  assert.deepEqual(await server.bridge("send_test_alert", { channel: "mqtt" }), { ok: true });
  await publish(port, "houndlog/session/set", "ON");
  // The page asks every 2 s; three asks find nothing.
  await new Promise((r) => setTimeout(r, 6500));
  assert.equal(await clock(page).count(), 0, "a switch the owner did not allow starts nothing");

  await save(true);
  await until("the link again", () => seen.filter((l) => l === "houndlog/available online").length >= 2, 15_000);
  await publish(port, "houndlog/session/set", "ON");
  await clock(page).waitFor({ timeout: 60_000 });
  await until("the session on", () => seen.includes("houndlog/session ON"), 15_000);
  await until("a vocalization", () => seen.some((l) => l.startsWith("houndlog/vocalization {")), 60_000);
  await publish(port, "houndlog/session/set", "OFF");
  await startButton(page).waitFor({ timeout: 30_000 });
  await until("the session off", () => seen.includes("houndlog/session OFF"), 15_000);
  await until("the last report", () => seen.some((l) => l.startsWith("houndlog/last_report {")), 15_000);

  const sessions = await app.db.select("SELECT ended_at FROM sessions");
  assert.equal(sessions.length, 1);
  assert.ok(sessions[0].ended_at);
  const vocalization = JSON.parse(seen.find((l) => l.startsWith("houndlog/vocalization {")).slice("houndlog/vocalization ".length));
  assert.ok(["bark", "yip", "howl", "growl", "whimper"].includes(vocalization.type), JSON.stringify(vocalization));
  assert.deepEqual(app.problems, []);
});
