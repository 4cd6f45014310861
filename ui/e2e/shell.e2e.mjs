// The app shell in Chromium against `houndlog --serve` on a fresh data
// directory: onboarding, the start-up gate, theme, navigation, the date
// picker and the profile's badges.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServe, launchChromium, openApp, artifactPath, seedProfile as seedDog, seedSessions, sqlSelect, utcText } from "./harness.mjs";

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
});

async function withServer(fn) {
  const server = await startServe();
  try {
    await fn(server);
  } finally {
    await server.stop();
  }
}

const openPage = async (server, path = "/", { theme, colorScheme = "light" } = {}) =>
  (await openApp({ server, browser, path, colorScheme, theme, viewport: { width: 1200, height: 800 } })).page;

const seedProfile = (server, name = "Biscuit") => seedDog(server, name);

const profileRow = async (server) => (await sqlSelect(server, "SELECT * FROM pet_profile"))[0];

async function walkOnboarding(page, { name, breed, telemetry }) {
  await page.getByRole("button", { name: "Get Started" }).click();
  const next = page.getByRole("button", { name: "Next" });
  await page.getByPlaceholder("e.g. Cooper").fill("   ");
  assert.equal(await next.isDisabled(), true, "a blank name keeps Next disabled");
  await page.getByPlaceholder("e.g. Cooper").fill(name);
  if (breed !== undefined) await page.getByPlaceholder("e.g. Golden Retriever").fill(breed);
  await next.click();
  await page.getByText(`no personal information about you or ${name.trim()}.`, { exact: false }).waitFor();
  await page.getByRole("button", { name: telemetry ? "Yes, send anonymous data" : "No thanks" }).click();
  await page.getByRole("button", { name: `Let's go, ${name.trim()}!` }).click();
}

test("first run: onboarding stores the profile and opens the main frame where the user was", async () => {
  for (const telemetry of [false, true]) {
    await withServer(async (server) => {
      const page = await openPage(server, "/history");
      await page.getByRole("heading", { name: "Welcome to HoundLog" }).waitFor();
      if (!telemetry) await page.screenshot({ path: artifactPath("shell-onboarding-light.png") });
      await walkOnboarding(page, { name: "  Biscuit ", breed: "   ", telemetry });
      await page.getByRole("link", { name: "Report Cards" }).waitFor();
      assert.equal(new URL(page.url()).pathname, "/history");
      assert.equal(await page.getByRole("link", { name: "Report Cards" }).getAttribute("aria-current"), "page");
      assert.equal(await page.getByText("Biscuit's tracker").count(), 1);

      const row = await profileRow(server);
      assert.equal(row.name, "Biscuit");
      assert.equal(row.breed, null, "a blank breed is stored as absent");
      assert.equal(row.telemetry_enabled, telemetry ? 1 : 0);

      await page.reload();
      await page.getByRole("link", { name: "Monitor" }).waitFor();
      assert.equal(await page.getByRole("heading", { name: "Welcome to HoundLog" }).count(), 0);
      await page.context().close();
    });
  }
});

test("a profile row with an empty name still shows onboarding", async () => {
  await withServer(async (server) => {
    await seedProfile(server, "");
    const page = await openPage(server);
    await page.getByRole("heading", { name: "Welcome to HoundLog" }).waitFor();
    await page.context().close();
  });
});

test("themes: stored dark wins over a light system from the first frame; system follows live", async () => {
  await withServer(async (server) => {
    await seedProfile(server);
    const context = await browser.newContext({ colorScheme: "light" });
    await context.addInitScript(() => {
      localStorage.setItem("houndlog-theme", "dark");
      // The class the document carries when the UI first draws into #root.
      new MutationObserver((_, observer) => {
        const root = document.getElementById("root");
        if (root && root.childElementCount > 0) {
          window.__firstFrameClass = document.documentElement.className;
          observer.disconnect();
        }
      }).observe(document, { childList: true, subtree: true });
    });
    const page = await context.newPage();
    await page.goto(`${server.origin}/?token=${server.token}`);
    await page.getByRole("link", { name: "Monitor" }).waitFor();
    assert.equal(await page.evaluate(() => window.__firstFrameClass), "dark");
    await page.screenshot({ path: artifactPath("shell-main-dark.png") });
    await context.close();

    const system = await openPage(server, "/", { colorScheme: "light" });
    await system.getByRole("link", { name: "Monitor" }).waitFor();
    assert.equal(await system.evaluate(() => document.documentElement.className), "light");
    await system.screenshot({ path: artifactPath("shell-main-light.png") });
    await system.emulateMedia({ colorScheme: "dark" });
    await system.waitForFunction(() => document.documentElement.className === "dark");
    await system.context().close();
  });
});

