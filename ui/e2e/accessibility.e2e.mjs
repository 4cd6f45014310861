// Accessibility in Chromium against `houndlog --serve`: axe-core on every
// screen and dialog in the light and the dark theme, the owner's flows with
// the keyboard alone (a visible focus ring on every control reached, dialogs
// that keep focus and give it back), and reduced motion. One server and one
// browser serve the whole file; each test opens its own page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import {
  artifactPath,
  fakeDevices,
  launchChromium,
  makeVideo,
  openApp,
  seedEvents,
  seedProfile,
  seedSessions,
  sqlExecute,
  sqlSelect,
  startServe,
  stitchRecording,
  until,
} from "./harness.mjs";
import { axeScript, describeViolations, seriousViolations, untilStill } from "./axe.mjs";

const DOG = "Biscuit";
let server;
let browser;
const ids = {};

const select = (query, values = []) => sqlSelect(server, query, values);

before(async () => {
  server = await startServe();
  // The microphone barks now and then, so a running session has detections to show.
  browser = await launchChromium(fakeDevices(stitchRecording(["bark_fs102547_rottweiler_a"], { lead: 1, tail: 8 })));
  await seedProfile(server, DOG);
  [ids.first, , , ids.doomed] = await seedSessions(server, { count: 5, varied: true, spacingHours: 24 });
  await sqlExecute(server, "UPDATE sessions SET title = 'Short practice' WHERE id = $1", [ids.doomed]);

  // A report with every kind of event, clips and a reel.
  [ids.report] = await seedSessions(server, {
    rows: [{ started_at: "2026-01-09 09:00:00", duration_seconds: 600 }],
    stats: () => ({ total: 4, rate: 0.4, ttf: 5, streak: 300, quiet: 0.8, barks: 1, howls: 1, whimpers: 2 }),
  });
  const dir = join(server.dataDir, "clips", String(ids.report));
  mkdirSync(dir, { recursive: true });
  makeVideo(join(dir, "reel.mp4"), 4);
  const clip = (ms) => {
    const path = join(dir, `clip_${ms}ms.mp4`);
    copyFileSync(join(dir, "reel.mp4"), path);
    return path;
  };
  await seedEvents(server, ids.report, [
    { offsetMs: 5000, type: "bark", clipPath: clip(5000), scoresJson: '{"bark":0.81,"howl":0.1,"whimper":0,"yip":0.3,"growl":0.05}' },
    { offsetMs: 20000, type: "howl", scoresJson: '{"bark":0.1,"howl":0.9,"whimper":0.2,"yip":0,"growl":0}' },
    { offsetMs: 95000, type: "whimper", clipPath: clip(95000) },
    { offsetMs: 300000, type: "growl", confidence: 0.55 },
  ]);
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

/** The app in a page of its own, with axe loaded; `dog: null` opens on a first run. */
async function open({ dog = DOG, path = "/", ...options } = {}) {
  if (!dog) await sqlExecute(server, "DELETE FROM pet_profile");
  return openApp({ server, browser, dog, path, monitorPort: true, console: false, initScripts: [axeScript], ...options });
}

/** Runs axe on what shows now in the light and then the dark theme, adding what it finds to `found`. */
async function audit(page, where, found) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction((dark) => document.documentElement.classList.contains("dark") === dark, scheme === "dark");
    for (const violation of await seriousViolations(page)) found.push({ where: `${where}, ${scheme}`, ...violation });
  }
  await page.emulateMedia({ colorScheme: "light" });
}

const assertNoViolations = (found) => assert.equal(found.length, 0, `axe found serious or critical violations:\n\n${describeViolations(found)}`);

/**
 * What has focus: its name (aria-label, else its text), whether it matches
 * `selector`, and whether it shows a focus ring: an outline, or a box-shadow
 * in the ring colour (the controls that draw their own ring).
 */
