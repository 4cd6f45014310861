// axe-core in the app's pages: its script for a context's init scripts (an
// init script runs outside the page's CSP, which would refuse an inline
// script tag), and the serious and critical violations of what shows now.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);

/** For openApp's `initScripts`: defines `window.axe` in every page of the context. */
export const axeScript = { content: readFileSync(require.resolve("axe-core/axe.min.js"), "utf8") };

const BLOCKING = new Set(["serious", "critical"]);

/** Until no transition or finite animation runs: what shows then is what stays (for axe, for a picture). */
export const untilStill = (page) =>
  page.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
    null,
    { polling: 50, timeout: 10_000 },
  );

/**
 * Waits until no transition or finite animation runs (a theme switch fades
 * colours; axe reading one midway would judge a colour no one sees), then
 * answers axe's serious and critical violations on the whole document, each
 * `{rule, impact, help, nodes: [{target, summary}]}`.
 */
export async function seriousViolations(page) {
  await untilStill(page);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({
      rule: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(" "), summary: n.failureSummary })),
    }));
  });
  return violations.filter((v) => BLOCKING.has(v.impact));
}

/** One violation per paragraph: where it was seen, the rule, and each element with axe's reason. */
export function describeViolations(found) {
  return found
    .map(({ where, rule, impact, help, nodes }) =>
      [`${where}: ${rule} (${impact}) ${help}`, ...nodes.map((n) => `    ${n.target}\n      ${n.summary.replace(/\n/g, "\n      ")}`)].join("\n"),
    )
    .join("\n\n");
}
