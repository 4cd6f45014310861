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

const digits = new TextDecoder();

/**
 * Bytes as the JSON array of numbers the core decodes, written digit by
 * digit. `JSON.stringify(Array.from(bytes))` makes a JS array of one number
 * per byte first: for the phone's second of sound (192,000 bytes) that was
 * about 12 ms of the page's main thread, this is about 2.
 */
export function byteListJson(bytes: Uint8Array): string {
  const text = new Uint8Array(bytes.length * 4 + 2);
  let at = 0;
  text[at++] = 0x5b; // [
  for (let i = 0; i < bytes.length; i++) {
    if (i > 0) text[at++] = 0x2c; // ,
    const b = bytes[i];
    if (b >= 100) {
      text[at++] = 0x30 + ((b / 100) | 0);
      text[at++] = 0x30 + (((b / 10) | 0) % 10);
    } else if (b >= 10) text[at++] = 0x30 + ((b / 10) | 0);
    text[at++] = 0x30 + (b % 10);
  }
  text[at++] = 0x5d; // ]
  return digits.decode(text.subarray(0, at));
}

/**
 * The one string a call posts: `{"cmd":…,"args":{…}}`, as JSON.stringify
 * writes it, with byte arguments (a Uint8Array) written as arrays of numbers.
 */
export function bridgeBody(cmd: string, args: InvokeArgs): string {
  const entries = Object.entries(args);
  if (!entries.some(([, value]) => value instanceof Uint8Array)) return JSON.stringify({ cmd, args });
  const fields: string[] = [];
  for (const [name, value] of entries) {
    const text = value instanceof Uint8Array ? byteListJson(value) : (JSON.stringify(value) as string | undefined);
    // Left out as JSON.stringify leaves out an undefined member.
    if (text !== undefined) fields.push(`${JSON.stringify(name)}:${text}`);
  }
  return `{"cmd":${JSON.stringify(cmd)},"args":{${fields.join(",")}}}`;
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const body = bridgeBody(cmd, args);
  const handler = nativeHandler();
  const text = handler ? await handler.postMessage(body) : await postHttp(body);
  return unwrap(text) as T;
}