function focused(page, selector) {
  return page.evaluate((sel) => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    const probe = document.createElement("span");
    probe.style.color = "var(--color-ring)";
    document.body.append(probe);
    const ringColour = getComputedStyle(probe).color;
    probe.remove();
    const style = getComputedStyle(el);
    const outline = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0 && style.outlineColor !== "rgba(0, 0, 0, 0)";
    return {
      // A switch named by its <label for=…> is named so to a screen reader too.
      name: (el.getAttribute("aria-label") ?? (el.getAttribute("role") === "switch" && el.labels?.length ? el.labels[0].textContent : el.textContent) ?? "")
        .trim()
        .replace(/\s+/g, " "),
      matches: sel ? el.matches(sel) : true,
      ring: el.matches(":focus-visible") && (outline || style.boxShadow.includes(ringColour)),
      html: el.outerHTML.slice(0, 160),
    };
  }, selector);
}

/**
 * Presses Tab (Shift+Tab when `back`) until the focused control matches
 * `selector` and, when given, has the name `name` (a string or a pattern).
 * Every control passed on the way must show its focus ring; those that do
 * not are added to `ringless`.
 */
async function tabTo(page, { selector = null, name = null }, ringless, { back = false, limit = 60 } = {}) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
    const now = await focused(page, selector);
    if (!now) continue;
    if (!now.ring) ringless.add(now.html);
    const named = name === null || (typeof name === "string" ? now.name === name : name.test(now.name));
    if (now.matches && named) return now;
  }
  throw new Error(`${limit} presses of Tab did not reach ${selector ?? ""} ${name ?? ""}`);
}

/** Focus comes back after a dialog closes in a task of its own (Radix's focus scope), so it is waited for. */
const focusReturnsTo = (page, what, selector, name) =>
  until(`focus back on ${what}`, async () => {
    const now = await focused(page, selector);
    return now?.matches && (name === undefined || name.test(now.name));
  }, 3000);

const assertRings = (ringless) => assert.deepEqual([...ringless], [], "controls focused without a visible focus ring");
const activeInside = (page, selector) => page.evaluate((sel) => !!document.activeElement?.closest(sel), selector);

test("axe: the onboarding's steps and its date picker, light and dark", async () => {
  const { page, problems, close } = await open({ dog: null });
  const found = [];
  try {
    await page.getByRole("button", { name: "Get Started" }).waitFor();
    await audit(page, "onboarding: welcome", found);
    await page.getByRole("button", { name: "Get Started" }).click();
    await page.getByPlaceholder("e.g. Cooper").fill(DOG);
    await audit(page, "onboarding: the dog", found);
    await page.getByRole("button", { name: "Pick birthdate" }).click();
    await page.getByRole("dialog").waitFor();
    await audit(page, "onboarding: date picker", found);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByRole("button", { name: "No thanks" }).waitFor();
    await audit(page, "onboarding: telemetry", found);
    await page.getByRole("button", { name: "No thanks" }).click();
    await page.getByRole("button", { name: `Let's go, ${DOG}!` }).waitFor();
    await audit(page, "onboarding: almost ready", found);
    await page.getByRole("button", { name: `Let's go, ${DOG}!` }).click();
    await page.getByRole("heading", { name: `${DOG}'s Monitor` }).waitFor();
    assertNoViolations(found);
    assert.deepEqual(problems, []);
  } finally {
    await close();
  }
});

