// The phone monitor page. Self-contained on purpose: the phone reaches only
// this server, so styles, icons and script are all inline and nothing is
// fetched from elsewhere. Event and statistics values are written with
// textContent, never as markup.
#include "monitor_server/phone_page.h"

namespace hl::monitor_server {

namespace {

constexpr std::string_view kTemplate = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, user-scalable=no">
<meta name="apple-mobile-web-app-capable" content="yes">
<meta name="mobile-web-app-capable" content="yes">
<meta name="apple-mobile-web-app-status-bar-style" content="black-translucent">
<title>HoundLog — {{PET_NAME}}</title>
<style>
:root {
  --bg: #f6f4f1; --surface: #fff; --fg: #1c1917; --soft: #78716c; --faint: #a8a29e;
  --border: #e7e5e4; --light-border: #f0ede9; --primary: #3d8b5f; --primary-fg: #fff;
  --alert: #c2410c; --warn: #b45309; --calm: #3d8b5f;
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #171412; --surface: #231f1c; --fg: #f5f5f4; --soft: #a8a29e; --faint: #78716c;
    --border: #2e2a27; --light-border: #262220; --primary: #5db97e; --primary-fg: #0c1f13;
    --alert: #fb923c; --warn: #fbbf24; --calm: #5db97e;
  }
}
* { box-sizing: border-box; }
[hidden] { display: none !important; }
html { background: var(--bg); }
body {
  margin: 0 auto; max-width: 480px;
  padding: calc(env(safe-area-inset-top) + 16px) 16px calc(env(safe-area-inset-bottom) + 24px);
  background: var(--bg); color: var(--fg);
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
  -webkit-font-smoothing: antialiased;
}
svg { width: 18px; height: 18px; flex: none; }
.fade { animation: rise 0.3s ease both; }
@keyframes rise { from { opacity: 0; transform: translateY(8px); } to { opacity: 1; transform: none; } }
@keyframes pulse { 0%, 100% { opacity: 1; } 50% { opacity: 0.35; } }
@keyframes spin { to { transform: rotate(360deg); } }
.spin { animation: spin 1s linear infinite; }

.brand { display: flex; align-items: center; gap: 10px; margin-bottom: 20px; }
.brand img { width: 36px; height: 36px; border-radius: 10px; object-fit: cover; }
.brand-name { font-size: 19px; font-weight: 700; line-height: 1.2; }
.brand-sub { font-size: 12px; color: var(--soft); }

#idleView { text-align: center; padding: 40px 8px 24px; }
.tile {
  width: 72px; height: 72px; border-radius: 22px; margin: 0 auto 18px;
  background: linear-gradient(135deg, #5db97e, #3d8b5f); color: #fff;
  display: flex; align-items: center; justify-content: center;
}
.tile svg { width: 34px; height: 34px; }
.idle-title { font-size: 20px; font-weight: 700; margin: 0 0 8px; }
.idle-text { color: var(--soft); font-size: 14px; line-height: 1.5; margin: 0 0 24px; }
.btn {
  width: 100%; display: flex; align-items: center; justify-content: center; gap: 8px;
  border-radius: 12px; padding: 14px 16px; font: inherit; font-size: 16px; font-weight: 600; cursor: pointer;
}
.btn:disabled { opacity: 0.7; cursor: default; }
.btn-primary { background: var(--primary); color: var(--primary-fg); border: 1px solid var(--primary); }
.btn-outline { background: var(--surface); color: var(--fg); border: 1px solid var(--border); }
.hint { color: var(--faint); font-size: 11px; margin-top: 10px; }

.live-head { display: flex; justify-content: center; margin-bottom: 6px; }
.live-tag {
  display: inline-flex; align-items: center; gap: 6px; text-transform: uppercase; letter-spacing: 0.08em;
  font-size: 11px; font-weight: 700; color: var(--alert); padding: 4px 10px; border-radius: 999px;
  background: color-mix(in srgb, var(--alert) 12%, transparent);
}
.live-tag i { width: 6px; height: 6px; border-radius: 50%; background: var(--alert); animation: pulse 1.5s ease-in-out infinite; }
#timer {
  text-align: center; font-size: 56px; font-weight: 700; margin: 4px 0 14px;
  font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; font-variant-numeric: tabular-nums;
}
#notListening {
  display: flex; align-items: flex-start; gap: 8px; margin: 0 0 12px; padding: 10px 12px; border-radius: 14px;
  color: var(--alert); background: color-mix(in srgb, var(--alert) 12%, transparent);
  border: 1px solid color-mix(in srgb, var(--alert) 35%, transparent); font-size: 14px; line-height: 1.4;
}
#notListening[hidden] { display: none; }
#notListening svg { width: 18px; height: 18px; flex: none; margin-top: 1px; }
#notListening .nl-title { display: block; font-weight: 700; overflow-wrap: anywhere; }
#notListening small { color: var(--soft); font-size: 12px; }
.video { background: #000; border-radius: 20px; overflow: hidden; margin-bottom: 12px; }
#feed { display: block; width: 100%; }
#nofeed {
  aspect-ratio: 16 / 9; display: flex; flex-direction: column; align-items: center; justify-content: center;
  gap: 8px; color: #a8a29e; font-size: 13px;
}
#nofeed svg { width: 28px; height: 28px; }
.card { background: var(--surface); border: 1px solid var(--border); border-radius: 16px; }
#audioCard {
  width: 100%; display: flex; align-items: center; gap: 12px; padding: 10px 12px; margin-bottom: 12px;
  cursor: pointer; -webkit-tap-highlight-color: transparent;
}
#audioBtn {
  width: 34px; height: 34px; border-radius: 50%; background: var(--primary); color: var(--primary-fg);
  display: flex; align-items: center; justify-content: center; transition: opacity 0.2s;
}
#audioBtn.off { opacity: 0.4; }
#audioLabel { color: var(--soft); font-size: 14px; }
.stats { display: grid; grid-template-columns: repeat(3, 1fr); gap: 8px; margin-bottom: 12px; }
.stat { padding: 12px 8px; text-align: center; }
.stat-value {
  font-size: 24px; font-weight: 700;
  font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; font-variant-numeric: tabular-nums;
}
.stat-label { font-size: 10px; text-transform: uppercase; letter-spacing: 0.08em; color: var(--faint); margin-top: 2px; }
#remoteStopBtn { margin-bottom: 12px; }
.log { padding: 12px 14px; margin-bottom: 14px; }
.log-title { font-size: 11px; text-transform: uppercase; letter-spacing: 0.08em; color: var(--faint); margin-bottom: 6px; }
#eventList { max-height: 220px; overflow-y: auto; }
.empty { color: var(--faint); font-size: 13px; padding: 8px 0; }
.row { display: flex; align-items: center; gap: 8px; padding: 7px 0; border-top: 1px solid var(--light-border); }
.row:first-child { border-top: 0; }
.row-time { width: 38px; flex: none; font-size: 11px; color: var(--faint); font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; }
.row-dot { width: 7px; height: 7px; border-radius: 50%; flex: none; background: transparent; }
.row-label { flex: 1; font-size: 13px; font-weight: 600; color: var(--fg); }
.row-conf { font-size: 11px; color: var(--faint); font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; }
.c-alert .row-dot { background: var(--alert); } .c-alert .row-label { color: var(--alert); }
.c-warn .row-dot { background: var(--warn); } .c-warn .row-label { color: var(--warn); }
.c-calm .row-dot { background: var(--calm); } .c-calm .row-label { color: var(--calm); }
.status { display: flex; align-items: center; justify-content: center; gap: 6px; font-size: 12px; color: var(--faint); }
#statusDot { width: 6px; height: 6px; border-radius: 50%; }
#statusDot.err { background: var(--alert); animation: pulse 1.5s ease-in-out infinite; }
#statusDot.ok { background: var(--calm); }
</style>
</head>
<body>
<header class="brand">
  <img src="/houndlog-logo.png" alt="">
  <div>
    <div class="brand-name">HoundLog</div>
    <div class="brand-sub">{{PET_NAME}}'s monitor</div>
  </div>
