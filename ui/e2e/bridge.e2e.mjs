// The bridge as the page uses it: Chromium loads the embedded UI from
// `houndlog --serve`, and calls go through the page's own invoke().
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServe, launchChromium } from "./harness.mjs";

let server;
let browser;
let page;

before(async () => {
  server = await startServe();
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.__houndlog !== undefined);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const pageInvoke = (cmd, args) =>
  page.evaluate(
    async ([c, a]) => {
      try {
        return { ok: await window.__houndlog.invoke(c, a) };
      } catch (e) {
        return { err: e, type: typeof e };
      }
    },
    [cmd, args],
  );

test("results and failures reach the page unchanged", async () => {
  const cases = [
    ["plugin:app|identifier", {}, { ok: "com.houndlog.desktop" }],
    ["plugin:path|resolve_directory", { directory: "appData" }, { ok: server.dataDir }],
    ["plugin:shell|execute", {}, { err: "Command plugin:shell|execute not allowed by ACL", type: "string" }],
    ["Plugin:app|version", {}, { err: "Command Plugin:app|version not found", type: "string" }],
    ["plugin:fs|read_file", { path: "/etc/hostname" }, { err: "forbidden path: /etc/hostname (outside the app's data and temporary folders)", type: "string" }],
  ];
  for (const [cmd, args, expected] of cases) {
    assert.deepEqual(await pageInvoke(cmd, args), expected, cmd);
  }
});

test("a large byte array survives the round trip through the page", async () => {
  const path = `${server.dataDir}/roundtrip.bin`;
  const result = await page.evaluate(async (p) => {
    const bytes = new Uint8Array(192000).map((_, i) => (i * 7) & 255);
    await window.__houndlog.invoke("plugin:fs|write_file", { path: p, data: Array.from(bytes) });
    const back = await window.__houndlog.invoke("plugin:fs|read_file", { path: p });
    return back.length === bytes.length && back.every((v, i) => v === bytes[i]);
  }, path);
  assert.equal(result, true);
});

test("the server checks the run token on every route", async () => {
  const noToken = await fetch(`${server.origin}/`);
  assert.equal(noToken.status, 403);
  const bridgeWithCookieOnly = await fetch(`${server.origin}/__bridge`, {
    method: "POST",
    headers: { Cookie: `houndlog_token=${server.token}` },
    body: '{"cmd":"plugin:app|version","args":{}}',
  });
  assert.equal(bridgeWithCookieOnly.status, 403, "the bridge needs the header, a cookie is not enough");
  const wrong = await fetch(`${server.origin}/__bridge`, {
    method: "POST",
    headers: { "X-HoundLog-Token": "0".repeat(server.token.length) },
    body: '{"cmd":"plugin:app|version","args":{}}',
  });
  assert.equal(wrong.status, 403);

  const page = await fetch(`${server.origin}/history?token=${server.token}`);
  assert.equal(page.status, 200, "client-side routes get the entry page");
  assert.match(page.headers.get("content-security-policy"), /script-src 'self' 'wasm-unsafe-eval'/);
  const missing = await fetch(`${server.origin}/assets/nope.js?token=${server.token}`);
  assert.equal(missing.status, 404);
  const logo = await fetch(`${server.origin}/houndlog-logo.png?token=${server.token}`);
  assert.equal(logo.headers.get("content-type"), "image/png");
});

test("local media: ranges inside D, refusals outside, media types only", async () => {
  const bytes = Array.from({ length: 1000 }, (_, i) => i & 255);
  await server.bridge("plugin:fs|write_file", { path: `${server.dataDir}/clip.webm`, data: bytes });
  await server.bridge("plugin:fs|write_file", { path: `${server.dataDir}/clip.bin`, data: bytes });
  await server.bridge("plugin:fs|write_file", { path: `${server.dataDir}/page.html`, data: bytes });
  const url = (p) => `${server.origin}/__media${p}?token=${server.token}`;
  const ranged = await fetch(url(`${server.dataDir}/clip.webm`), { headers: { Range: "bytes=10-19" } });
  assert.equal(ranged.status, 206);
  assert.equal(ranged.headers.get("content-range"), "bytes 10-19/1000");
  assert.equal(ranged.headers.get("content-type"), "video/webm");
  assert.equal(ranged.headers.get("x-content-type-options"), "nosniff");
  assert.deepEqual([...new Uint8Array(await ranged.arrayBuffer())], [10, 11, 12, 13, 14, 15, 16, 17, 18, 19]);
  assert.equal((await fetch(url("/etc/hostname"))).status, 403);
  assert.equal((await fetch(url(`${server.dataDir}/../../etc/hostname`))).status, 403);
  assert.equal((await fetch(url(`${server.dataDir}/nope.mp4`))).status, 404);
  assert.equal((await fetch(`${server.origin}/__media${server.dataDir}/clip.webm`)).status, 403);
  // What a browser would run or sniff as a page is not served.
  assert.equal((await fetch(url(`${server.dataDir}/page.html`))).status, 403);
  assert.equal((await fetch(url(`${server.dataDir}/clip.bin`))).status, 403);
});