test("axe: every screen and dialog with report cards, light and dark", async () => {
  const { page, problems, close } = await open();
  const found = [];
  const dialog = page.getByRole("dialog");
  const closeDialog = async () => {
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  };
  try {
    await page.getByTestId("device-line").waitFor();
    await audit(page, "Monitor, idle", found);
    await page.getByRole("button", { name: "Show QR code" }).click();
    await dialog.waitFor();
    await audit(page, "Monitor: phone QR code", found);
    await closeDialog();
    await page.getByRole("tab", { name: "Import Video" }).click();
    await audit(page, "Monitor: Import Video", found);

    await page.getByRole("link", { name: "Pet profile" }).click();
    await page.getByRole("button", { name: "Edit", exact: true }).click();
    await audit(page, "profile editor", found);

    await page.getByRole("link", { name: "Report Cards" }).click();
    await page.getByRole("table", { name: "Report cards" }).waitFor();
    await audit(page, "History", found);
    await page.locator(`[data-session="${ids.doomed}"]`).getByRole("button", { name: "Delete report card" }).click();
    await dialog.waitFor();
    await audit(page, "History: delete confirm", found);
    await closeDialog();

    await page.getByRole("link", { name: "Progress" }).click();
    for (const tab of ["Vocalization Rate", "Quiet Ratio", "Type Breakdown", "Timing"]) {
      await page.getByRole("tab", { name: tab }).click();
      await page.getByRole("tabpanel").locator(".recharts-wrapper").waitFor();
      await audit(page, `Progress: ${tab}`, found);
    }

    await page.getByRole("link", { name: "Settings" }).click();
    const tabs = page.getByRole("tablist", { name: "Settings" }).getByRole("tab");
    await tabs.first().waitFor();
    // Every tab there is, so a tab added later is checked too.
    for (const tab of await tabs.allTextContents()) {
      await tabs.filter({ hasText: tab }).click();
      await page.getByRole("tabpanel").waitFor();
      await audit(page, `Settings: ${tab.trim()}`, found);
    }
    await tabs.filter({ hasText: "Storage" }).click();
    await page.getByRole("button", { name: /Delete all/ }).click();
    await dialog.waitFor();
    await audit(page, "Settings: delete everything confirm", found);
    await closeDialog();

    await page.getByRole("link", { name: "Report Cards" }).click();
    await page.locator(`[data-session="${ids.report}"]`).getByTestId("open-report").click();
    await page.getByTestId("report").waitFor();
    await page.getByTestId("event-timeline").waitFor();
    await audit(page, "report", found);
    await page.getByTestId("report-title").hover();
    await page.getByTestId("rename").click();
    await audit(page, "report: rename editor", found);
    await page.keyboard.press("Escape");
    await page.getByTestId("notes-add").click();
    await page.getByTestId("notes-text").waitFor();
    await audit(page, "report: notes editor", found);
    await page.getByRole("button", { name: "Watch" }).first().click();
    await dialog.waitFor();
    await audit(page, "report: clip player", found);
    await closeDialog();
    await page.getByTestId("share").click();
    await page.getByTestId("share-dialog").getByAltText("Report card preview").waitFor();
    await audit(page, "report: share", found);
    await closeDialog();

    assertNoViolations(found);
    assert.deepEqual(problems, []);
  } finally {
    await close();
  }
});

test("keyboard: the onboarding from the first screen to the Monitor", async () => {
  const { page, problems, close } = await open({ dog: null });
  const ringless = new Set();
  try {
    await page.getByRole("button", { name: "Get Started" }).waitFor();
    await tabTo(page, { name: "Get Started" }, ringless);
    await page.keyboard.press("Enter");
    // The name field takes focus with its step.
    await page.waitForFunction(() => document.activeElement?.getAttribute("placeholder") === "e.g. Cooper");
    await page.keyboard.type("Pepper");
    await tabTo(page, { selector: "input", name: "" }, ringless);
    await page.keyboard.type("Beagle");
    await tabTo(page, { name: "Next" }, ringless);
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Help improve HoundLog" }).waitFor();
    await tabTo(page, { name: "No thanks" }, ringless);
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Almost ready!" }).waitFor();
    await tabTo(page, { name: "Let's go, Pepper!" }, ringless);
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Pepper's Monitor" }).waitFor();
    assert.deepEqual(await select("SELECT name, breed, telemetry_enabled FROM pet_profile"), [{ name: "Pepper", breed: "Beagle", telemetry_enabled: 0 }]);
    assertRings(ringless);
    assert.deepEqual(problems, []);
  } finally {
    await close();
    await seedProfile(server, DOG);
  }
});

