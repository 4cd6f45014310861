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
  // Kept on this phone: an owner who muted the alarm in a meeting stays muted.
  var ALARM_MUTED_KEY = "houndlog-alarm-muted";
  var alarmMuted = readAlarmMuted();
  // The episode whose alarm has sounded: each episode sounds once, however often it is announced.
  var alarmedEpisode = null;
  // The session whose come-back cue has sounded: once per session.
  var cuedSession = null;

  var ICON = '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">';
  var PLAY = ICON + '<path d="M6 3l14 9-14 9V3Z" fill="currentColor"/></svg>';
  var STOP = ICON + '<rect x="5" y="5" width="14" height="14" rx="2" fill="currentColor"/></svg>';
  var LOADER = ICON.replace("<svg", '<svg class="spin"') + '<path d="M21 12a9 9 0 1 1-6.22-8.56"/></svg>';
  // Door and destruction sounds share one colour: they are no vocalizations.
  var TYPE_COLOURS = { bark: "c-alert", yip: "c-alert", howl: "c-warn", growl: "c-warn", whimper: "c-calm",
    scratch: "c-sound", knock: "c-sound", door: "c-sound", destruction: "c-sound" };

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
    showEpisode(null);
    alarmedEpisode = null;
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
    if (m.episode !== undefined) showEpisode(m.episode);
    if (m.practice !== undefined) showPractice(m.practice);
  }

  function clock(seconds) {
    var s = Math.max(0, Math.floor(Number(seconds) || 0));
    var h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60;
    var pad = function (n) { return (n < 10 ? "0" : "") + n; };
    return h > 0 ? h + ":" + pad(m) + ":" + pad(r) : m + ":" + pad(r);
  }

  // The planned absence ({sessionId, dog, remainingSeconds, due}), or null without one.
  function showPractice(practice) {
    var line = el("practiceLine"), banner = el("comeBackBanner");
    if (!practice || typeof practice !== "object") {
      line.hidden = true;
      banner.hidden = true;
      return;
    }
    if (!practice.due) {
      el("practiceLeft").textContent = clock(practice.remainingSeconds);
      line.hidden = false;
      banner.hidden = true;
      return;
    }
    line.hidden = true;
    var dog = typeof practice.dog === "string" && practice.dog ? practice.dog : "your dog";
    el("comeBackText").textContent = "The planned absence is over: head back to " + dog + ".";
    banner.hidden = false;
    if (practice.sessionId === cuedSession) return;
    cuedSession = practice.sessionId;
    soundAlarm();
  }

  function readAlarmMuted() {
    try { return localStorage.getItem(ALARM_MUTED_KEY) === "1"; } catch (err) { return false; }
  }

  function renderAlarmSwitch() {
    el("alarmCard").setAttribute("aria-checked", alarmMuted ? "false" : "true");
  }

  function toggleAlarm() {
    alarmMuted = !alarmMuted;
    try { localStorage.setItem(ALARM_MUTED_KEY, alarmMuted ? "1" : "0"); } catch (err) { /* kept for this visit */ }
    renderAlarmSwitch();
    if (!alarmMuted) unlockAudio();
  }

  // Phones start sound only from a tap: the first tap anywhere readies the alarm's audio.
  function ensureAudio() {
    if (!audioCtx) {
      var Ctx = window.AudioContext || window.webkitAudioContext;
      if (Ctx) audioCtx = new Ctx();
    }
    return audioCtx;
  }
  function unlockAudio() {
    var ctx = ensureAudio();
    if (ctx && ctx.state !== "running") ctx.resume();
  }

  // The episode going on ({index, dog, vocalizing}), or null once it ended.
  // An episode that restlessness or door sounds started without a single
  // vocalization is worded as its alert is; a page older than `vocalizing`
  // sent none, and its episodes were all vocalizations.
  function showEpisode(episode) {
    var banner = el("episodeBanner");
    if (!episode || typeof episode !== "object") {
      banner.hidden = true;
      return;
    }
    var dog = typeof episode.dog === "string" && episode.dog ? episode.dog : "Your dog";
    var heard = episode.vocalizing !== false;
    el("episodeText").textContent = dog + (heard ? " is vocalizing" : " may be in distress");
    el("episodeDetail").textContent = heard
      ? "Several vocalizations close together. You may want to head home."
      : "Restlessness or sounds close together. You may want to head home.";
    banner.hidden = false;
    var index = Number(episode.index);
    if (index === alarmedEpisode) return;
    alarmedEpisode = index;
    soundAlarm();
  }

  // Three short alternating tones, made here: no sound file to fetch.
  function soundAlarm() {
    if (navigator.vibrate) {
      try { navigator.vibrate([300, 150, 300]); } catch (err) { /* not allowed here */ }
    }
    if (alarmMuted) return;
    var ctx = ensureAudio();
    if (!ctx) return;
    if (ctx.state !== "running") ctx.resume();
    var at = ctx.currentTime + 0.05;
    for (var i = 0; i < 3; i++) beep(ctx, at + i * 0.3, i % 2 ? 660 : 880, 0.2);
  }

  function beep(ctx, at, frequency, length) {
    var tone = ctx.createOscillator();
    var gain = ctx.createGain();
    tone.type = "square";
    tone.frequency.value = frequency;
    gain.gain.setValueAtTime(0.0001, at);
    gain.gain.exponentialRampToValueAtTime(0.25, at + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, at + length);
    tone.connect(gain);
    gain.connect(ctx.destination);
    tone.start(at);
    tone.stop(at + length + 0.02);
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
    ensureAudio();
    audioEnabled = !audioEnabled;
    el("audioLabel").textContent = audioEnabled ? "Audio is on" : "Tap to hear audio";
    el("audioBtn").className = audioEnabled ? "" : "off";
  }

  // A buffer at the chunk's own rate where this phone's audio takes one, and
  // otherwise the chunk stretched to the phone's rate by linear steps.
  function secondOfSound(samples) {
    var buffer;
    try {
      buffer = audioCtx.createBuffer(1, samples.length, samples.length);
      buffer.getChannelData(0).set(samples);
      return buffer;
    } catch (e) {
      var rate = audioCtx.sampleRate;
      buffer = audioCtx.createBuffer(1, rate, rate);
      var out = buffer.getChannelData(0);
      var step = (samples.length - 1) / Math.max(1, rate - 1);
      for (var i = 0; i < rate; i++) {
        var x = i * step;
        var a = Math.floor(x);
        var b = Math.min(a + 1, samples.length - 1);
        out[i] = samples[a] + (samples[b] - samples[a]) * (x - a);
      }
      return buffer;
    }
  }

  function play(bytes) {
    if (audioCtx.state !== "running") {
      audioCtx.resume();
      return;
    }
    var samples = new Float32Array(bytes, 0, Math.floor(bytes.byteLength / 4));
    if (samples.length === 0) return;
    // A chunk is one second of the desktop's sound, so its length is its rate;
    // played at that rate, it keeps its pitch on a phone whose own rate differs.
    var buffer = secondOfSound(samples);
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
  el("alarmCard").addEventListener("click", toggleAlarm);
  el("alarmCard").addEventListener("keydown", function (e) {
    if (e.key === " " || e.key === "Enter") { e.preventDefault(); toggleAlarm(); }
  });
  document.addEventListener("pointerdown", unlockAudio, { once: true });
  renderAlarmSwitch();
  checkStatus();
})();
