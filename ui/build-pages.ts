// Which HTML pages a build bundles. The component gallery and the detection
// lab are test pages (the lab puts test hooks on `window`): only builds for
// tests and benchmarks, which set HOUNDLOG_TEST_PAGES=1, carry them.
export function buildPages(env: Record<string, string | undefined>): Record<string, string> {
  const pages: Record<string, string> = { main: "index.html" };
  if (env.HOUNDLOG_TEST_PAGES === "1") {
    pages.gallery = "gallery.html";
    pages.detectionLab = "detection-lab.html";
  }
  return pages;
}