test("keyboard: a session started and finished, its report opened; the running screen passes axe; reduced motion stills the dot and the spinner", async () => {
  const { page, problems, close } = await open();
  const ringless = new Set();
  const found = [];
  const animation = (selector) =>
    page.locator(selector).first().evaluate((el) => {
      const s = getComputedStyle(el);
      return { name: s.animationName, seconds: parseFloat(s.animationDuration) };
    });
  try {
    await page.getByTestId("device-line").waitFor();
    await page.emulateMedia({ reducedMotion: "reduce" });
    await tabTo(page, { name: `Start ${DOG}'s Report Card` }, ringless);
    await page.keyboard.press("Enter");
    // The model loads on the first start: its spinner shows meanwhile.
    await page.locator("button .animate-spin").waitFor({ timeout: 30_000 });
    assert.equal((await animation("button .animate-spin")).name, "none", "the spinner is still under reduced motion");
    const clock = page.getByRole("timer", { name: "Session clock" });
    await clock.waitFor({ timeout: 60_000 });
    const dot = "span.animate-blink";
    assert.equal((await animation(dot)).name, "none", "the live dot is still under reduced motion");
    await page.emulateMedia({ reducedMotion: "no-preference" });
    assert.equal((await animation(dot)).name, "blink", "without the preference the dot blinks");

    // With a detection in the log, so its pill is judged too.
    await page.getByRole("list", { name: "Detections" }).getByRole("listitem").first().waitFor({ timeout: 60_000 });
    await audit(page, "Monitor, running", found);
    assertNoViolations(found);

    await tabTo(page, { name: "Finish Report Card" }, ringless);
    await page.keyboard.press("Enter");
    const finished = page.getByRole("region", { name: "Finished session" });
    await finished.getByRole("button", { name: "View" }).waitFor({ timeout: 60_000 });
    // Focus went from the Finish button to the card that took its place.
    assert.ok(await activeInside(page, '[data-testid="finished-session"]'), "focus is on the finished session's card");
    await tabTo(page, { name: "View" }, ringless, { limit: 2 });
    await page.keyboard.press("Enter");
    await page.waitForURL((url) => /^\/session\/\d+$/.test(url.pathname));
    await page.getByTestId("report").waitFor();
    const [row] = await select("SELECT id, ended_at FROM sessions ORDER BY id DESC LIMIT 1");
    assert.equal(new URL(page.url()).pathname, `/session/${row.id}`);
    assert.notEqual(row.ended_at, null, "the session was finished");
    assertRings(ringless);
    assert.deepEqual(problems, []);
  } finally {
    await close();
  }
});

