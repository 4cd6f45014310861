// Steps on the app's page shared by the browser tests (Playwright) and the
// native window checks (page_driver embeds this file), so that walking the
// onboarding and storing a dog, sessions and events have one script to change
// when a screen or the schema does. Rows go through the bridge's SQL service,
// as the app's own data layer stores them.
//
// Evaluated as a script it defines window.__pageSteps and answers it. Its
// seeding steps call the page's own bridge; `__pageSteps.over(call)` answers
// the same steps over any other bridge call, such as the browser tests' Node
// side calling the served bridge before a page exists.
(() => {
  const DB = "sqlite:houndlog.db";

  // The page's transport: the window's message handler, or serve mode's
  // /__bridge with the run token the page was opened with.
  async function pageBridge(cmd, args = {}) {
    const body = JSON.stringify({ cmd, args });
    const handler = globalThis.webkit?.messageHandlers?.houndlog;
    let text;
    if (handler) text = await handler.postMessage(body);
    else {
      const token = new URLSearchParams(location.search).get("token") ?? sessionStorage.getItem("houndlog-serve-token") ?? "";
      const response = await fetch("/__bridge", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-HoundLog-Token": token },
        body,
      });
      text = await response.text();
    }
    const reply = JSON.parse(text);
    if ("err" in reply) throw new Error(`${cmd}: ${reply.err}`);
    return reply.ok;
  }

  /** Figures of a plain finished session: 4 vocalizations, 0.4/min, first after 120 s, 87.5 % quiet. */
  const DEFAULT_STATS = { total: 4, rate: 0.4, ttf: 120, streak: 600, quiet: 0.875, barks: 2, howls: 1, whimpers: 1 };

  /** Figures that wander from session to session and improve over time, for pictures. */
  function variedStats(i, count) {
    const progress = count > 1 ? i / (count - 1) : 1;
    const wobble = Math.sin(i * 1.7);
    const rate = Math.max(0, Math.round((2.4 - 1.9 * progress + 0.5 * wobble) * 100) / 100);
    const barks = Math.round(rate * 6);
    const howls = Math.round(Math.abs(Math.cos(i)) * 3);
    const whimpers = Math.round(Math.abs(wobble) * 4);
    return {
      total: barks + howls + whimpers,
      rate,
      ttf: i % 4 === 3 ? null : Math.round(30 + 400 * progress + 60 * wobble),
      streak: Math.round(120 + 900 * progress + 100 * Math.cos(i * 0.9)),
      quiet: Math.min(1, Math.round((0.55 + 0.4 * progress + 0.05 * wobble) * 1000) / 1000),
      barks,
      howls,
      whimpers,
    };
  }

  const pad = (n) => String(n).padStart(2, "0");
  /** SQLite's datetime text of a UTC instant (epoch ms). */
  const utcText = (ms) => {
    const d = new Date(ms);
    return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
  };

  const STATS_COLUMNS = [
    "session_id",
    "total_vocalizations",
    "vocalizations_per_minute",
    "time_to_first_seconds",
    "longest_quiet_streak_seconds",
    "quiet_ratio",
    "bark_count",
    "howl_count",
    "whimper_count",
  ];

  function over(call) {
    const select = (query, values = []) => call("plugin:sql|select", { db: DB, query, values });
    const execute = (query, values = []) => call("plugin:sql|execute", { db: DB, query, values });

    /** One multi-row INSERT per chunk: `columns` and one array of values per row. */
    async function insertRows(table, columns, rows) {
      const per = columns.length;
      // SQLite binds at most 32766 values per statement.
      const chunk = Math.floor(30000 / per);
      for (let start = 0; start < rows.length; start += chunk) {
        const part = rows.slice(start, start + chunk);
        const tuples = part.map((_, r) => `(${columns.map((_, c) => `$${r * per + c + 1}`).join(", ")})`);
        await execute(`INSERT INTO ${table} (${columns.join(", ")}) VALUES ${tuples.join(", ")}`, part.flat());
      }
    }

    /**
     * The dog's profile (row 1), replacing any: a name, or
     * `{name, breed, birthdate, photoPath, telemetry}`; telemetry is off unless asked for.
     */
    async function seedProfile(dog) {
      const { name, breed = null, birthdate = null, photoPath = null, telemetry = false } = typeof dog === "string" ? { name: dog } : dog;
      await execute(
        "INSERT OR REPLACE INTO pet_profile (id, name, breed, birthdate, photo_path, telemetry_enabled, updated_at) " +
          "VALUES (1, $1, $2, $3, $4, $5, datetime('now'))",
        [name, breed, birthdate, photoPath, telemetry ? 1 : 0],
      );
    }

    /**
     * Adds sessions and answers their ids in start order. Either `count` finished
     * sessions of 30 min, started every `spacingHours` (1) from 2026-01-01 08:00 UTC, or `rows` with
     * any of `started_at`, `ended_at` (null for a running session), `duration_seconds`, `title`,
     * `notes`, `hidden`. `stats(i)` gives session i's figures: true (the default) for
     * DEFAULT_STATS, false for none, or an object of all the figures; `varied` gives every
     * session wandering figures.
     */
    async function seedSessions({ count, rows, stats = () => true, varied = false, spacingHours = 1 }) {
      const base = Date.UTC(2026, 0, 1, 8);
      const wanted =
        rows ??
        Array.from({ length: count }, (_, i) => ({
          started_at: utcText(base + i * spacingHours * 3_600_000),
          duration_seconds: 1800,
        }));
      const full = wanted.map((row) => {
        const started = row.started_at ?? utcText(base);
        const duration = "duration_seconds" in row ? row.duration_seconds : 1800;
        const startMs = Date.parse(`${started.replace(" ", "T")}Z`);
        const ended = "ended_at" in row ? row.ended_at : utcText(startMs + (duration ?? 0) * 1000);
        return [started, ended, duration, row.title ?? null, row.notes ?? null, row.hidden ?? 0];
      });
      const [{ top }] = await select("SELECT COALESCE(MAX(id), 0) AS top FROM sessions");
      await insertRows("sessions", ["started_at", "ended_at", "duration_seconds", "title", "notes", "hidden"], full);
      const ids = (await select("SELECT id FROM sessions WHERE id > $1 ORDER BY id", [top])).map((r) => r.id);

      const statRows = [];
      ids.forEach((id, i) => {
        const choice = varied ? variedStats(i, ids.length) : stats(i);
        if (choice === false) return;
        const s = choice === true ? DEFAULT_STATS : choice;
        statRows.push([id, s.total, s.rate, s.ttf, s.streak, s.quiet, s.barks, s.howls, s.whimpers]);
      });
      await insertRows("session_stats", STATS_COLUMNS, statRows);
      return ids;
    }

    /** Detections of session `sessionId`, each `{offsetMs, type = "bark", confidence = 0.9, clipPath, scoresJson}`. */
    async function seedEvents(sessionId, events) {
      await insertRows(
        "vocalization_events",
        ["session_id", "session_offset_ms", "event_type", "confidence", "clip_path", "scores_json"],
        events.map((e) => [sessionId, e.offsetMs, e.type ?? "bark", e.confidence ?? 0.9, e.clipPath ?? null, e.scoresJson ?? null]),
      );
    }

    async function clearSessions() {
      for (const table of ["vocalization_events", "session_stats", "sessions"]) await execute(`DELETE FROM ${table}`);
    }

    return { select, execute, seedProfile, seedSessions, seedEvents, clearSessions };
  }

  const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const until = async (find) => {
    for (let i = 0; i < 100 && !find(); i++) await new Promise((r) => setTimeout(r, 100));
    return find();
  };

  /** Walks the onboarding of a fresh data directory, naming the dog; true once "NAME's Monitor" shows. */
  async function onboard(name) {
    (await until(() => button("Get Started"))).click();
    const input = await until(() => document.querySelector('input[placeholder="e.g. Cooper"]'));
    // Through the input's own value setter, as typing does, so React sees it.
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, name);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    (await until(() => button("Next") && !button("Next").disabled && button("Next"))).click();
    (await until(() => button("No thanks"))).click();
    (await until(() => button(`Let's go, ${name}!`))).click();
    return !!(await until(() => [...document.querySelectorAll("h1")].find((h) => h.textContent.includes(`${name}'s Monitor`))));
  }

  /**
   * Collects what goes wrong in the page from here on into window.__problems:
   * uncaught errors ("error …") and rejections ("rejection …"), and with
   * `csp` policy violations ("CSP …"), with `console` console errors (their text).
   */
  function watchProblems({ csp = false, console: consoleErrors = false } = {}) {
    const problems = (window.__problems = []);
    if (csp) document.addEventListener("securitypolicyviolation", (e) => problems.push(`CSP ${e.violatedDirective} ${e.blockedURI}`));
    window.addEventListener("error", (e) => problems.push(`error ${e.message}`));
    window.addEventListener("unhandledrejection", (e) => problems.push(`rejection ${String(e.reason)}`));
    if (consoleErrors) {
      const error = console.error.bind(console);
      console.error = (...args) => {
        const text = args.map(String).join(" ");
        problems.push(text);
        error(...args);
      };
    }
    return true;
  }

  const steps = { ...over(pageBridge), bridge: pageBridge, over, onboard, watchProblems, utcText, DEFAULT_STATS };
  globalThis.__pageSteps = steps;
  return steps;
})();
