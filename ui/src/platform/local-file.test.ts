// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { fetchLocalFile, parseContentRange } from "./local-file";

/** A media server stand-in holding `file`, answering ranges in slices of `slice` bytes. */
function server(file: Uint8Array, { slice = 4, mangle }: { slice?: number; mangle?: (first: number) => Partial<{ status: number; range: string; body: Uint8Array }> } = {}) {
  const asked: string[] = [];
  const fetchImpl = (async (url: string, init?: RequestInit) => {
    const range = (init?.headers as Record<string, string> | undefined)?.Range ?? "";
    asked.push(`${url.split("?")[0]} ${range}`);
    const first = Number(/^bytes=(\d+)-$/.exec(range)![1]);
    if (file.length === 0) return new Response(null, { status: 416 });
    const last = Math.min(file.length, first + slice) - 1;
    const m = mangle?.(first) ?? {};
    const body = m.body ?? file.slice(first, last + 1);
    return new Response(body as Uint8Array<ArrayBuffer>, {
      status: m.status ?? 206,
      headers: { "Content-Range": m.range ?? `bytes ${first}-${last}/${file.length}` },
    });
  }) as typeof fetch;
  return { fetchImpl, asked };
}

const FILE = Uint8Array.from({ length: 10 }, (_, i) => i + 1);

describe("reading a local file through the media URLs", () => {
  it("asks range by range and joins the slices", async () => {
    const { fetchImpl, asked } = server(FILE);
    expect(await fetchLocalFile("/tmp/houndlog_audio_1_1.wav", fetchImpl)).toEqual(FILE);
    expect(asked).toEqual([
      "/__media/tmp/houndlog_audio_1_1.wav bytes=0-",
      "/__media/tmp/houndlog_audio_1_1.wav bytes=4-",
      "/__media/tmp/houndlog_audio_1_1.wav bytes=8-",
    ]);
  });

  it.each([
    { name: "a whole answer at once", file: FILE, mangle: () => ({ status: 200, body: FILE }), result: FILE },
    { name: "an empty file", file: new Uint8Array(0), mangle: undefined, result: new Uint8Array(0) },
  ])("$name", async ({ file, mangle, result }) => {
    expect(await fetchLocalFile("/tmp/x.wav", server(file, { mangle }).fetchImpl)).toEqual(result);
  });

  it.each([
    { name: "not found", mangle: () => ({ status: 404 }), error: "Cannot read /tmp/x.wav: HTTP 404" },
    { name: "a slice from elsewhere", mangle: (f: number) => (f === 4 ? { range: "bytes 0-3/10" } : {}), error: "Cannot read /tmp/x.wav: HTTP 206" },
    { name: "a short slice", mangle: (f: number) => (f === 4 ? { body: new Uint8Array(2) } : {}), error: "short read at byte 4" },
  ])("$name fails", async ({ mangle, error }) => {
    await expect(fetchLocalFile("/tmp/x.wav", server(FILE, { mangle }).fetchImpl)).rejects.toThrow(error);
  });

  it.each([
    ["bytes 0-8388607/19200044", [0, 8388607, 19200044]],
    ["bytes */10", null],
    [null, null],
  ])("Content-Range %s", (header, parsed) => expect(parseContentRange(header)).toEqual(parsed));
});