test("keyboard: a report renamed, a clip played, scores opened and notes saved; the clip dialog keeps focus and Escape gives it back", async () => {
  const { page, problems, close } = await open({ path: `/session/${ids.report}` });
  const ringless = new Set();
  try {
    await page.getByTestId("event-timeline").waitFor();
    // The types' emoji, as the owner sees them (the colour-emoji font setup installs).
    await page.getByTestId("event-timeline").screenshot({ path: artifactPath("report-event-list.png") });
    await tabTo(page, { name: "Rename session" }, ringless);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement?.dataset.testid === "report-title");
    await page.keyboard.press("Control+A");
    await page.keyboard.type("Kong day");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Rename session");
    await page.waitForFunction(() => document.querySelector('[data-testid="report-title"]').textContent === "Kong day");

    await tabTo(page, { selector: "button[aria-expanded]", name: /^0:05\D*Bark/ }, ringless);
    await page.keyboard.press("Enter");
    await page.getByTestId("score-breakdown").waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-expanded")), "true");

    const watch = await tabTo(page, { name: "Watch" }, ringless);
    assert.match(watch.html, /button/);
    await page.keyboard.press("Enter");
    const dialog = page.getByTestId("clip-dialog");
    await dialog.waitFor();
    assert.ok(await activeInside(page, '[data-testid="clip-dialog"]'), "focus moved into the dialog");
    // Focus goes round inside the dialog, however often Tab is pressed.
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press("Tab");
      assert.ok(await activeInside(page, '[data-testid="clip-dialog"]'), `Tab ${i + 1} left the dialog`);
    }
    await page.waitForFunction(() => document.querySelector('[data-testid="clip-dialog"] video').readyState >= 1);
    await tabTo(page, { selector: '[data-testid="clip-dialog"] button', name: "Play" }, ringless);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelector('[data-testid="clip-dialog"] video').currentTime > 0.3);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await focusReturnsTo(page, "the button that opened the clip", '[data-testid="event-row"] button', /^Watch$/);

    await tabTo(page, { selector: '[data-testid="notes-add"]' }, ringless);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement?.dataset.testid === "notes-text");
    await page.keyboard.type("Frozen Kong before leaving.");
    await tabTo(page, { name: "Save" }, ringless);
    await page.keyboard.press("Enter");
    await page.getByTestId("notes-saved").waitFor();
    assert.deepEqual(await select("SELECT title, notes FROM sessions WHERE id = $1", [ids.report]), [{ title: "Kong day", notes: "Frozen Kong before leaving." }]);
    assertRings(ringless);
    assert.deepEqual(problems, []);
  } finally {
    await sqlExecute(server, "UPDATE sessions SET title = NULL, notes = NULL WHERE id = $1", [ids.report]);
    await close();
  }
});

test("keyboard: History opens a report and deletes one; the confirm keeps focus, Escape gives it back", async () => {
  const { page, problems, close } = await open({ path: "/history" });
  const ringless = new Set();
  const row = (id) => `[data-session="${id}"]`;
  try {
    await page.getByRole("table", { name: "Report cards" }).waitFor();
    await tabTo(page, { selector: `${row(ids.first)} [data-testid="open-report"]` }, ringless);
    await page.keyboard.press("Enter");
    await page.waitForURL((url) => url.pathname === `/session/${ids.first}`);
    await page.getByTestId("report").waitFor();
    await tabTo(page, { name: "Back" }, ringless);
    await page.keyboard.press("Enter");
    await page.waitForURL((url) => url.pathname === "/history");

    const remove = `${row(ids.doomed)} button[aria-label="Delete report card"]`;
    await page.locator(remove).waitFor();
    await tabTo(page, { selector: remove }, ringless);
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press("Tab");
      assert.ok(await activeInside(page, '[role="dialog"]'), `Tab ${i + 1} left the dialog`);
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await focusReturnsTo(page, "the delete button", remove);
    assert.equal((await select("SELECT id FROM sessions WHERE id = $1", [ids.doomed])).length, 1, "Escape deleted nothing");

    await page.keyboard.press("Enter");
    await dialog.waitFor();
    await tabTo(page, { name: "Delete permanently" }, ringless);
    await page.keyboard.press("Enter");
    await page.locator(row(ids.doomed)).waitFor({ state: "detached" });
    assert.equal((await select("SELECT id FROM sessions WHERE id = $1", [ids.doomed])).length, 0);
    assertRings(ringless);
    assert.deepEqual(problems, []);
  } finally {
    await close();
  }
});

