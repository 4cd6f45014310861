// Bridge round trips as the page sees them, in Chromium against
// `houndlog --serve`: a small call, and a 192,000-element byte array
// (page-side JSON.stringify + transport + native parse + reply).
// Usage: node bench/bridge_roundtrip.mjs [iterations]
import { startServe, launchChromium } from "../ui/e2e/harness.mjs";

const iterations = Number(process.argv[2] ?? 50);
const server = await startServe();
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.__houndlog !== undefined);
  const result = await page.evaluate(async ({ iterations, dir }) => {
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const time = async (fn) => {
      const out = [];
      for (let i = 0; i < iterations; i++) {
        const t0 = performance.now();
        await fn();
        out.push(performance.now() - t0);
      }
      return median(out);
    };
    const data = Array.from(new Uint8Array(192000).map((_, i) => (i * 7) & 255));
    const stringify = await time(async () => JSON.stringify({ cmd: "plugin:fs|write_file", args: { path: `${dir}/b.bin`, data } }));
    return {
      small_ms: await time(() => window.__houndlog.invoke("plugin:app|version")),
      bytes192k_ms: await time(() => window.__houndlog.invoke("plugin:fs|write_file", { path: `${dir}/b.bin`, data })),
      stringify192k_ms: stringify,
    };
  }, { iterations, dir: server.dataDir });
  console.log(JSON.stringify({ transport: "chromium-http", iterations, ...result }));
} finally {
  await browser.close();
  await server.stop();
}
