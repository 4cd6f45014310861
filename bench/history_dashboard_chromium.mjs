// Time from a click on a navigation link to the history table drawn with 500
// sessions, and to the dashboard's first chart with 500 sessions, in Chromium
// against `houndlog --serve` on a seeded data directory. Timed inside the
// page from the click to the animation frame in which the table has all its
// rows / the first chart has its line; median of several runs. A cold load
// (document request to the same point) is timed too.
//
//   cd ui && HOUNDLOG_EXE=/path/to/houndlog node ../bench/history_dashboard_chromium.mjs [runs]
import { startServe, launchChromium } from "../ui/e2e/harness.mjs";
import { seedProfile, seedSessions } from "../ui/e2e/seed-sessions.mjs";

const runs = Number(process.argv[2] ?? 11);
const SESSIONS = 500;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (x) => Math.round(x * 10) / 10;

// The page's policy forbids evaluating strings, so readiness is a function run in the page
// (repeated inside the timed evaluation, which cannot take functions as arguments).
const isReady = ({ name, sessions }) =>
  name === "history"
    ? document.querySelectorAll("[role=row][data-session]").length === sessions
    : document.querySelector(".recharts-line-curve") !== null;
const targets = { history: "Report Cards", dashboard: "Progress" };

const server = await startServe();
const browser = await launchChromium();
try {
  await seedProfile(server, "Biscuit");
  await seedSessions(server, { count: SESSIONS, varied: true });
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${server.origin}/profile?token=${server.token}`);
  await page.getByRole("link", { name: "Report Cards" }).waitFor();

  const result = { sessions: SESSIONS, runs };
  for (const [name, link] of Object.entries(targets)) {
    const times = [];
    for (let i = 0; i < runs; i++) {
      // Start from a screen that reads nothing: an unknown path leaves the main area empty.
      await page.evaluate(() => {
        history.pushState(null, "", "/bench-idle");
        dispatchEvent(new PopStateEvent("popstate"));
      });
      await page.waitForFunction(() => document.querySelector("main")?.childElementCount === 0);
      times.push(
        await page.evaluate(
          ({ link, name, sessions }) =>
            new Promise((resolve) => {
              const check = ({ name, sessions }) =>
                name === "history"
                  ? document.querySelectorAll("[role=row][data-session]").length === sessions
                  : document.querySelector(".recharts-line-curve") !== null;
              const anchor = [...document.querySelectorAll("nav a")].find((a) => a.textContent.trim() === link);
              const t0 = performance.now();
              anchor.click();
              const poll = () =>
                check({ name, sessions }) ? resolve(performance.now() - t0) : requestAnimationFrame(poll);
              requestAnimationFrame(poll);
            }),
          { link, name, sessions: SESSIONS },
        ),
      );
    }
    result[`${name}_nav_median_ms`] = round(median(times));
    result[`${name}_nav_ms`] = times.map(round);

    const cold = [];
    for (let i = 0; i < Math.min(runs, 5); i++) {
      const fresh = await context.newPage();
      await fresh.goto(`${server.origin}/${name}?token=${server.token}`);
      await fresh.waitForFunction(isReady, { name, sessions: SESSIONS }, { polling: "raf", timeout: 20000 });
      cold.push(await fresh.evaluate(() => performance.now()));
      await fresh.close();
    }
    result[`${name}_cold_load_median_ms`] = round(median(cold));
  }
  console.log(JSON.stringify(result));
} finally {
  await browser.close();
  await server.stop();
}
