// The one way the page talks to the native core.
//
// In the desktop window the core installs a WebKit script message handler
// ("houndlog") that answers each posted JSON string with one JSON string.
// In headless serve mode (`houndlog --serve`) the same calls travel as
// HTTP POSTs to /__bridge on the page's own origin, carrying the run token.
//
// Either way a call sends `{"cmd":NAME,"args":{...}}` as ONE string (posting a
// JS object costs hundreds of milliseconds for large byte arrays in WebKit)
// and gets back `{"ok":RESULT}` or `{"err":"failure text"}`. A failure rejects
// with the plain text, never an Error object, so callers can show it unchanged.

interface WebKitReplyHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebKitReplyHandler | undefined> };
    __HOUNDLOG__?: { mediaOrigin?: string; mediaToken?: string };
  }
}

export type InvokeArgs = Record<string, unknown>;

type BridgeReply = { ok: unknown } | { err: string };

const TOKEN_KEY = "houndlog-serve-token";

function nativeHandler(): WebKitReplyHandler | undefined {
  return typeof window !== "undefined" ? window.webkit?.messageHandlers?.houndlog : undefined;
}

/** The serve-mode run token: from `?token=` on first load, then kept for the tab. */
export function serveToken(): string {
  const fromUrl = new URLSearchParams(window.location.search).get("token");
  if (fromUrl) {
    sessionStorage.setItem(TOKEN_KEY, fromUrl);
    return fromUrl;
  }
  return sessionStorage.getItem(TOKEN_KEY) ?? "";
}

export function transportKind(): "webkit" | "http" {
  return nativeHandler() ? "webkit" : "http";
}

function unwrap(text: unknown): unknown {
  if (typeof text !== "string") throw "Malformed bridge reply";
  let reply: BridgeReply;
  try {
    reply = JSON.parse(text) as BridgeReply;
  } catch {
    throw `Malformed bridge reply: ${text.slice(0, 200)}`;
  }
  if ("err" in reply) throw reply.err;
  return reply.ok;
}

async function postHttp(body: string): Promise<string> {
  let response: Response;
  try {
    response = await fetch("/__bridge", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-HoundLog-Token": serveToken() },
      body,
    });
  } catch (e) {
    throw `Bridge unreachable: ${String(e)}`;
  }
  if (response.status === 403) throw "Bridge refused the request: wrong or missing run token";
  return response.text();
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const body = JSON.stringify({ cmd, args });
  const handler = nativeHandler();
  const text = handler ? await handler.postMessage(body) : await postHttp(body);
  return unwrap(text) as T;
}

/** Byte data crosses the bridge as a JSON array of numbers, one per byte. */
export function bytesToArray(bytes: Uint8Array): number[] {
  return Array.from(bytes);
}

export function arrayToBytes(values: number[]): Uint8Array {
  return Uint8Array.from(values);
}
