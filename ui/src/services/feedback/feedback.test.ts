import { describe, expect, it, vi } from "vitest";
import { feedbackBody, osFromUserAgent, submitFeedback, type FeedbackDeps } from "./feedback";

const LINUX_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

describe("feedback body", () => {
  it.each([
    [
      "trimmed texts, members in order",
      { category: "bug", description: "  No sound in the reel \n", email: " sam@example.org " },
      '{"category":"bug","description":"No sound in the reel","email":"sam@example.org","version":"1.0.0","os":"Linux"}',
    ],
    ["email left out when blank", { category: "general", description: "Love it", email: "   " }, '{"category":"general","description":"Love it","version":"1.0.0","os":"Linux"}'],
  ] as const)("%s", (_what, input, expected) => {
    expect(feedbackBody({ ...input }, "1.0.0", LINUX_UA)).toBe(expected);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "macOS"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows"],
    [LINUX_UA, "Linux"],
    ["", "Linux"],
  ])("%j is %s", (ua, os) => {
    expect(osFromUserAgent(ua)).toBe(os);
  });
});

describe("submit", () => {
  const input = { category: "feature" as const, description: "Dark phone page", email: "" };

  function deps(answer: Response | Error, version: string | Error = "1.0.0") {
    const log = vi.fn();
    const d: FeedbackDeps = {
      version: async () => {
        if (version instanceof Error) throw version;
        return version;
      },
      endpoint: async () => "http://127.0.0.1:9/api/feedback",
      userAgent: LINUX_UA,
      fetch: vi.fn(async () => {
        if (answer instanceof Error) throw answer;
        return answer;
      }) as unknown as typeof fetch,
      log,
    };
    return { d, log };
  }

  it.each([
    ["201 with any body", new Response("not json", { status: 201 }), true, []],
    ["204", new Response(null, { status: 204 }), true, []],
    ["500 with a body", new Response("store broke", { status: 500 }), false, ["Feedback API error:", 500, "store broke"]],
    ["429", new Response("", { status: 429 }), false, ["Feedback API error:", 429, ""]],
  ])("an answer of %s", async (_what, answer, delivered, logged) => {
    const { d, log } = deps(answer);
    expect(await submitFeedback(input, d)).toBe(delivered);
    expect(log.mock.calls).toEqual(logged.length ? [logged] : []);
  });

  it.each([
    ["the request fails", deps(new TypeError("Failed to fetch"))],
    ["the version cannot be read", deps(new Response(null, { status: 201 }), new Error("bridge down"))],
  ])("logs Feedback error when %s", async (_what, { d, log }) => {
    expect(await submitFeedback(input, d)).toBe(false);
    expect(log.mock.calls[0][0]).toBe("Feedback error:");
  });
});
