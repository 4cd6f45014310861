// @vitest-environment jsdom
// The page's start-up report: sent once, only after the splash is hidden
// (by its fade class or by removal), carrying the browser's own timings and
// the early marks; a refused send never reaches the page.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reportStartup, type StartupMarks } from "./startup-report";

function fakePerformance(entries: Record<string, unknown[]>): Performance {
  let clock = 100;
  return {
    timeOrigin: 1_700_000_000_000,
    now: () => (clock += 5),
    getEntriesByType: (type: string) => entries[type] ?? [],
  } as unknown as Performance;
}

const perfWithEntries = () =>
  fakePerformance({
    navigation: [{ responseEnd: 20, domInteractive: 40 }],
    resource: [
      { name: "app://localhost/assets/card-x1.js", responseEnd: 50 },
      { name: "app://localhost/assets/main-AbC123.js", responseEnd: 60 },
    ],
  });

const flush = () => new Promise((resolve) => setTimeout(resolve, 10));

beforeEach(() => {
  document.body.innerHTML = '<div id="splash"></div><div id="root"></div>';
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
});
afterEach(() => vi.unstubAllGlobals());

describe("reportStartup", () => {
  it.each([
    ["faded out", (splash: HTMLElement) => splash.classList.add("hide")],
    ["removed", (splash: HTMLElement) => splash.remove()],
  ])("sends every mark once the splash is %s", async (_, hide) => {
    const send = vi.fn(async (_marks: StartupMarks) => null);
    const perf = perfWithEntries();
    const done = reportStartup({ send, early: { app_start: perf.timeOrigin + 1 }, perf });
    await flush();
    expect(send).not.toHaveBeenCalled();

    document.getElementById("splash")!.classList.add("other");
    await flush();
    expect(send).not.toHaveBeenCalled();

    hide(document.getElementById("splash")!);
    await done;
    expect(send).toHaveBeenCalledTimes(1);
    const marks = send.mock.calls[0][0];
    const t0 = perf.timeOrigin;
    expect(marks).toMatchObject({
      navigation_start: t0,
      html_loaded: t0 + 20,
      html_parsed: t0 + 40,
      main_script_loaded: t0 + 60,
      app_start: t0 + 1,
    });
    expect(marks.interactive).toBeGreaterThan(marks.splash_hidden);
  });

  it("reports at once when there is no splash, without the entries the browser did not give", async () => {
    document.body.innerHTML = "";
    const send = vi.fn(async (_marks: StartupMarks) => null);
    await reportStartup({ send, early: {}, perf: fakePerformance({}) });
    const marks = send.mock.calls[0][0];
    expect(Object.keys(marks).sort()).toEqual(["interactive", "navigation_start", "splash_hidden"]);
  });

  it("keeps a refused send to itself", async () => {
    document.getElementById("splash")!.classList.add("hide");
    const send = vi.fn(() => Promise.reject("Command startup|report not allowed by ACL"));
    await expect(reportStartup({ send, early: {}, perf: perfWithEntries() })).resolves.toBeUndefined();
    expect(send).toHaveBeenCalledTimes(1);
  });
});
