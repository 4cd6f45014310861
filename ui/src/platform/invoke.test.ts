// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { convertFileSrc } from "./convertFileSrc";
import { bridgeBody, invoke } from "./invoke";

afterEach(() => {
  delete window.webkit;
  delete window.__HOUNDLOG__;
  vi.unstubAllGlobals();
  sessionStorage.clear();
});

function nativeBridge(reply: (message: string) => string) {
  const posted: string[] = [];
  window.webkit = {
    messageHandlers: {
      houndlog: {
        postMessage: async (message: string) => {
          posted.push(message);
          return reply(message);
        },
      },
    },
  };
  return posted;
}

describe("bridgeBody", () => {
  const every = Uint8Array.from({ length: 256 }, (_, i) => i);
  it.each([
    ["no bytes", { petName: 'Rex "the dog"', port: 7743 }],
    ["every byte value", { data: every }],
    ["no bytes at all", { data: new Uint8Array(0) }],
    ["bytes among other members, an undefined one left out", { sessionId: 7, data: Uint8Array.of(0, 9, 10, 99, 100, 255), note: undefined, flags: [true] }],
  ])("%s: the text JSON.stringify writes with the bytes as an array of numbers", (_name, args) => {
    const asArrays = Object.fromEntries(Object.entries(args).map(([k, v]) => [k, v instanceof Uint8Array ? Array.from(v) : v]));
    const body = bridgeBody("push_audio_chunk", args);
    expect(body).toBe(JSON.stringify({ cmd: "push_audio_chunk", args: asArrays }));
    expect(JSON.parse(body)).toEqual({ cmd: "push_audio_chunk", args: JSON.parse(JSON.stringify(asArrays)) });
  });
});

describe("invoke over the window's message handler", () => {
  it("posts one JSON string and resolves with the result", async () => {
    const posted = nativeBridge(() => '{"ok":[1,2,255]}');
    await expect(invoke("read_pet_photo")).resolves.toEqual([1, 2, 255]);
    expect(posted).toEqual(['{"cmd":"read_pet_photo","args":{}}']);
  });

  it.each([
    ['{"err":"Command nope not found"}', "Command nope not found"],
    ["not json", "Malformed bridge reply: not json"],
  ])("rejects with the plain failure text for %s", async (reply, text) => {
    nativeBridge(() => reply);
    const failure = await invoke("nope").catch((e: unknown) => e);
    expect(failure).toBe(text);
    expect(typeof failure).toBe("string");
  });

  it("resolves null results as null, not as a failure", async () => {
    nativeBridge(() => '{"ok":null}');
    await expect(invoke("read_pet_photo")).resolves.toBeNull();
  });
});

describe("invoke over HTTP in serve mode", () => {
  it("sends the run token from the page address and keeps it for later pages", async () => {
    window.history.replaceState(null, "", "/?token=abc123");
    const fetchMock = vi.fn(async () => new Response('{"ok":"1.0.0"}'));
    vi.stubGlobal("fetch", fetchMock);
    await expect(invoke("plugin:app|version")).resolves.toBe("1.0.0");
    window.history.replaceState(null, "", "/history");
    await invoke("plugin:app|version");
    const headers = fetchMock.mock.calls.map((c) => (c as unknown as [string, RequestInit])[1].headers);
    expect(headers).toEqual([
      expect.objectContaining({ "X-HoundLog-Token": "abc123" }),
      expect.objectContaining({ "X-HoundLog-Token": "abc123" }),
    ]);
  });
});

describe("convertFileSrc", () => {
  it("points the window at the loopback media server with the run token", () => {
    nativeBridge(() => "{}");
    window.__HOUNDLOG__ = { mediaOrigin: "http://127.0.0.1:4000", mediaToken: "t0k" };
    expect(convertFileSrc("/home/a b/clips/3/clip_1500ms.mp4")).toBe(
      "http://127.0.0.1:4000/__media/home/a%20b/clips/3/clip_1500ms.mp4?token=t0k",
    );
  });

  it("keeps media on the page's own origin in serve mode, escaping # and ?", () => {
    window.history.replaceState(null, "", "/?token=zz");
    expect(convertFileSrc("/tmp/odd#name?.mp4")).toBe("/__media/tmp/odd%23name%3F.mp4?token=zz");
  });
});
