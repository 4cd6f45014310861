// The report card image drawn into a real canvas in Chromium, on the served
// page so that the app's fonts and logo are the real ones. Pixels are read
// back in card units (the canvas is drawn at scale 2).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { startServe, launchChromium, artifactPath } from "./harness.mjs";

const uiRoot = fileURLToPath(new URL("..", import.meta.url));

let server;
let browser;
let page;

async function bundle() {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: uiRoot,
    resolve: { alias: { "@": `${uiRoot}src` } },
    build: { write: false, minify: false, lib: { entry: "src/testing/card-image.ts", formats: ["iife"], name: "houndlogCard" } },
  });
  const [output] = Array.isArray(result) ? result : [result];
  return `${output.output[0].code}\nhoundlogCard.exposeCardImage();`;
}

const BACKGROUND = [0xf6, 0xf4, 0xf1];
const GREEN = [0x3d, 0x8b, 0x5f];

const card = (over = {}) => ({
  petName: "Biscuit",
  grade: "B+",
  date: "Monday, March 4",
  duration: "10m 0s",
  totalVocalizations: 6,
  vocalizationsPerMinute: 0.6,
  timeToFirstSeconds: 95,
  longestQuietStreak: 250,
  quietRatio: 0.82,
  barkCount: 3,
  howlCount: 2,
  whimperCount: 1,
  events: [
    { offsetMs: 95_000, type: "bark" },
    { offsetMs: 97_000, type: "bark" },
    { offsetMs: 100_000, type: "howl" },
    { offsetMs: 320_000, type: "whimper" },
    { offsetMs: 330_000, type: "bark" },
    { offsetMs: 540_000, type: "howl" },
  ],
  durationSeconds: 600,
  ...over,
});

const silent = card({
  grade: "A",
  totalVocalizations: 0,
  vocalizationsPerMinute: 0,
  timeToFirstSeconds: null,
  longestQuietStreak: 600,
  quietRatio: 1,
  barkCount: 0,
  howlCount: 0,
  whimperCount: 0,
  events: [],
});

/**
 * Draws `record` into a fresh 2160 × 2160 canvas with the text calls recorded,
 * then answers the texts, the pixels asked for (in card units) and the PNG.
 */
async function draw(record, probes = [], logoUrl = "/houndlog-logo.png") {
  const out = await page.evaluate(
    async ([rec, points, logo]) => {
      const { drawReportCard, renderReportCard, CARD_SCALE, CARD_SIZE } = window.__houndlog.cardImage;
      const png = await renderReportCard(rec, logo);
      const img = await createImageBitmap(png);
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = CARD_SIZE * CARD_SCALE;
      const ctx = canvas.getContext("2d");
      // The same drawing again on a context whose text calls are recorded.
      const texts = [];
      const fillText = ctx.fillText.bind(ctx);
      ctx.fillText = (t, x, y) => {
        texts.push({ text: t, x, y, align: ctx.textAlign, font: ctx.font, color: ctx.fillStyle });
        fillText(t, x, y);
      };
      ctx.scale(CARD_SCALE, CARD_SCALE);
      drawReportCard(ctx, rec, null);
      // Pixels come from the PNG itself.
      const check = document.createElement("canvas");
      check.width = img.width;
      check.height = img.height;
      const c2 = check.getContext("2d");
      c2.drawImage(img, 0, 0);
      const pixels = points.map(([x, y]) => Array.from(c2.getImageData(x * CARD_SCALE, y * CARD_SCALE, 1, 1).data.slice(0, 3)));
      const bytes = new Uint8Array(await png.arrayBuffer());
      let binary = "";
      for (const b of bytes) binary += String.fromCharCode(b);
      return { texts, pixels, width: img.width, height: img.height, type: png.type, png: btoa(binary) };
    },
    [record, probes, logoUrl],
  );
  return { ...out, png: Buffer.from(out.png, "base64") };
}

const near = (a, b, tolerance = 3) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

