// YAMNet classification of one-second 48 kHz chunks in Chromium against
// `houndlog --serve`, per inference backend (timed inside the page; model
// load excluded), plus the tensor count over a long run on the shipped one.
//
//   cd ui && HOUNDLOG_EXE=../build-x/houndlog node ../bench/detection_chromium.mjs
// WebGL in headless Chromium needs a software GL: SwiftShader is enabled here.
import { startServe, launchChromium } from "../ui/e2e/harness.mjs";

const runs = [
  { backend: "wasm", count: 40 },
  { backend: "webgl", count: 20 },
  { backend: "cpu", count: 5 },
  { backend: "wasm", count: 600, label: "wasm_long_run" },
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await startServe();
const browser = await launchChromium(["--enable-unsafe-swiftshader", "--use-angle=swiftshader"]);
const results = [];
try {
  for (const { backend, count, label } of runs) {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/detection-lab.html?token=${server.token}&enumerate=0&backend=${backend}`);
    await page.waitForFunction(() => window.__detectionLab);
    let loaded;
    try {
      loaded = await page.evaluate(() => window.__detectionLab.load());
    } catch (e) {
      results.push({ run: label ?? backend, error: String(e).split("\n")[0] });
      await page.close();
      continue;
    }
    const row = await page.evaluate(async (count) => {
      const lab = window.__detectionLab;
      for (let i = 0; i < 3; i++) await lab.time(i);
      const before = lab.tensors();
      const ms = [];
      for (let i = 0; i < count; i++) ms.push(await lab.time(i % 8));
      return { ms, tensorsBefore: before, tensorsAfter: lab.tensors() };
    }, count);
    results.push({
      run: label ?? backend,
      backend: loaded.backend,
      loadMs: Math.round(loaded.loadMs),
      chunks: count,
      medianMs: Number(median(row.ms).toFixed(1)),
      minMs: Number(Math.min(...row.ms).toFixed(1)),
      maxMs: Number(Math.max(...row.ms).toFixed(1)),
      tensorsBefore: row.tensorsBefore,
      tensorsAfter: row.tensorsAfter,
    });
    await page.close();
  }
} finally {
  await browser.close();
  await server.stop();
}
for (const r of results) console.log(JSON.stringify(r));
