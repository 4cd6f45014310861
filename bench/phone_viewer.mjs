// A phone watching a live session, for the benchmarks of what its viewer
// waits for: the real phone page in Chromium with its sound turned on, and
// the MJPEG stream read beside it as the page's picture element reads it.
// Everything the desktop publishes says when it was captured (a JPEG's
// comment, a text before each sound chunk, a detection's chunkEndedAt, all
// on the desktop page's wall clock); the phone's clock is the same machine's.
//
//   lateness of a detection: its arrival on the phone's websocket − the end of its chunk
//   age of a picture:        its arrival on the stream − when it was drawn from the camera
//   sound behind:            when the phone plays a chunk's first sample − when that sample was captured
//
// As a module: watchPhone(…) and printDelays(…). As a program (the window
// benchmark runs it beside the window): node bench/phone_viewer.mjs PHONE_URL SECONDS
import { readFileSync } from "node:fs";
import { launchChromium } from "../ui/e2e/harness.mjs";

export const GOALS_MS = { detection: 1500, frame: 400, sound: 1500 };

/** Runs in the phone page before its own script: every websocket message and every scheduled sound, with the times they happened. */
function recordPhone() {
  const log = { texts: [], binaries: [], plays: [] };
  window.__phoneLog = log;
  let lastBinary = -1;
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      // Registered before the page sets onmessage, so it runs first: a sound the page schedules belongs to this message.
      this.addEventListener("message", (e) => {
        const t = Date.now();
        if (typeof e.data === "string") log.texts.push({ t, text: e.data });
        else {
          lastBinary = log.binaries.length;
          let peak = 0;
          for (const x of new Float32Array(e.data, 0, e.data.byteLength >> 2)) peak = Math.max(peak, Math.abs(x));
          log.binaries.push({ t, bytes: e.data.byteLength, peak });
        }
      });
    }
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (when = 0, ...rest) {
    const context = this.context;
    const t = Date.now();
    // When its first sample reaches the speaker, on the wall clock: the context's schedule plus the output's own delay.
    const latency = (context.outputLatency || 0) + (context.baseLatency || 0);
    const aheadMs = (Math.max(when, context.currentTime) - context.currentTime + latency) * 1000;
    log.plays.push({ binary: lastBinary, t, playsAt: t + aheadMs, seconds: this.buffer ? this.buffer.duration : 0, rate: context.sampleRate });
    return start.call(this, when, ...rest);
  };
}

/** Every part of the MJPEG stream as it completes: arrival time and the capture time its JPEG carries. */
async function readStream(url, signal, parts) {
  const response = await fetch(url, { signal });
  if (response.status !== 200) throw new Error(`stream: HTTP ${response.status}`);
  const reader = response.body.getReader();
  let buffer = Buffer.alloc(0);
  const marker = Buffer.from("--houndlogframe\r\n");
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      const t = Date.now();
      buffer = Buffer.concat([buffer, value]);
      for (;;) {
        const head = buffer.indexOf(marker);
        if (head < 0) break;
        const headEnd = buffer.indexOf("\r\n\r\n", head);
        if (headEnd < 0) break;
        const length = Number(/Content-Length: (\d+)/i.exec(buffer.subarray(head, headEnd).toString())?.[1]);
        const start = headEnd + 4;
        if (!(length >= 0) || start + length > buffer.length) break;
        parts.push({ t, capturedAt: jpegStamp(buffer.subarray(start, start + length)) });
        buffer = buffer.subarray(start + length);
      }
    }
  } catch (error) {
    if (error.name !== "AbortError") throw error;
  }
}

/** The capture time in a published JPEG's comment segment right after the start-of-image, or null. */
function jpegStamp(bytes) {
  if (bytes.length < 6 || bytes[2] !== 0xff || bytes[3] !== 0xfe) return null;
  const match = /^houndlog-captured-at=(\d+)$/.exec(bytes.subarray(6, 4 + ((bytes[4] << 8) | bytes[5])).toString("latin1"));
  return match ? Number(match[1]) : null;
}

export function loadAverage() {
  return readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
}

/**
 * Opens `phoneUrl` (the monitor URL with its key) as a phone, turns its sound
 * on once the session shows, and watches for `seconds`, from when it first
 * plays sound (`onLive` is called then). Answers the three
 * delays' samples in ms, and counts of what arrived.
 */
export async function watchPhone({ phoneUrl, seconds, onLive = () => {} }) {
  const browser = await launchChromium();
  const controller = new AbortController();
  try {
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true });
    await context.addInitScript(recordPhone);
    const phone = await context.newPage();
    const problems = [];
    phone.on("pageerror", (e) => problems.push(e.message));
    await phone.goto(phoneUrl);
    await phone.locator("#liveView").waitFor({ state: "visible", timeout: 180_000 });
    await phone.click("#audioCard");
    await phone.waitForFunction(() => window.__phoneLog.plays.length > 0, null, { timeout: 30_000 });
    onLive();
    const url = new URL(phoneUrl);
    const parts = [];
    const stream = readStream(`${url.origin}/stream?key=${url.searchParams.get("key")}`, controller.signal, parts);
    const from = Date.now();
    const loadAtStart = loadAverage();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const until = Date.now();
    controller.abort();
    await stream;
    const log = await phone.evaluate(() => window.__phoneLog);
    return { ...delays(log, parts, from, until), problems, loadAtStart, loadAtEnd: loadAverage(), seconds };
  } finally {
    controller.abort();
    await browser.close().catch(() => {});
  }
}

