// The update panel (About tab) and the update banner in Chromium against
// `houndlog --serve`, with our vendor web service on loopback serving releases
// signed by scripts/release with a throw-away minisign key. Installs go to a
// throw-away HOME.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { startServe, launchChromium, artifactPath, houndlogExe, repoRoot, seedProfile } from "./harness.mjs";

const vendorExe = () => process.env.HOUNDLOG_VENDOR_EXE ?? join(dirname(houndlogExe()), "services/vendor/houndlog-vendor");
const work = mkdtempSync(join(tmpdir(), "houndlog-updates-e2e-"));
const releases = join(work, "releases");
mkdirSync(releases);

function makeKey(name) {
  const secret = join(work, `${name}.key`);
  const pub = join(work, `${name}.pub`);
  execFileSync("minisign", ["-G", "-W", "-f", "-p", pub, "-s", secret], { stdio: "ignore" });
  return { secret, configValue: execFileSync("base64", ["-w0", pub], { encoding: "utf8" }) };
}
const releaseKey = makeKey("release");
const otherKey = makeKey("other");

/** Publishes `version` (a small package) as the newest release, signed with `key`. */
function publish(version, notes, key = releaseKey) {
  const top = join(work, `houndlog-${version}`);
  mkdirSync(join(top, "bin"), { recursive: true });
  writeFileSync(join(top, "bin/houndlog"), `#!/bin/sh\necho HoundLog ${version}\n`);
  chmodSync(join(top, "bin/houndlog"), 0o755);
  const name = `houndlog-${version}-linux-x86_64.tar.gz`;
  execFileSync("tar", ["-C", work, "-czf", join(releases, name), `houndlog-${version}`]);
  writeFileSync(join(work, "notes.md"), notes);
  execFileSync(join(repoRoot, "scripts/release"), [
    "--key", key.secret, "--version", version, "--package", join(releases, name),
    "--url", `${vendor.origin}/releases/${name}`, "--notes-file", join(work, "notes.md"),
  ], { stdio: "ignore" });
}

