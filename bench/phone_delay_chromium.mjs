// What the phone's viewer waits for, in Chromium against `houndlog --serve`:
// the desktop page with Chromium's fake camera and a fake microphone playing
// known barks (bench/bark_microphone.mjs) runs a filmed live session, and
// a phone (bench/phone_viewer.mjs) watches it for the given time: how late
// each detection reaches it after its chunk ended, how old each picture is
// when it arrives, how far behind it plays the sound; medians and the 95th
// percentile against the goals.
//
//   cd ui && HOUNDLOG_EXE=$PWD/../build/houndlog node ../bench/phone_delay_chromium.mjs [seconds=600]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, startServe, launchChromium } from "../ui/e2e/harness.mjs";
import { stitchBarks } from "./bark_microphone.mjs";
import { printDelays, watchPhone } from "./phone_viewer.mjs";

const seconds = Number(process.argv[2] ?? 600);

if (import.meta.url === `file://${process.argv[1]}`) {
  const workDir = mkdtempSync(join(tmpdir(), "houndlog-phone-delay-"));
  const server = await startServe();
  const desktop = await launchChromium(["--use-fake-device-for-media-stream", `--use-file-for-fake-audio-capture=${stitchBarks(workDir)}`]);
  try {
    await server.bridge("plugin:sql|execute", {
      db: "sqlite:houndlog.db",
      query: "INSERT INTO pet_profile (id, name, telemetry_enabled, updated_at) VALUES (1, 'Biscuit', 0, datetime('now'))",
      values: [],
    });
    const monitorPort = await freePort();
    const page = await (await desktop.newContext({ viewport: { width: 1200, height: 1000 } })).newPage();
    page.on("dialog", (dialog) => void dialog.accept());
    await page.goto(`${server.origin}/?token=${server.token}&monitorPort=${monitorPort}`);
    await page.getByRole("button", { name: "Start Biscuit's Report Card" }).click();
    await page.getByRole("timer", { name: "Session clock" }).waitFor({ timeout: 120_000 });
    const key = new URL(await server.bridge("get_monitor_url")).searchParams.get("key");
    const result = await watchPhone({ phoneUrl: `http://127.0.0.1:${monitorPort}/?key=${key}`, seconds });
    printDelays("Chromium against houndlog --serve", result);
    await page.getByRole("button", { name: "Finish Report Card" }).click();
  } finally {
    await desktop.close().catch(() => {});
    await server.stop();
    rmSync(workDir, { recursive: true, force: true });
  }
}
