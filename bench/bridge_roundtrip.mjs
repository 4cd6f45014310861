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
  const result = await page.evaluate(async ({ iterations }) => {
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
    const stringify = await time(async () => JSON.stringify({ cmd: "push_video_frame", args: { data } }));
    return {
      small_ms: await time(() => window.__houndlog.invoke("plugin:app|version")),
      // push_video_frame with no monitor server running decodes the bytes and
      // answers null: the cost is the transport and the decoding.
      bytes192k_ms: await time(() => window.__houndlog.invoke("push_video_frame", { data })),
      stringify192k_ms: stringify,
    };
  }, { iterations });
  console.log(JSON.stringify({ transport: "chromium-http", iterations, ...result }));
} finally {
  await browser.close();
  await server.stop();
}