</header>

<section id="idleView" class="fade">
  <div class="tile"><svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 2a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3Z"/><path d="M19 10v2a7 7 0 0 1-14 0v-2"/><path d="M12 19v3"/></svg></div>
  <h1 class="idle-title">{{PET_NAME}}'s HoundLog</h1>
  <p class="idle-text">No report card in progress right now.<br>Start one from here or from the desktop app.</p>
  <button id="remoteStartBtn" class="btn btn-primary" type="button"></button>
  <div class="hint">This will start recording on the desktop app</div>
</section>

<section id="liveView" hidden>
  <div class="live-head fade"><span class="live-tag"><i></i>Live</span></div>
  <div id="timer" class="fade">0:00</div>
  <div id="notListening" role="alert" hidden><svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M2 2l20 20"/><path d="M18.89 13.23A7.12 7.12 0 0 0 19 12v-2"/><path d="M5 10v2a7 7 0 0 0 12 5"/><path d="M15 9.34V5a3 3 0 0 0-5.68-1.33"/><path d="M9 9v3a3 3 0 0 0 5.12 2.12"/><path d="M12 19v3"/></svg><span><span id="notListeningText" class="nl-title"></span><small>The desktop app is trying to open the microphone again.</small></span></div>
  <div class="video fade">
    <img id="feed" alt="Live camera feed" hidden>
    <div id="nofeed"><svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M2 2l20 20"/><path d="M7 7H4a2 2 0 0 0-2 2v9a2 2 0 0 0 2 2h16"/><path d="M9.5 4h5L17 7h3a2 2 0 0 1 2 2v7.5"/><path d="M14.12 15.12a3 3 0 1 1-4.24-4.24"/></svg><span>Waiting for camera…</span></div>
  </div>
  <div id="audioCard" class="card" role="button" tabindex="0">
    <span id="audioBtn" class="off"><svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M11 5 6 9H2v6h4l5 4V5Z"/><path d="M15.54 8.46a5 5 0 0 1 0 7.07"/><path d="M19.07 4.93a10 10 0 0 1 0 14.14"/></svg></span>
    <span id="audioLabel">Tap to hear audio</span>
  </div>
  <div class="stats fade">
    <div class="stat card"><div id="vocs" class="stat-value">0</div><div class="stat-label">Barks</div></div>
    <div class="stat card"><div id="rate" class="stat-value">0.0</div><div class="stat-label">Per min</div></div>
    <div class="stat card"><div id="quiet" class="stat-value">0s</div><div class="stat-label">Quiet</div></div>
  </div>
  <button id="remoteStopBtn" class="btn btn-outline" type="button"></button>
  <div class="log card fade">
    <div class="log-title">Detection Log</div>
    <div id="eventList"></div>
  </div>
  <div class="status"><span id="statusDot" class="err"></span><span id="statusText">Connecting…</span></div>