test("keyboard: every setting changed; the focus ring in both themes", async () => {
  const { page, problems, close } = await open({ path: "/settings" });
  const ringless = new Set();
  const selectedTab = () => page.getByRole("tablist", { name: "Settings" }).getByRole("tab", { selected: true }).textContent();
  try {
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    await tabTo(page, { name: "Dark" }, ringless);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
    assert.equal(await page.evaluate(() => localStorage.getItem("houndlog-theme")), "dark");
    await untilStill(page);
    await page.screenshot({ path: artifactPath("focus-ring-dark.png") });
    await tabTo(page, { name: "Light" }, ringless, { back: true });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.documentElement.classList.contains("dark"));
    await untilStill(page);
    await page.screenshot({ path: artifactPath("focus-ring-light.png") });
    await tabTo(page, { name: "System" }, ringless);
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => localStorage.getItem("houndlog-theme")), "system");

    await tabTo(page, { name: "Clip padding in seconds" }, ringless);
    await page.keyboard.press("Control+A");
    await page.keyboard.type("1.5");
    assert.equal(await page.evaluate(() => localStorage.getItem("houndlog-setting-clipPaddingSec")), "1.5");

    // Into the tab list and down to the next tabs: arrows move between tabs, Tab into one.
    await tabTo(page, { selector: '[role="tab"][aria-selected="true"]' }, ringless, { back: true });
    await page.keyboard.press("ArrowDown");
    await until("the Alerts tab", async () => (await selectedTab()).trim() === "Alerts");
    await tabTo(page, { selector: '[role="switch"]', name: "Quiet mode" }, ringless);
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.activeElement.getAttribute("aria-checked") === "true");
    await tabTo(page, { selector: "button", name: "Save" }, ringless);
    await page.keyboard.press("Enter");
    await page.getByRole("status").getByText("Saved").waitFor();
    assert.equal((await server.bridge("get_alert_settings")).rule.quietMode, true);

    await tabTo(page, { selector: '[role="tab"][aria-selected="true"]' }, ringless, { back: true });
    await page.keyboard.press("ArrowDown");
    await until("the Telemetry tab", async () => (await selectedTab()).trim() === "Telemetry");
    await tabTo(page, { selector: '[role="switch"]' }, ringless);
    await page.waitForFunction(() => !document.activeElement.disabled);
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.activeElement.getAttribute("aria-checked") === "true");
    assert.deepEqual(await select("SELECT telemetry_enabled FROM pet_profile"), [{ telemetry_enabled: 1 }]);
    await page.keyboard.press("Space");
    await page.waitForFunction(() => document.activeElement.getAttribute("aria-checked") === "false");

    await tabTo(page, { selector: '[role="tab"][aria-selected="true"]' }, ringless, { back: true });
    await page.keyboard.press("ArrowDown");
    await until("the Storage tab", async () => (await selectedTab()).trim() === "Storage");
    await tabTo(page, { selector: "button", name: /^Delete all/ }, ringless);
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await focusReturnsTo(page, "the button that asked", "button", /^Delete all/);
    assertRings(ringless);
    assert.deepEqual(problems, []);
  } finally {
    await close();
  }
});

// Notes whether any chart line ever carried a dash pattern: while a line grows
// in, its pattern reveals a little more of it each frame, and it goes when done.
function watchGrowIn() {
  window.__grewIn = false;
  new MutationObserver((changes) => {
    if (changes.some((c) => c.target instanceof Element && c.target.matches(".recharts-line-curve[stroke-dasharray]"))) window.__grewIn = true;
    if (document.querySelector(".recharts-line-curve[stroke-dasharray]")) window.__grewIn = true;
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["stroke-dasharray"] });
}

test("reduced motion: the progress chart's line is drawn whole at once, and grows in without the preference", async () => {
  const { page, problems, close } = await open({ path: "/dashboard", context: { reducedMotion: "reduce" }, initScripts: [axeScript, watchGrowIn] });
  const line = page.locator(".recharts-line-curve").first();
  try {
    await line.waitFor({ state: "attached" });
    assert.equal(await page.evaluate(() => window.__grewIn), false, "no grow-in under reduced motion");
    await page.emulateMedia({ reducedMotion: "no-preference" });
    await page.reload();
    await line.waitFor({ state: "attached" });
    await until("the line to grow in", () => page.evaluate(() => window.__grewIn), 5000);
    assert.deepEqual(problems, []);
  } finally {
    await close();
  }
});
