// The page's start-up moments, sent once to the native core, which writes
// them out while start-up tracing is on (the cold-start benchmark). Every
// figure is wall-clock milliseconds since the epoch (performance.timeOrigin
// plus performance.now()), the clock the core's own marks use.

export type StartupMarks = Record<string, number>;

export interface StartupReportDeps {
  send: (marks: StartupMarks) => Promise<unknown>;
  /** Marks taken before the report was armed (the entry script's start and render). */
  early: StartupMarks;
  doc?: Document;
  perf?: Performance;
}

const now = (perf: Performance) => perf.timeOrigin + perf.now();

/** Navigation and first-script timings from the browser's own entries. */
export function navigationMarks(perf: Performance): StartupMarks {
  const marks: StartupMarks = { navigation_start: perf.timeOrigin };
  const nav = perf.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
  if (nav) {
    if (nav.responseEnd > 0) marks.html_loaded = perf.timeOrigin + nav.responseEnd;
    if (nav.domInteractive > 0) marks.html_parsed = perf.timeOrigin + nav.domInteractive;
  }
  const script = (perf.getEntriesByType("resource") as PerformanceResourceTiming[]).find((e) => /\/assets\/main-[^/]*\.js$/.test(e.name));
  if (script && script.responseEnd > 0) marks.main_script_loaded = perf.timeOrigin + script.responseEnd;
  return marks;
}

/** Resolves once the splash is hidden or gone (at once when there is none). */
export function whenSplashHidden(doc: Document): Promise<void> {
  const hidden = () => {
    const splash = doc.getElementById("splash");
    return !splash || splash.classList.contains("hide");
  };
  if (hidden()) return Promise.resolve();
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!hidden()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(doc.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["class"] });
  });
}

/**
 * Waits for the splash to be hidden, then for the next frame to be drawn and
 * the main thread to be free again (the first screen answers input), and
 * sends every mark once. A failed send changes nothing for the page.
 */
export async function reportStartup({ send, early, doc = document, perf = performance }: StartupReportDeps): Promise<void> {
  await whenSplashHidden(doc);
  const splashHidden = now(perf);
  await new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const marks: StartupMarks = { ...navigationMarks(perf), ...early, splash_hidden: splashHidden, interactive: now(perf) };
  try {
    await send(marks);
  } catch {
    // Only a benchmark reads these; the page goes on without them.
  }
}