</section>

<script>
(function () {
  "use strict";
  var port = location.port || "{{PORT}}";
  var host = location.hostname;
  var socket = null;
  var audioCtx = null;
  var audioEnabled = false;
  var firstEvent = true;
  var live = false;
  var nextPlayTime = 0;
  var PLAY_LEAD = 0.05;
  var MAX_QUEUED = 0.25;

  var ICON = '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">';
  var PLAY = ICON + '<path d="M6 3l14 9-14 9V3Z" fill="currentColor"/></svg>';
  var STOP = ICON + '<rect x="5" y="5" width="14" height="14" rx="2" fill="currentColor"/></svg>';
  var LOADER = ICON.replace("<svg", '<svg class="spin"') + '<path d="M21 12a9 9 0 1 1-6.22-8.56"/></svg>';
  var TYPE_COLOURS = { bark: "c-alert", yip: "c-alert", howl: "c-warn", growl: "c-warn", whimper: "c-calm" };

  function el(id) { return document.getElementById(id); }
  function setButton(button, icon, text) {
    button.innerHTML = icon;
    var label = document.createElement("span");
    label.textContent = text;
    button.appendChild(label);
  }
  function setStatus(ok, text) {
    el("statusDot").className = ok ? "ok" : "err";
    el("statusText").textContent = text;
  }
  function resetList() {
    var list = el("eventList");
    list.textContent = "";
    var empty = document.createElement("div");
    empty.className = "empty";
    empty.textContent = "Waiting for detections…";
    list.appendChild(empty);
  }

  function checkStatus() {
    fetch("/api/status", { cache: "no-store" })
      .then(function (r) { return r.json(); })
      .then(function (s) {
        if (s && s.active === true) {
          showLive();
        } else {
          showIdle();
          setTimeout(checkStatus, 2000);
        }
      })
      .catch(function () { setTimeout(checkStatus, 3000); });
  }

  function showLive() {
    el("idleView").hidden = true;
    el("liveView").hidden = false;
    var feed = el("feed");
    feed.src = "/stream";
    feed.hidden = false;
    el("nofeed").hidden = true;
    live = true;
    if (!socket || socket.readyState === WebSocket.CLOSING || socket.readyState === WebSocket.CLOSED) connect();
  }

  function showIdle() {
    el("idleView").hidden = false;
    el("liveView").hidden = true;
    var feed = el("feed");
    feed.removeAttribute("src");
    feed.hidden = true;
    el("nofeed").hidden = false;
    live = false;
    firstEvent = true;
    resetList();
    el("timer").textContent = "0:00";
    setNotListening(null);
    var stop = el("remoteStopBtn");
    setButton(stop, STOP, "Finish Report Card");
    stop.disabled = false;
    var start = el("remoteStartBtn");
    setButton(start, PLAY, "Start Report Card");
    start.disabled = false;
  }

  function connect() {
    var ws = new WebSocket("ws://" + host + ":" + port + "/ws");
    ws.binaryType = "arraybuffer";
    socket = ws;
    ws.onopen = function () { setStatus(true, "Connected"); };
    ws.onclose = function () {
      setStatus(false, "Reconnecting…");
      if (live) setTimeout(function () { if (live && socket === ws) connect(); }, 2000);
    };
    ws.onmessage = function (e) {
      if (typeof e.data === "string") {
        var message;
        try { message = JSON.parse(e.data); } catch (err) { return; }
        if (!message || typeof message !== "object") return;
        if (message.session_ended === true) {
          showIdle();
          checkStatus();
        } else {
          applyStats(message);
        }
      } else if (audioEnabled && audioCtx) {
        play(e.data);
      }
    };
  }

  function setNotListening(reason) {
    var banner = el("notListening");
    if (typeof reason === "string" && reason) {
      el("notListeningText").textContent = "Not listening \u2014 " + reason;
      banner.hidden = false;
    } else {
      banner.hidden = true;
    }
  }

  function applyStats(m) {
    if (m.notListening !== undefined) setNotListening(m.notListening);
    if (m.timer !== undefined && m.timer !== null && m.timer !== "") el("timer").textContent = String(m.timer);
    if (m.vocalizations !== undefined) el("vocs").textContent = String(m.vocalizations);
    if (m.rate !== undefined) el("rate").textContent = Number(m.rate).toFixed(1);
    if (m.quietStreak !== undefined) {
      var s = Math.round(Number(m.quietStreak));
      el("quiet").textContent = s >= 60 ? Math.floor(s / 60) + "m" : s + "s";
    }
    if (m.event !== undefined && m.event !== null) addEvent(m.event);
  }

  function span(cls, text) {
    var node = document.createElement("span");
    node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function addEvent(ev) {
    var list = el("eventList");
    if (firstEvent) {
      list.textContent = "";
      firstEvent = false;
    }
    var type = ev.type != null ? String(ev.type) : "bark";
    var label = ev.label != null ? String(ev.label) : type;
    var time = ev.time != null ? String(ev.time) : "";
    var confidence = ev.confidence != null && ev.confidence !== 0 ? String(ev.confidence) : "";
    var row = document.createElement("div");
    row.className = "row" + (TYPE_COLOURS.hasOwnProperty(type) ? " " + TYPE_COLOURS[type] : "");
    row.appendChild(span("row-time", time));
    row.appendChild(span("row-dot"));
    row.appendChild(span("row-label", label));
    row.appendChild(span("row-conf", confidence + "%"));
    list.insertBefore(row, list.firstChild);
    while (list.children.length > 50) list.removeChild(list.lastChild);
  }

  function toggleAudio() {
    if (!audioCtx) {
      var Ctx = window.AudioContext || window.webkitAudioContext;
      if (Ctx) audioCtx = new Ctx();
    }
    audioEnabled = !audioEnabled;
    el("audioLabel").textContent = audioEnabled ? "Audio is on" : "Tap to hear audio";
    el("audioBtn").className = audioEnabled ? "" : "off";
  }

  function play(bytes) {
    if (audioCtx.state !== "running") {
      audioCtx.resume();
      return;
    }
    var samples = new Float32Array(bytes, 0, Math.floor(bytes.byteLength / 4));
    if (samples.length === 0) return;
    var buffer = audioCtx.createBuffer(1, samples.length, audioCtx.sampleRate);
    buffer.getChannelData(0).set(samples);
    var now = audioCtx.currentTime;
    if (nextPlayTime < now) nextPlayTime = now + PLAY_LEAD;
    // Each chunk follows the one before, so a chunk that came late (or a
    // desktop whose clock runs a little ahead of this phone's) would keep the
    // sound that much further behind for the rest of the session. When more
    // is still queued than the lead and 200 ms of jitter, the new chunk's start is
    // skipped back to the lead: a short cut once, and the sound is live again.
    var ahead = nextPlayTime - now;
    var skip = ahead > MAX_QUEUED ? Math.min(buffer.duration / 2, ahead - PLAY_LEAD) : 0;
    var source = audioCtx.createBufferSource();
    source.buffer = buffer;
    source.connect(audioCtx.destination);
    source.start(nextPlayTime, skip);
    nextPlayTime += buffer.duration - skip;
  }

  function requestStart() {
    var button = el("remoteStartBtn");
    setButton(button, LOADER, "Starting…");
    button.disabled = true;
    fetch("/api/start", { method: "POST" }).then(
      function () { setTimeout(checkStatus, 1000); },
      function () {
        button.textContent = "Failed — try again";
        button.disabled = false;
      });
  }

  function requestStop() {
    var button = el("remoteStopBtn");
    setButton(button, LOADER, "Finishing…");
    button.disabled = true;
    fetch("/api/stop", { method: "POST" }).catch(function () {
      button.textContent = "Failed";
      button.disabled = false;
    });
  }

  setButton(el("remoteStartBtn"), PLAY, "Start Report Card");
  setButton(el("remoteStopBtn"), STOP, "Finish Report Card");
  resetList();
  el("remoteStartBtn").addEventListener("click", requestStart);
  el("remoteStopBtn").addEventListener("click", requestStop);
  el("audioCard").addEventListener("click", toggleAudio);
  checkStatus();
})();
</script>
</body>
</html>
)HTML";

}  // namespace

std::string_view phone_page_template() { return kTemplate; }

}  // namespace hl::monitor_server