let browser;
let vendor;
let vendorChild;
before(async () => {
  browser = await launchChromium();
  vendorChild = spawn(vendorExe(), ["--listen", "127.0.0.1:0", "--db", join(work, "vendor.db"), "--releases", releases], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const origin = await new Promise((resolve, reject) => {
    createInterface({ input: vendorChild.stdout }).once("line", (line) => {
      const m = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      m ? resolve(m[1]) : reject(new Error(`unexpected line: ${line}`));
    });
    vendorChild.once("exit", (code) => reject(new Error(`vendor service exited with ${code}`)));
  });
  vendor = { origin };
});
after(async () => {
  await browser?.close();
  vendorChild?.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
});

/** Serve mode with a named dog, its updater pointed at the loopback vendor, installing into its own HOME. */
async function withApp(fn) {
  const home = mkdtempSync(join(work, "home-"));
  const server = await startServe({
    env: {
      HOME: home,
      HOUNDLOG_UPDATE_ENDPOINT: `${vendor.origin}/releases/latest.json`,
      HOUNDLOG_UPDATE_PUBKEY: releaseKey.configValue,
    },
  });
  try {
    await seedProfile(server, "Biscuit");
    const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
    const page = await context.newPage();
    await fn({ server, page, home });
    await context.close();
  } finally {
    await server.stop();
  }
}

async function openAbout(server, page) {
  await page.goto(`${server.origin}/settings?token=${server.token}`);
  await page.getByRole("tab", { name: "About" }).click();
  const panel = page.getByTestId("update-panel");
  await panel.getByText("Currently running v1.0.0").waitFor();
  return panel;
}

const banner = (page) => page.getByTestId("update-banner");
const installedVersion = (home) => {
  const link = join(home, ".local/lib/houndlog/current");
  return existsSync(link) ? readlinkSync(link) : null;
};

test("no update: the panel says so and the banner never appears", async () => {
  publish("1.0.0", "Same as before");
  await withApp(async ({ server, page }) => {
    const panel = await openAbout(server, page);
    await panel.getByRole("button", { name: "Check for updates" }).click();
    await panel.getByText("You're on the latest version").waitFor();
    assert.equal(await panel.getByRole("button").count(), 0);
    await page.waitForTimeout(6000);
    assert.equal(await banner(page).count(), 0);
  });
});

test("an update with notes: banner after start, panel installs, closing the banner is final", async () => {
  publish("1.1.0", "Calmer charts.\nFaster clips.");
  await withApp(async ({ server, page, home }) => {
    const panel = await openAbout(server, page);
    await banner(page).getByText("Update v1.1.0 available").waitFor({ timeout: 9000 });
    await page.screenshot({ path: artifactPath("update-banner-available.png") });
    await banner(page).getByRole("button", { name: "Close" }).click();
    assert.equal(await banner(page).count(), 0);

    await panel.getByRole("button", { name: "Check for updates" }).click();
    await panel.getByText("v1.1.0 available").waitFor();
    assert.equal(await panel.getByTestId("update-notes").innerText(), "Calmer charts.\nFaster clips.");
    await panel.screenshot({ path: artifactPath("update-panel-available.png") });
    await panel.getByRole("button", { name: "Download & Install" }).click();
    await panel.getByText("Update installed").waitFor();
    await panel.getByText("Restart HoundLog to apply the update.").waitFor();
    assert.equal(installedVersion(home), "1.1.0");
    assert.equal(await banner(page).count(), 0, "a closed banner stays closed");
  });
});

test("an update without notes shows no notes box; the banner installs and offers the restart", async () => {
  publish("1.2.0", "");
  await withApp(async ({ server, page, home }) => {
    await page.goto(`${server.origin}/?token=${server.token}`);
    await banner(page).getByRole("button", { name: "Install Update" }).click({ timeout: 9000 });
    await banner(page).getByText("Update installed — restart to apply").waitFor();
    await banner(page).getByRole("button", { name: "Restart Now" }).waitFor();
    await page.screenshot({ path: artifactPath("update-banner-ready.png") });
    assert.equal(installedVersion(home), "1.2.0");

    const panel = await openAbout(server, page);
    await panel.getByRole("button", { name: "Check for updates" }).click();
    await panel.getByText("v1.2.0 available").waitFor();
    assert.equal(await panel.getByTestId("update-notes").count(), 0);
  });
});

test("a package signed with another key: the error and Try again, in the panel and the banner", async () => {
  publish("1.3.0", "Signed by someone else", otherKey);
  await withApp(async ({ server, page, home }) => {
    const panel = await openAbout(server, page);
    await panel.getByRole("button", { name: "Check for updates" }).click();
    await panel.getByRole("button", { name: "Download & Install" }).click();
    // A sentence first; the updater's text, key ids and all, behind Details.
    const problem = panel.getByTestId("update-problem");
    await problem.getByText("The update was not installed. HoundLog keeps its current version and works as before; try again later.").waitFor();
    assert.equal(await panel.getByText(/^Update refused:/).count(), 0);
    await problem.getByRole("button", { name: "Details" }).click();
    await panel.getByText(/^Update refused: the package was signed with another key/).waitFor();
    await panel.screenshot({ path: artifactPath("update-panel-error.png") });
    await panel.getByRole("button", { name: "Try again" }).click();
    await panel.getByText("v1.3.0 available").waitFor();

    await banner(page).getByRole("button", { name: "Install Update" }).click({ timeout: 9000 });
    const bannerProblem = banner(page).getByTestId("update-banner-problem");
    await bannerProblem.getByText("The update was not installed. HoundLog keeps its current version and works as before; try again later.").waitFor();
    assert.equal(await banner(page).getByText(/^Update refused:/).count(), 0);
    await bannerProblem.getByRole("button", { name: "Details" }).click();
    await banner(page).getByText(/^Update refused: the package was signed with another key/).waitFor();
    await banner(page).screenshot({ path: artifactPath("update-banner-error.png") });
    await banner(page).getByRole("button", { name: "Retry" }).waitFor();
    assert.equal(installedVersion(home), null);
  });
});