test("navigation marks exactly the link of the current section", async () => {
  await withServer(async (server) => {
    await seedProfile(server);
    const page = await openPage(server);
    await page.getByRole("link", { name: "Monitor" }).waitFor();
    const cases = [
      ["/", ["Monitor"]],
      ["/history", ["Report Cards"]],
      ["/dashboard", ["Progress"]],
      ["/settings", ["Settings"]],
      ["/session/1", []],
      ["/profile", []],
      ["/no/such/screen", []],
    ];
    for (const [path, active] of cases) {
      await page.evaluate((p) => {
        history.pushState(null, "", p);
        dispatchEvent(new PopStateEvent("popstate"));
      }, path);
      await page.waitForFunction((p) => location.pathname === p, path);
      // The address changes at once; the screen (a lazily loaded one on its first visit) and the
      // navigation's mark follow when the router has it. Wait for the mark to settle, then compare.
      const marked = () => page.locator("nav a[aria-current=page]").allTextContents();
      await page
        .waitForFunction(
          (expected) =>
            JSON.stringify([...document.querySelectorAll("nav a[aria-current=page]")].map((a) => a.textContent)) === JSON.stringify(expected),
          active,
          { timeout: 10_000, polling: 50 },
        )
        .catch(() => {});
      assert.deepEqual(await marked(), active, path);
    }
    assert.equal(await page.locator("main").innerText(), "", "an unknown path leaves the main area empty");
    await page.context().close();
  });
});

test("date picker: 2020-02-29 round trip and month steps across a year", async () => {
  await withServer(async (server) => {
    const page = await openPage(server);
    await page.getByRole("button", { name: "Get Started" }).click();
    await page.getByRole("button", { name: "Pick birthdate" }).click();
    const dialog = page.getByRole("dialog");
    const centre = dialog.locator("button").nth(1);
    await centre.click(); // months
    await centre.click(); // years
    while (!(await dialog.getByRole("button", { name: "2020", exact: true }).count())) {
      await dialog.getByRole("button", { name: "Previous" }).click();
    }
    assert.match(await centre.innerText(), /^\d{4}–\d{4}$/);
    await dialog.getByRole("button", { name: "2020", exact: true }).click();
    await dialog.getByRole("button", { name: "Feb", exact: true }).click();
    assert.equal(await centre.innerText(), "February 2020");
    await dialog.getByRole("button", { name: "29", exact: true }).click();
    await page.getByRole("button", { name: "February 29, 2020" }).waitFor();

    await page.getByPlaceholder("e.g. Cooper").fill("Pip");
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByRole("button", { name: "No thanks" }).click();
    await page.getByRole("button", { name: "Let's go, Pip!" }).click();
    await page.getByRole("link", { name: "Monitor" }).waitFor();
    assert.equal((await profileRow(server)).birthdate, "2020-02-29");

    // Month steps in the profile editor: January 2024 back to December 2023.
    await page.getByRole("link", { name: "Pet profile" }).click();
    await page.getByRole("button", { name: "Edit" }).click();
    await page.getByRole("button", { name: "February 29, 2020" }).click();
    for (let i = 0; i < 47; i++) await page.getByRole("dialog").getByRole("button", { name: "Next" }).click();
    assert.equal(await page.getByRole("dialog").locator("button").nth(1).innerText(), "January 2024");
    await page.getByRole("dialog").getByRole("button", { name: "Previous" }).click();
    assert.equal(await page.getByRole("dialog").locator("button").nth(1).innerText(), "December 2023");
    await page.getByRole("dialog").getByRole("button", { name: "Clear date" }).click();
    await page.getByRole("button", { name: "Birthdate" }).waitFor();
    await page.context().close();
  });
});

test("profile: badges over four finished sessions, the first one silent", async () => {
  await withServer(async (server) => {
    await seedProfile(server);
    // rate, quiet ratio, first vocalization, longest quiet, total
    const sessions = [
      [0, 1, null, 600, 0],
      [2, 0.6, 40, 200, 20],
      [0, 1, null, 900, 0],
      [1.5, 0.7, 70, 300, 15],
    ];
    const now = Date.now();
    await seedSessions(server, {
      rows: sessions.map((_, i) => ({ started_at: utcText(now - (10 - i) * 3_600_000), ended_at: utcText(now - (10 - i) * 3_600_000), duration_seconds: 600 })),
      stats: (i) => {
        const [rate, quiet, first, streak, total] = sessions[i];
        return { total, rate, ttf: first, streak, quiet, barks: 0, howls: 0, whimpers: 0 };
      },
    });
    const page = await openPage(server, "/profile");
    await page.getByTestId("profile-counts").getByText("4 sessions").waitFor();
    const earned = await page.locator("[data-earned=true]").evaluateAll((els) => els.map((e) => e.dataset.testid));
    // first-session and perfect-session once each, however many silent
    // sessions follow; the third session also sets a quiet-streak best and is 90% quiet.
    assert.deepEqual(earned.sort(), [
      "badge-best-quiet-streak",
      "badge-first-session",
      "badge-perfect-session",
      "badge-quiet-ratio-90",
    ]);
    assert.equal(await page.getByTestId("profile-counts").innerText(), "4 sessions · 4/14 badges");
    await page.screenshot({ path: artifactPath("shell-profile-light.png") });
    await page.evaluate(() => localStorage.setItem("houndlog-theme", "dark"));
    await page.reload();
    await page.getByTestId("profile-counts").getByText("4 sessions").waitFor();
    await page.screenshot({ path: artifactPath("shell-profile-dark.png") });
    await page.context().close();
  });
});