/** The three delays from what the phone logged between `from` and `until`. */
export function delays(log, parts, from, until) {
  const within = (t) => t >= from && t <= until;
  const texts = log.texts.map(({ t, text }) => ({ t, message: JSON.parse(text) }));
  const detection = texts
    .filter(({ t, message }) => within(t) && typeof message.event?.chunkEndedAt === "number")
    .map(({ t, message }) => t - message.event.chunkEndedAt);
  const frame = parts.filter((p) => within(p.t) && p.capturedAt !== null).map((p) => p.t - p.capturedAt);
  const unstamped = parts.filter((p) => p.capturedAt === null).length;
  // A chunk's announcement and the chunk itself come on two feeds, so either may arrive first; a second apart
  // from their neighbours, they pair with the announcement nearest in time that has the chunk's length.
  const sounds = texts.filter(({ message }) => message.sound).map(({ t, message }) => ({ t, ...message.sound }));
  const stampOf = (binary) => {
    let best = null;
    for (const s of sounds)
      if (s.samples * 4 === binary.bytes && Math.abs(s.t - binary.t) < 400 && (!best || Math.abs(s.t - binary.t) < Math.abs(best.t - binary.t))) best = s;
    return best;
  };
  const soundArrival = [];
  const soundPageHeld = [];
  const soundTransport = [];
  const soundPlayed = [];
  const soundQueued = [];
  const binaries = log.binaries.map((b) => ({ ...b, stamp: stampOf(b) }));
  for (const b of binaries) {
    if (!within(b.t) || !b.stamp) continue;
    soundArrival.push(b.t - b.stamp.endedAt);
    if (typeof b.stamp.sentAt === "number") {
      soundPageHeld.push(b.stamp.sentAt - b.stamp.endedAt);
      soundTransport.push(b.t - b.stamp.sentAt);
    }
  }
  for (const play of log.plays) {
    const b = binaries[play.binary];
    // A chunk is a second of sound, so its first sample was captured a second before its last.
    if (b && b.stamp && within(play.t)) {
      soundPlayed.push(play.playsAt - (b.stamp.endedAt - 1000));
      soundQueued.push(play.playsAt - play.t);
    }
  }
  return {
    detection,
    frame,
    soundPlayed,
    soundArrival,
    soundQueued,
    soundPageHeld,
    soundTransport,
    counts: {
      parts: parts.length,
      unstamped,
      chunks: log.binaries.length,
      paired: binaries.filter((b) => b.stamp).length,
      plays: log.plays.length,
      loudChunks: log.binaries.filter((b) => b.peak > 0.05).length,
    },
    // A chunk is a second of the desktop's sound; played at the phone's own rate it may last more or less.
    playedSeconds: [...new Set(log.plays.map((p) => `${p.seconds.toFixed(3)} s at ${p.rate} Hz`))],
  };
}

export function quantile(xs, q) {
  if (xs.length === 0) return NaN;
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

export function printDelays(label, result) {
  const rows = [
    ["detection after its chunk ended", result.detection, GOALS_MS.detection],
    ["picture's age on arrival", result.frame, GOALS_MS.frame],
    ["sound behind, as played", result.soundPlayed, GOALS_MS.sound],
    // Sound behind = the chunk's second + its arrival after its end + how long the phone holds it before playing.
    ["  sound chunk's arrival after its end", result.soundArrival, null],
    ["    of which: capture to the page's script", result.soundPageHeld, null],
    ["    of which: page to phone (bridge, ws)", result.soundTransport, null],
    ["  phone holds a chunk before playing", result.soundQueued, null],
  ];
  console.log(`\n${label}: ${result.seconds} s watched, load ${result.loadAtStart} at the start, ${result.loadAtEnd} at the end`);
  console.log(`${"ms".padEnd(44)} ${"count".padStart(6)} ${"median".padStart(8)} ${"p95".padStart(8)} ${"max".padStart(8)}  goal (p95)`);
  for (const [name, xs, goal] of rows) {
    const p95 = quantile(xs, 0.95);
    const verdict = goal === null ? "" : `≤ ${goal} ${p95 <= goal ? "met" : "MISSED"}`;
    const cell = (x) => (Number.isNaN(x) ? "-" : String(Math.round(x))).padStart(8);
    console.log(`${name.padEnd(44)} ${String(xs.length).padStart(6)} ${cell(quantile(xs, 0.5))} ${cell(p95)} ${cell(xs.length ? Math.max(...xs) : NaN)}  ${verdict}`);
  }
  const c = result.counts;
  console.log(
    `parts ${c.parts} (unstamped ${c.unstamped}), sound chunks ${c.chunks} (paired with their capture time ${c.paired}, loud ${c.loudChunks}), played ${c.plays}`,
  );
  console.log(`the phone plays each chunk as ${result.playedSeconds.join(", ")}`);
  if (result.problems.length) console.log(`phone page errors: ${result.problems.join("; ")}`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [phoneUrl, seconds = "600", label = "phone"] = process.argv.slice(2);
  const result = await watchPhone({ phoneUrl, seconds: Number(seconds), onLive: () => console.log("phone live, listening") });
  printDelays(label, result);
  const missing = ["detection", "frame", "soundPlayed"].filter((k) => result[k].length === 0);
  if (missing.length) {
    console.log(`nothing measured for: ${missing.join(", ")}`);
    process.exit(1);
  }
}
