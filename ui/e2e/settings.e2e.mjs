// Settings, telemetry and feedback in Chromium against `houndlog --serve`,
// with our vendor web service on loopback standing in for the vendor: what
// the service stores is read back from its own SQLite file.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, mkdirSync, rmSync, writeFileSync, statSync, existsSync, readdirSync } from "node:fs";
import { tmpdir, machine } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import {
  startServe,
  launchChromium,
  openApp,
  artifactPath,
  houndlogExe,
  repoRoot,
  seedEvents,
  seedProfile,
  seedSessions,
  sqlExecute,
  sqlSelect,
  until,
} from "./harness.mjs";

const vendorExe = () => process.env.HOUNDLOG_VENDOR_EXE ?? join(dirname(houndlogExe()), "services/vendor/houndlog-vendor");

/** Starts our vendor web service on a free loopback port with its own database. */
async function startVendor() {
  const dir = mkdtempSync(join(tmpdir(), "houndlog-vendor-"));
  mkdirSync(join(dir, "releases"));
  const db = join(dir, "vendor.db");
  const child = spawn(vendorExe(), ["--listen", "127.0.0.1:0", "--db", db, "--releases", join(dir, "releases")], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`vendor service did not start: ${stderr}`)), 10000);
    createInterface({ input: child.stdout }).once("line", (line) => {
      clearTimeout(timer);
      const m = /^listening (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      m ? resolve(m[1]) : reject(new Error(`unexpected line: ${line}`));
    });
    child.once("exit", (code) => reject(new Error(`vendor service exited with ${code}: ${stderr}`)));
  });
  return {
    origin,
    /** The service's rows, through the sqlite3 program. */
    rows(sql) {
      const out = execFileSync("sqlite3", ["-json", db, sql], { encoding: "utf8" }).trim();
      return out ? JSON.parse(out) : [];
    },
    sql(statement) {
      execFileSync("sqlite3", [db, statement]);
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((r) => child.once("exit", r));
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

let browser;
let vendor;
before(async () => {
  browser = await launchChromium();
  vendor = await startVendor();
});
after(async () => {
  await browser?.close();
  await vendor?.stop();
});

async function withServer(fn) {
  const server = await startServe({ env: { HOUNDLOG_VENDOR_ORIGIN: vendor.origin } });
  try {
    await fn(server);
  } finally {
    await server.stop();
  }
}

const openPage = async (server, path = "/", { colorScheme = "light", theme } = {}) =>
  (await openApp({ server, browser, path, colorScheme, theme, viewport: { width: 1200, height: 900 } })).page;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const telemetryRows = () =>
  vendor.rows("SELECT event, app_version, os, arch, error, stack FROM telemetry ORDER BY id");

async function setConsent(server, on) {
  await sqlExecute(server, "UPDATE pet_profile SET telemetry_enabled = $1 WHERE id = 1", [on ? 1 : 0]);
}

/** An uncaught error and an unhandled rejection with a plain text, raised in the page. */
async function raiseErrors(page, tag) {
  await page.evaluate((t) => {
    setTimeout(() => {
      throw new Error(`boom ${t}`);
    });
    void Promise.reject(`disk full ${t}`);
  }, tag);
}

test("telemetry: nothing without consent or profile; with consent one launch per load and crash reports", async () => {
  vendor.sql("DELETE FROM telemetry");
  await withServer(async (server) => {
    // No profile at all: onboarding, and an error there sends nothing.
    const page = await openPage(server);
    await page.getByRole("heading", { name: "Welcome to HoundLog" }).waitFor();
    await raiseErrors(page, "no profile");

    // A profile with consent off: the main frame, still nothing.
    await seedProfile(server, "Biscuit");
    await page.reload();
    await page.getByRole("link", { name: "Settings" }).waitFor();
    await raiseErrors(page, "off");
    await sleep(1500);
    assert.deepEqual(telemetryRows(), [], "nothing reaches the service without consent");

    await setConsent(server, true);
    await page.reload();
    await page.getByRole("link", { name: "Settings" }).waitFor();
    const version = await server.bridge("plugin:app|version");
    const launch = { event: "launch", app_version: version, os: "linux", arch: machine(), error: null, stack: null };
    await until("the launch report", () => telemetryRows().length === 1);
    assert.deepEqual(telemetryRows(), [launch]);

    await raiseErrors(page, "on");
    const rows = await until("two crash reports", () => (telemetryRows().length === 3 ? telemetryRows() : null));
    const thrown = rows.find((r) => /boom on$/.test(r.error));
    assert.equal(thrown?.event, "crash");
    assert.match(thrown.stack ?? "", /boom on/, "a thrown error carries its stack");
    const rejected = rows.find((r) => r.error === "disk full on");
    assert.deepEqual(rejected, { ...launch, event: "crash", error: "disk full on", stack: null });

    // One launch per page load: a reload sends the second.
    await page.reload();
    await page.getByRole("link", { name: "Settings" }).waitFor();
    await until("the second launch report", () => telemetryRows().filter((r) => r.event === "launch").length === 2);
    await sleep(500);
    assert.equal(telemetryRows().filter((r) => r.event === "launch").length, 2);
    await page.context().close();
  });
});

test("turning consent off in Settings survives a profile edit (and on does too)", async () => {
  await withServer(async (server) => {
    await seedProfile(server, "Biscuit");
    await setConsent(server, true);
    const page = await openPage(server, "/settings");
    await page.getByRole("tab", { name: "Telemetry" }).click();
    const toggle = page.getByRole("switch", { name: "Send anonymous data" });
    await until("the stored consent", async () => (await toggle.getAttribute("aria-checked")) === "true" && (await toggle.isEnabled()));

    for (const [on, breed] of [
      [false, "Beagle"],
      [true, "Collie"],
    ]) {
      await toggle.click();
      assert.equal(await toggle.getAttribute("aria-checked"), String(on), "the switch flips at once");
      await until("the stored switch", async () => (await sqlSelect(server, "SELECT telemetry_enabled FROM pet_profile"))[0].telemetry_enabled === (on ? 1 : 0));

      await page.getByRole("link", { name: "Pet profile" }).click();
      await page.getByRole("button", { name: "Edit" }).click();
      await page.getByPlaceholder("Breed").fill(breed);
      await page.getByRole("button", { name: "Save" }).click();
      await until("the edited breed", async () => (await sqlSelect(server, "SELECT breed FROM pet_profile"))[0].breed === breed);
      const [row] = await sqlSelect(server, "SELECT telemetry_enabled FROM pet_profile");
      assert.equal(row.telemetry_enabled, on ? 1 : 0, `consent stays ${on ? "on" : "off"} after the edit`);

      await page.getByRole("link", { name: "Settings" }).click();
      await page.getByRole("tab", { name: "Telemetry" }).click();
      await until("the reloaded switch", async () => (await toggle.getAttribute("aria-checked")) === String(on) && (await toggle.isEnabled()));
    }
    await page.context().close();
  });
});

test("clip padding: 2 is stored as JSON under its key; 12 and an empty field are ignored", async () => {
  await withServer(async (server) => {
    await seedProfile(server, "Biscuit");
    const page = await openPage(server, "/settings");
    const field = page.getByRole("spinbutton", { name: "Clip padding in seconds" });
    assert.equal(await field.inputValue(), "0.5", "a fresh installation reads the default");
    const stored = () => page.evaluate(() => localStorage.getItem("houndlog-setting-clipPaddingSec"));

    await field.fill("2");
    assert.equal(await stored(), "2");
    for (const ignored of ["12", ""]) {
      await field.fill(ignored);
      assert.equal(await field.inputValue(), "2", `${JSON.stringify(ignored)} leaves the last accepted value`);
      assert.equal(await stored(), "2");
    }
    // A value that is not valid JSON reads as the default on the next visit.
    await page.evaluate(() => localStorage.setItem("houndlog-setting-clipPaddingSec", "{oops"));
    await page.reload();
    assert.equal(await page.getByRole("spinbutton", { name: "Clip padding in seconds" }).inputValue(), "0.5");
    await page.context().close();
  });
});

const KIB = 1024;
const formatBytes = (n) =>
  n < KIB ? `${n} B` : n < KIB ** 2 ? `${(n / KIB).toFixed(1)} KB` : n < KIB ** 3 ? `${(n / KIB ** 2).toFixed(1)} MB` : `${(n / KIB ** 3).toFixed(2)} GB`;

const size = (p) => (existsSync(p) ? statSync(p).size : 0);
function treeBytes(dir) {
  if (!existsSync(dir)) return 0;
  return readdirSync(dir, { withFileTypes: true }).reduce(
    (sum, e) => sum + (e.isDirectory() ? treeBytes(join(dir, e.name)) : size(join(dir, e.name))),
    0,
  );
}

/** Clip files of three sessions and a photo, of known sizes. */
function seedClipFiles(dataDir, [a, b, c]) {
  const put = (rel, bytes) => {
    const path = join(dataDir, rel);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, Buffer.alloc(bytes, 7));
  };
  put(`clips/${a}/clip_1000ms.mp4`, 300 * KIB);
  put(`clips/${a}/clip_9000ms.mp4`, 200 * KIB);
  put(`clips/${a}/reel.mp4`, 700 * KIB);
  put(`clips/${b}/clip_2000ms.mp4`, 2 * KIB * KIB);
  put(`clips/${c}/clip_500ms.mp4`, 40 * KIB);
  // A real picture, so the avatar shows in screenshots.
  mkdirSync(join(dataDir, "photos"), { recursive: true });
  copyFileSync(join(repoRoot, "ui/public/houndlog-logo.png"), join(dataDir, "photos/pet_profile.png"));
}

const dbRows = async (server) => ({
  sessions: (await sqlSelect(server, "SELECT COUNT(*) AS n FROM sessions"))[0].n,
  stats: (await sqlSelect(server, "SELECT COUNT(*) AS n FROM session_stats"))[0].n,
  events: (await sqlSelect(server, "SELECT COUNT(*) AS n FROM vocalization_events"))[0].n,
});

test("storage: figures match the files on disk; deleting clips keeps sessions, statistics and events", async () => {
  await withServer(async (server) => {
    await seedProfile(server, "Biscuit");
    const ids = await seedSessions(server, { count: 3 });
    for (const id of ids) await seedEvents(server, id, [{ offsetMs: 1000, type: "bark", confidence: 0.9, clipPath: join(server.dataDir, `clips/${id}/clip_1000ms.mp4`) }]);
    seedClipFiles(server.dataDir, ids);
    const before = await dbRows(server);

    const page = await openPage(server, "/settings");
    await page.getByRole("tab", { name: "Storage" }).click();
    const total = page.getByTestId("storage-total");
    await total.waitFor();

    const db = join(server.dataDir, "houndlog.db");
    assert.ok(size(`${db}-wal`) > 0, "the database keeps recent writes in its WAL");
    const dbBytes = size(db) + size(`${db}-wal`) + size(`${db}-shm`);
    const clips = treeBytes(join(server.dataDir, "clips"));
    const photos = treeBytes(join(server.dataDir, "photos"));
    assert.equal(await total.textContent(), formatBytes(dbBytes + clips + photos));
    const legend = await page.getByText(/^(\d[\d.]* [KMG]?B)$/).allTextContents();
    assert.deepEqual(legend.slice(1, 4), [formatBytes(clips), formatBytes(dbBytes), formatBytes(photos)]);
    await page.getByText("5 clips").waitFor();

    const [a, b, c] = ids;
    const rowTexts = await page.getByText(/^Report Card #/).allTextContents();
    assert.deepEqual(rowTexts, [`Report Card #${b} (1 file)`, `Report Card #${a} (3 files)`, `Report Card #${c} (1 file)`], "largest first");

    await page.getByRole("button", { name: `Delete clips of report card #${a}` }).click();
    await until("the reloaded list", async () => (await page.getByText(/^Report Card #/).count()) === 2);
    assert.deepEqual(existsSync(join(server.dataDir, `clips/${a}`)) ? readdirSync(join(server.dataDir, `clips/${a}`)) : [], []);
    assert.ok(existsSync(join(server.dataDir, `clips/${b}/clip_2000ms.mp4`)), "other sessions keep their clips");
    const [{ clip_path }] = await sqlSelect(server, "SELECT clip_path FROM vocalization_events WHERE session_id = $1", [a]);
    assert.ok(clip_path, "the events keep their clip paths");

    await page.getByRole("button", { name: /^Delete all clips \(/ }).click();
    const dialog = page.getByRole("dialog", { name: "Delete All Clips" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Delete all clips" }).click();
    await dialog.waitFor({ state: "detached" });
    await until("an empty list", async () => (await page.getByText(/^Report Card #/).count()) === 0);
    assert.equal(await page.getByRole("button", { name: /^Delete all clips/ }).count(), 0);
    assert.equal(await page.locator('[data-segment="clips"]').count(), 0, "no clips segment without clips");
    assert.equal(treeBytes(join(server.dataDir, "clips")), 0);
    assert.ok(existsSync(join(server.dataDir, "photos/pet_profile.png")), "photos are not clips");
    assert.deepEqual(await dbRows(server), before, "sessions, statistics and events are kept");
    await page.context().close();
  });
});

test("feedback: thanks after a success, the error box with texts kept after a 500", async () => {
  vendor.sql("DELETE FROM feedback");
  await withServer(async (server) => {
    await seedProfile(server, "Biscuit");
    const page = await openPage(server, "/settings");
    await page.getByRole("tab", { name: "Feedback" }).click();
    const submit = page.getByRole("button", { name: "Submit Feedback" });
    const description = page.getByRole("textbox", { name: "Description" });
    const email = page.getByRole("textbox", { name: "Email" });

    await page.getByRole("button", { name: "Bug Report" }).click();
    await description.fill("   ");
    assert.equal(await submit.isDisabled(), true, "a blank description cannot be sent");
    await description.fill("The reel has no sound");
    await email.fill("   ");
    await submit.click();
    await page.getByText("Thanks for your feedback!").waitFor();
    assert.deepEqual(vendor.rows("SELECT category, description, email, version, os FROM feedback"), [
      { category: "bug", description: "The reel has no sound", email: null, version: "1.0.0", os: "Linux" },
    ]);

    await page.getByRole("button", { name: "Send more feedback" }).click();
    assert.equal(await description.inputValue(), "");
    assert.equal(await page.getByRole("button", { name: "Bug Report" }).getAttribute("aria-pressed"), "true", "the category stays");

    // The service fails to store: it answers 500.
    vendor.sql("CREATE TRIGGER refuse BEFORE INSERT ON feedback BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    const logged = [];
    page.on("console", (m) => m.type() === "error" && logged.push(m.text()));
    await description.fill("Please add a dark phone page");
    await email.fill("sam@example.org");
    await email.press("Enter");
    await page.getByText("Failed to submit. Check the dev console for details (Cmd+Option+I).").waitFor();
    assert.equal(await description.inputValue(), "Please add a dark phone page");
    assert.equal(await email.inputValue(), "sam@example.org");
    assert.ok(logged.some((t) => t.startsWith("Feedback API error: 500")), logged.join("\n"));

    vendor.sql("DROP TRIGGER refuse");
    await submit.click();
    await page.getByText("Thanks for your feedback!").waitFor();
    assert.deepEqual(vendor.rows("SELECT category, email FROM feedback ORDER BY id").at(-1), { category: "bug", email: "sam@example.org" });
    await page.context().close();
  });
});

test("screenshots of every settings tab, light and dark", async () => {
  await withServer(async (server) => {
    await seedProfile(server, "Biscuit");
    seedClipFiles(server.dataDir, await seedSessions(server, { count: 3 }));
    for (const colorScheme of ["light", "dark"]) {
      // The switch off in the light pictures, on in the dark ones.
      await setConsent(server, colorScheme === "dark");
      const page = await openPage(server, "/settings", { colorScheme, theme: colorScheme });
      for (const tab of ["Preferences", "Telemetry", "Storage", "Feedback", "About"]) {
        await page.getByRole("tab", { name: tab }).click();
        if (tab === "Storage") await page.getByTestId("storage-total").waitFor();
        if (tab === "About") await page.getByText("Version 1.0.0").waitFor();
        if (tab === "Telemetry") await page.getByRole("switch", { name: "Send anonymous data" }).and(page.locator(":enabled")).waitFor();
        await page.screenshot({ path: artifactPath(`settings-${tab.toLowerCase()}-${colorScheme}.png`) });
      }
      await page.context().close();
    }
  });
});