before(async () => {
  let code;
  [code, server] = await Promise.all([bundle(), startServe()]);
  browser = await launchChromium();
  const context = await browser.newContext({ bypassCSP: true });
  page = await context.newPage();
  // The app page itself, so the bundled fonts are the page's own.
  await page.goto(server.url);
  await page.addScriptTag({ content: code });
  await page.waitForFunction(() => window.__houndlog?.cardImage !== undefined);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test("a session with events: 2160 × 2160 PNG, background at the corners, the strip and five time labels for 10 minutes", async () => {
  const { texts, pixels, width, height, type, png } = await draw(card(), [
    [1, 1],
    [1078, 1],
    [1, 1078],
    [1078, 1078],
  ]);
  writeFileSync(artifactPath("report-card-events.png"), png);
  assert.equal(type, "image/png");
  assert.deepEqual([width, height], [2160, 2160]);
  // The PNG's own header says the same.
  assert.equal(png.readUInt32BE(16), 2160);
  assert.equal(png.readUInt32BE(20), 2160);
  for (const corner of pixels) assert.deepEqual(corner, BACKGROUND);

  const labels = texts.filter((t) => t.y === 832).map(({ text, x, align }) => ({ text, x, align }));
  assert.deepEqual(labels, [
    { text: "0:00", x: 56, align: "left" },
    { text: "2:30", x: 298, align: "center" },
    { text: "5:00", x: 540, align: "center" },
    { text: "7:30", x: 782, align: "center" },
    { text: "10:00", x: 1024, align: "right" },
  ]);
  assert.equal(texts.find((t) => t.text === "Perfectly quiet"), undefined);
  assert.deepEqual(
    texts.filter((t) => t.y === 520 + 82).map((t) => t.text),
    ["6", "1m 35s", "4m 10s", "82%"],
  );
  assert.equal(texts.find((t) => t.text === "QUIET RATIO").y, 876);
  assert.equal(texts.find((t) => t.text === "Very good — the training is working.").y, 462);
});

test("a silent session: the green 'Perfectly quiet' bar, '—' and 'none', zero counts, and the quiet block 20 units higher", async () => {
  const probes = [
    [300, 780], // inside the green bar
    [540, 885], // inside the quiet track only when the block moved up
    [540, 905], // inside the quiet track only when it did not
  ];
  const quiet = await draw(silent, probes);
  const busy = await draw(card(), probes);
  writeFileSync(artifactPath("report-card-silent.png"), quiet.png);

  assert.ok(near(quiet.pixels[0], GREEN), `green bar, got ${quiet.pixels[0]}`);
  assert.ok(!near(busy.pixels[0], GREEN), "no green bar over an activity strip");
  const perfectly = quiet.texts.find((t) => t.text === "Perfectly quiet");
  assert.deepEqual([perfectly.x, perfectly.y, perfectly.color], [540, 797, "#ffffff"]);

  assert.equal(quiet.texts.find((t) => t.text === "QUIET RATIO").y, 856);
  // The track (and the full bar) sits at 872..898 for the silent card, 892..918 otherwise.
  assert.ok(!near(quiet.pixels[1], BACKGROUND) && near(quiet.pixels[2], BACKGROUND), `silent: ${quiet.pixels.slice(1)}`);
  assert.ok(near(busy.pixels[1], BACKGROUND) && !near(busy.pixels[2], BACKGROUND), `busy: ${busy.pixels.slice(1)}`);

  const box = (label) => {
    const i = quiet.texts.findIndex((t) => t.text === label);
    return [quiet.texts[i + 1].text, quiet.texts[i + 2].text];
  };
  assert.deepEqual(box("First Bark"), ["—", "none"]);
  assert.deepEqual(
    quiet.texts.filter((t) => t.y === 706).map((t) => t.text),
    ["0 barks", "0 howls", "0 whimpers"],
  );
});

test("quiet ratio 0 still draws a 26-unit bar, a full circle at the left end of the track", async () => {
  const { pixels, png } = await draw(card({ quietRatio: 0 }), [
    [69, 905], // middle of the 26-unit bar
    [100, 905], // track only
    [700, 905], // track only
  ]);
  writeFileSync(artifactPath("report-card-ratio-0.png"), png);
  const [bar, track, farTrack] = pixels;
  assert.deepEqual(track, farTrack, "beyond the bar the track is uniform");
  // The bar is far greener (darker red channel) than the 8 % track tint.
  assert.ok(track[0] - bar[0] > 60, `bar ${bar} vs track ${track}`);
});

test("an unknown grade reads 'Keep training!' in the F colour; the logo comes from the bundle and stays empty when it cannot load", async () => {
  const unknown = await draw(card({ grade: "Z" }));
  const grade = unknown.texts.find((t) => t.text === "Z");
  assert.equal(grade.color, "#dc2626");
  assert.match(grade.font, /^(700|bold) 190px "Caveat Variable", cursive$/);
  assert.ok(unknown.texts.some((t) => t.text === "Keep training!" && t.y === 462));
  assert.ok(!unknown.texts.some((t) => t.text === "A challenging day — keep going!"));

  // The logo's square: x from (1080 − 58 − w) ÷ 2, y 50..98. Its middle is left of centre.
  const brand = unknown.texts.find((t) => t.text === "HoundLog");
  const logoMiddle = [brand.x - 58 + 24, 74];
  const withLogo = await draw(card(), [logoMiddle]);
  const withoutLogo = await draw(card(), [logoMiddle], "/no-such-logo.png");
  assert.ok(!near(withLogo.pixels[0], BACKGROUND, 6), `logo drawn, got ${withLogo.pixels[0]}`);
  assert.ok(near(withoutLogo.pixels[0], BACKGROUND, 6), `empty square, got ${withoutLogo.pixels[0]}`);
});
