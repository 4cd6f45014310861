import { describe, expect, it, vi } from "vitest";
import { createTelemetry, crashMetadata, telemetryBody, type TelemetryDeps } from "./telemetry";

describe("report body", () => {
  it.each([
    ["launch has no metadata", telemetryBody("launch", "linux", "x86_64"), '{"event":"launch","app_version":"1.0.0","os":"linux","arch":"x86_64"}'],
    [
      "crash with members in order",
      telemetryBody("crash", "linux", "aarch64", crashMetadata("boom", "Error: boom\n at x")),
      '{"event":"crash","app_version":"1.0.0","os":"linux","arch":"aarch64","metadata":{"error":"boom","stack":"Error: boom\\n at x"}}',
    ],
  ])("%s", (_what, body, expected) => {
    expect(body).toBe(expected);
  });

  it.each([
    ["no stack", "m", undefined, { error: "m" }],
    ["an empty stack", "m", "", { error: "m" }],
    ["cuts at 500 and 2000", "e".repeat(600), "s".repeat(3000), { error: "e".repeat(500), stack: "s".repeat(2000) }],
    ["keeps texts at the limits", "e".repeat(500), "s".repeat(2000), { error: "e".repeat(500), stack: "s".repeat(2000) }],
  ])("crash metadata with %s", (_what, message, stack, expected) => {
    expect(crashMetadata(message, stack)).toEqual(expected);
  });
});

function harness(enabled: boolean | Error = true) {
  const fetch = vi.fn(async () => new Response(null, { status: 201 }));
  const deps: TelemetryDeps = {
    isEnabled: vi.fn(async () => {
      if (enabled instanceof Error) throw enabled;
      return enabled;
    }),
    os: async () => ({ platform: "linux", arch: "x86_64" }),
    endpoint: async () => "http://127.0.0.1:9/api/telemetry",
    fetch: fetch as unknown as typeof globalThis.fetch,
  };
  const sent = () => fetch.mock.calls.map((call) => JSON.parse((call as unknown as [string, RequestInit])[1].body as string));
  return { telemetry: createTelemetry(deps), fetch, deps, sent };
}

describe("sender", () => {
  it("posts JSON to the endpoint when consent is on, and reads consent for every report", async () => {
    const h = harness();
    await h.telemetry.sendLaunchEvent();
    await h.telemetry.sendCrashReport("boom");
    expect(h.deps.isEnabled).toHaveBeenCalledTimes(2);
    const [url, init] = h.fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:9/api/telemetry");
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "Content-Type": "application/json" });
    expect(h.sent()).toEqual([
      { event: "launch", app_version: "1.0.0", os: "linux", arch: "x86_64" },
      { event: "crash", app_version: "1.0.0", os: "linux", arch: "x86_64", metadata: { error: "boom" } },
    ]);
  });

  it.each([
    ["consent off", false],
    ["consent unreadable", new Error("no database")],
  ])("sends nothing with %s and never fails", async (_what, enabled) => {
    const h = harness(enabled);
    await expect(h.telemetry.sendLaunchEvent()).resolves.toBeUndefined();
    expect(h.fetch).not.toHaveBeenCalled();
  });

  it("swallows a failed request", async () => {
    const h = harness();
    h.fetch.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await expect(h.telemetry.sendLaunchEvent()).resolves.toBeUndefined();
  });
});

describe("global error reporting", () => {
  const flush = () => new Promise((r) => setTimeout(r, 0));

  function installed() {
    const h = harness();
    const target = new EventTarget();
    h.telemetry.installErrorReporting(target as unknown as Window);
    h.telemetry.installErrorReporting(target as unknown as Window); // a second install adds nothing
    return { ...h, target };
  }

  function errorEvent(message: string, error?: unknown) {
    return Object.assign(new Event("error"), { message, error });
  }

  function rejection(reason: unknown) {
    return Object.assign(new Event("unhandledrejection"), { reason });
  }

  it.each([
    ["an uncaught error with its stack", errorEvent("Uncaught Error: boom", Object.assign(new Error("boom"), { stack: "at a" })), { error: "Uncaught Error: boom", stack: "at a" }],
    ["an uncaught error with an empty message", errorEvent(""), { error: "Unknown error" }],
    ["a thrown non-error", errorEvent("Uncaught 42", 42), { error: "Uncaught 42" }],
    ["a rejection with an error", rejection(Object.assign(new Error("nope"), { stack: "at b" })), { error: "nope", stack: "at b" }],
    ["a rejection with a plain text", rejection("disk full"), { error: "disk full" }],
    ["a rejection with nothing", rejection(undefined), { error: "undefined" }],
  ])("reports %s once", async (_what, event, metadata) => {
    const h = installed();
    h.target.dispatchEvent(event);
    await flush();
    expect(h.sent()).toEqual([{ event: "crash", app_version: "1.0.0", os: "linux", arch: "x86_64", metadata }]);
  });
});
