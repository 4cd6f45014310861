// The design-system page in both themes: tokens, fonts and primitives are
// wired into the real bundle (screenshots land in build/test-artifacts).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServe, launchChromium, artifactPath } from "./harness.mjs";

let server;
let browser;

before(async () => {
  server = await startServe();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const themes = [
  { theme: "light", background: "oklch(0.967 0.011 81)", primary: "oklch(0.53 0.066 155)" },
  { theme: "dark", background: "oklch(0.205 0.009 64)", primary: "oklch(0.72 0.062 155)" },
];

for (const { theme, background, primary } of themes) {
  test(`primitives render with the ${theme} tokens and the three fonts`, async () => {
    const page = await browser.newPage({ viewport: { width: 1000, height: 1100 } });
    await page.goto(`${server.origin}/gallery.html?token=${server.token}&theme=${theme}`);
    await page.waitForSelector("text=Start Monitoring");
    await page.evaluate(() => document.fonts.ready);
    const look = await page.evaluate(() => {
      const css = (el, prop) => getComputedStyle(el).getPropertyValue(prop).trim();
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Start Monitoring"));
      const figures = document.querySelector(".figures");
      const grade = document.querySelector(".font-grade");
      return {
        background: css(document.body, "background-color"),
        buttonBackground: css(button, "background-color"),
        radius: css(button, "border-radius"),
        body: css(document.body, "font-family"),
        figures: css(figures, "font-family"),
        numeric: css(figures, "font-variant-numeric"),
        grade: css(grade, "font-family"),
        loaded: ["Hanken Grotesk Variable", "JetBrains Mono Variable", "Caveat Variable"].map((f) =>
          document.fonts.check(`16px "${f}"`),
        ),
      };
    });
    assert.equal(look.background, background);
    assert.equal(look.buttonBackground, primary);
    assert.equal(look.radius, "11px");
    assert.match(look.body, /^"Hanken Grotesk Variable"/);
    assert.match(look.figures, /^"JetBrains Mono Variable"/);
    assert.equal(look.numeric, "tabular-nums");
    assert.match(look.grade, /^"Caveat Variable"/);
    assert.deepEqual(look.loaded, [true, true, true]);
    await page.screenshot({ path: artifactPath(`components-${theme}.png`), fullPage: true });
    await page.close();
  });
}

test("overlays (dialog, menu) portal above the page in the dark theme", async () => {
  for (const open of ["dialog", "menu"]) {
    const page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
    await page.goto(`${server.origin}/gallery.html?token=${server.token}&theme=dark&open=${open}`);
    const role = open === "dialog" ? "dialog" : "menu";
    await page.waitForSelector(`[role=${role}]`);
    await page.screenshot({ path: artifactPath(`components-dark-${open}.png`) });
    await page.close();
  }
});
