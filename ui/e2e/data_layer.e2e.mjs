// The data access layer and the statistics operation, run in Chromium on the
// page's own origin against the real SQL service of `houndlog --serve`.
//
// The operations are bundled from source (src/testing/expose.ts) and loaded
// into the served page, so they use the page's real transport. Fixtures and
// checks go straight to the SQL service from Node.
import { test, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { startServe, launchChromium, sqlExecute, sqlSelect } from "./harness.mjs";

const uiRoot = fileURLToPath(new URL("..", import.meta.url));
const DB = "sqlite:houndlog.db";

let server;
let browser;
let context;
let page;
let bundle;

async function bundleDataLayer() {
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: uiRoot,
    resolve: { alias: { "@": `${uiRoot}src` } },
    build: {
      write: false,
      minify: false,
      lib: { entry: "src/testing/expose.ts", formats: ["iife"], name: "houndlogTesting" },
    },
  });
  const [output] = Array.isArray(result) ? result : [result];
  return `${output.output[0].code}\nhoundlogTesting.exposeForTests();`;
}

/**
 * A fresh page, so the data layer starts without a database handle. It is a
 * plain document of the served origin (the logo), so that no app code shares
 * the page and every bridge request in it comes from the test.
 */
async function openPage() {
  await page?.close();
  page = await context.newPage();
  await page.goto(`${server.origin}/houndlog-logo.png?token=${server.token}`);
  await page.addScriptTag({ content: bundle });
  await page.waitForFunction(() => window.__houndlog?.data !== undefined);
}

/** Runs one operation in the page: { ok: result } or { err: message }. */
function op(name, ...args) {
  return page.evaluate(
    async ([n, a]) => {
      try {
        return { ok: await window.__houndlog.data[n](...a) };
      } catch (e) {
        return { err: e instanceof Error ? e.message : `not an Error: ${String(e)}` };
      }
    },
    [name, args],
  );
}

/** Runs one operation that must succeed. */
async function call(name, ...args) {
  const result = await op(name, ...args);
  assert.ok(!("err" in result), `${name} failed: ${result.err}`);
  return result.ok;
}

const select = (query, values = []) => sqlSelect(server, query, values);
const execute = (query, values = []) => sqlExecute(server, query, values);
const count = async (table, where = "1", values = []) =>
  (await select(`SELECT COUNT(*) AS n FROM ${table} WHERE ${where}`, values))[0].n;

before(async () => {
  [bundle, server] = await Promise.all([bundleDataLayer(), startServe()]);
  browser = await launchChromium();
  // The served page's policy admits only its own scripts; the test's bundle is inline.
  context = await browser.newContext({ bypassCSP: true });
  await openPage();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

beforeEach(async () => {
  for (const table of ["distress_episodes", "vocalization_events", "session_stats", "sessions", "pet_profile"]) {
    await execute(`DELETE FROM ${table}`);
  }
});

test("createSession reads back the stored row with its defaults; endSession finishes it", async () => {
  const plain = await call("createSession");
  assert.equal(typeof plain.id, "number");
  assert.match(plain.started_at, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  assert.deepEqual(
    { notes: plain.notes, ended_at: plain.ended_at, duration_seconds: plain.duration_seconds, title: plain.title, hidden: plain.hidden },
    { notes: null, ended_at: null, duration_seconds: null, title: null, hidden: 0 },
  );
  assert.equal((await call("createSession", "left at nine")).notes, "left at nine");

  await call("endSession", plain.id, 125);
  await call("updateSessionTitle", plain.id, "Morning");
  await call("updateSessionNotes", plain.id, "calm after ten minutes");
  const { session, stats } = await call("getSessionWithStats", plain.id);
  assert.equal(session.duration_seconds, 125);
  assert.match(session.ended_at, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  assert.equal(session.title, "Morning");
  assert.equal(session.notes, "calm after ten minutes");
  assert.equal(stats, null);

  const unknown = await call("getSessionWithStats", plain.id + 1000);
  assert.equal(unknown.session, undefined);
  assert.equal(unknown.stats, null);
});

test("listSessions returns the 500 newest by start time, hidden and unfinished included", async () => {
  // Start times run backwards against ids, so an order by id would show.
  await execute(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) " +
      "INSERT INTO sessions (started_at, hidden) SELECT datetime('2024-06-01 12:00:00', '-' || i || ' minutes'), i = 2 FROM n",
  );
  const rows = await call("listSessions");
  const oldest = (await select("SELECT id FROM sessions ORDER BY started_at ASC LIMIT 1"))[0].id;
  const newest = (await select("SELECT id FROM sessions ORDER BY started_at DESC LIMIT 1"))[0].id;
  assert.equal(rows.length, 500);
  assert.equal(rows[0].id, newest);
  assert.equal(rows.at(-1).started_at, "2024-06-01 03:40:00");
  assert.ok(!rows.some((r) => r.id === oldest), "the oldest session is left out");
  assert.ok(rows.every((r, i) => i === 0 || rows[i - 1].started_at > r.started_at), "newest first");
  assert.ok(rows.some((r) => r.hidden === 1));
});

test("listFinishedSessionsWithStats keeps finished, visible sessions with statistics, oldest first", async () => {
  const make = async (startedAt, { finish = true, stats = true, hidden = false } = {}) => {
    const { id } = await call("createSession");
    await execute("UPDATE sessions SET started_at = $1 WHERE id = $2", [startedAt, id]);
    if (finish) await call("endSession", id, 600);
    if (stats) await call("computeSessionStats", id);
    if (hidden) await call("setSessionHidden", id, true);
    return id;
  };
  const later = await make("2024-06-02 08:00:00");
  const earlier = await make("2024-06-01 08:00:00");
  await make("2024-06-01 09:00:00", { finish: false });
  const hidden = await make("2024-06-01 10:00:00", { hidden: true });
  await make("2024-06-01 11:00:00", { stats: false });
  // Recomputing moves the statistics row's id away from any session id.
  await call("computeSessionStats", later);

  assert.deepEqual(await select("SELECT hidden FROM sessions WHERE id = $1", [hidden]), [{ hidden: 1 }]);
  let rows = await call("listFinishedSessionsWithStats");
  assert.deepEqual(rows.map((r) => r.session_id), [earlier, later]);
  for (const row of rows) {
    const { session, stats } = await call("getSessionWithStats", row.session_id);
    assert.equal(row.id, stats.id, "a combined row's id is its statistics row's id");
    assert.equal(row.started_at, session.started_at);
    assert.equal(row.duration_seconds, 600);
    assert.equal(row.quiet_ratio, 1);
  }
  assert.notEqual(rows[1].id, rows[1].session_id);

  await call("setSessionHidden", hidden, false);
  assert.deepEqual(await select("SELECT hidden FROM sessions WHERE id = $1", [hidden]), [{ hidden: 0 }]);
  rows = await call("listFinishedSessionsWithStats");
  assert.deepEqual(rows.map((r) => r.session_id), [earlier, hidden, later]);
});

test("a session not listening for more than half its length is stored not monitored and leaves every figure", async () => {
  const ended = async (duration, unheard, reason = "the microphone stopped") => {
    const { id } = await call("createSession");
    if (unheard !== null) await call("recordListeningGap", id, unheard, reason);
    await call("endSession", id, duration);
    await call("computeSessionStats", id);
    return id;
  };
  const never = await ended(600, null);
  const half = await ended(600, 300);
  const past = await ended(600, 301, "the system paused the sound input");
  const rows = await select("SELECT id, monitored, unheard_seconds, quote(unheard_reason) AS reason FROM sessions ORDER BY id");
  assert.deepEqual(rows, [
    { id: never, monitored: 1, unheard_seconds: 0, reason: "NULL" },
    { id: half, monitored: 1, unheard_seconds: 300, reason: "'the microphone stopped'" },
    { id: past, monitored: 0, unheard_seconds: 301, reason: "'the system paused the sound input'" },
  ]);
  // The figures are of the time heard; a session not monitored is in none of the lists that make them.
  const [halfStats] = await select("SELECT longest_quiet_streak_seconds FROM session_stats WHERE session_id = $1", [half]);
  assert.equal(halfStats.longest_quiet_streak_seconds, 300);
  assert.deepEqual((await call("listFinishedSessionsWithStats")).map((r) => r.session_id), [never, half]);
  assert.ok((await call("listSessions")).some((s) => s.id === past), "History still lists it");
  // The recovery of a dead process's row decides the same way.
  const { id: dead } = await call("createSession");
  await call("recordListeningGap", dead, 40, "the microphone stopped");
  assert.equal(await call("finishInterruptedSession", dead, 60), true);
  assert.deepEqual(await select("SELECT monitored FROM sessions WHERE id = $1", [dead]), [{ monitored: 0 }]);
});

test("events read back as stored, come back earliest first, and take a clip path", async () => {
  const { id: sessionId } = await call("createSession");
  const scores = '{"bark":0.35,"howl":0.3,"whimper":0,"yip":0,"growl":0}';
  const late = await call("insertVocalizationEvent", sessionId, 70000, "howl", 0.42, null, scores);
  assert.equal(late.session_id, sessionId);
  assert.equal(late.clip_path, null);
  assert.equal(late.scores_json, scores);
  assert.equal(late.confidence, 0.42);
  assert.match(late.timestamp, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  const early = await call("insertVocalizationEvent", sessionId, 1500, "bark", 0.9);
  assert.equal(early.scores_json, null);

  await call("updateEventClipPath", early.id, "/clips/1/clip_1500ms.mp4");
  const events = await call("getSessionEvents", sessionId);
  assert.deepEqual(
    events.map((e) => [e.id, e.session_offset_ms, e.clip_path]),
    [
      [early.id, 1500, "/clips/1/clip_1500ms.mp4"],
      [late.id, 70000, null],
    ],
  );
});

test("computeSessionStats stores the figures and replaces an earlier row", async () => {
  const { id } = await call("createSession");
  for (const [offset, type] of [[10000, "bark"], [70000, "yip"], [75500, "growl"]]) {
    await call("insertVocalizationEvent", id, offset, type, 0.8);
  }
  await call("endSession", id, 120);
  const first = await call("computeSessionStats", id);
  assert.deepEqual(
    { ...first, id: undefined },
    {
      id: undefined,
      session_id: id,
      total_vocalizations: 3,
      vocalizations_per_minute: 1.5,
      time_to_first_seconds: 10,
      longest_quiet_streak_seconds: 60,
      quiet_ratio: 0.95,
      bark_count: 2,
      howl_count: 0,
      whimper_count: 1,
    },
  );

  await call("insertVocalizationEvent", id, 100000, "howl", 0.8);
  const second = await call("computeSessionStats", id);
  assert.notEqual(second.id, first.id);
  assert.equal(second.howl_count, 1);
  assert.deepEqual(await select("SELECT id, total_vocalizations FROM session_stats WHERE session_id = $1", [id]), [
    { id: second.id, total_vocalizations: 4 },
  ]);
});

test("computeSessionStats of an unknown session fails before changing anything", async () => {
  const { id } = await call("createSession");
  await call("computeSessionStats", id);
  const before = await select("SELECT * FROM session_stats");
  const result = await op("computeSessionStats", id + 1000);
  assert.equal(result.err, `Session ${id + 1000} not found`);
  assert.deepEqual(await select("SELECT * FROM session_stats"), before);
});

test("deleteSession leaves no row of the session in any table", async () => {
  const make = async () => {
    const { id } = await call("createSession");
    await call("insertVocalizationEvent", id, 1000, "bark", 0.5);
    await call("insertVocalizationEvent", id, 2000, "whimper", 0.5);
    await call("endSession", id, 60);
    await call("computeSessionStats", id);
    await call("insertEpisode", id, { startMs: 1000, endMs: 2000, vocalizationCount: 2, types: ["bark", "whimper"], cutBySessionEnd: false });
    return id;
  };
  const doomed = await make();
  const kept = await make();
  await call("deleteSession", doomed);
  const tables = [["sessions", "id"], ["vocalization_events", "session_id"], ["session_stats", "session_id"], ["distress_episodes", "session_id"]];
  for (const [table, column] of tables) {
    assert.equal(await count(table, `${column} = $1`, [doomed]), 0, table);
    assert.ok((await count(table, `${column} = $1`, [kept])) > 0, `${table} keeps the other session`);
  }
});

test("an episode is stored open at its start, then ended, with its alert's outcome; a session's episodes come back earliest first", async () => {
  const { id } = await call("createSession");
  const open = await call("insertEpisode", id, { startMs: 252000.4, endMs: null, vocalizationCount: 3, types: ["bark", "howl"], cutBySessionEnd: false });
  const earlier = await call(
    "insertEpisode",
    id,
    { startMs: 1000, endMs: 9000, vocalizationCount: 4, types: ["yip"], cutBySessionEnd: false },
    "cooldown",
  );
  assert.deepEqual((await call("listOpenEpisodes", id)).map((e) => e.id), [open.id]);
  await call("recordEpisodeAlert", open.id, "sent", "2026-12-19T20:41:00.000Z");
  await call("endEpisode", open.id, { endMs: 300000, vocalizationCount: 5, types: ["bark", "howl", "whimper"], cutBySessionEnd: true });
  assert.deepEqual(await call("listOpenEpisodes", id), []);
  const rows = await call("getSessionEpisodes", id);
  assert.deepEqual(
    rows.map(({ id: rowId, session_id, ...rest }) => [rowId, session_id, rest]),
    [
      [earlier.id, id, { start_ms: 1000, end_ms: 9000, vocalization_count: 4, types: "yip", alert_status: "cooldown", alert_at: null, cut_by_session_end: 0 }],
      [
        open.id,
        id,
        { start_ms: 252000, end_ms: 300000, vocalization_count: 5, types: "bark,howl,whimper", alert_status: "sent", alert_at: "2026-12-19T20:41:00.000Z", cut_by_session_end: 1 },
      ],
    ],
  );
  // The table keeps to the statuses the app writes.
  const refused = await op("recordEpisodeAlert", open.id, "queued", null);
  assert.match(refused.err ?? "", /CHECK constraint failed/);
  assert.equal((await call("getSessionEpisodes", id))[1].alert_status, "sent");
});

test("savePetProfile creates row 1, then replaces its fields and keeps created_at", async () => {
  assert.equal(await call("getPetProfile"), null);
  const created = await call("savePetProfile", { name: "Rex" });
  assert.deepEqual(
    { ...created, created_at: undefined, updated_at: undefined },
    { id: 1, name: "Rex", breed: null, birthdate: null, photo_path: null, telemetry_enabled: 0, created_at: undefined, updated_at: undefined },
  );

  const old = "2020-01-01 00:00:00";
  await execute("UPDATE pet_profile SET created_at = $1, updated_at = $1", [old]);
  const replaced = await call("savePetProfile", { name: "Max", breed: "Beagle", birthdate: "2020-02-02", telemetry_enabled: true });
  assert.equal(replaced.created_at, old);
  assert.notEqual(replaced.updated_at, old);
  assert.deepEqual(
    [replaced.name, replaced.breed, replaced.birthdate, replaced.telemetry_enabled],
    ["Max", "Beagle", "2020-02-02", 1],
  );

  // Without a consent value the stored one stays: a profile edit must not change it.
  const cleared = await call("savePetProfile", { name: "Max" });
  assert.deepEqual([cleared.breed, cleared.birthdate, cleared.telemetry_enabled], [null, null, 1]);
  const off = await call("savePetProfile", { name: "Max", telemetry_enabled: false });
  assert.equal(off.telemetry_enabled, 0);
  assert.equal(await count("pet_profile"), 1);
  assert.deepEqual(await call("getPetProfile"), off);
});

test("isTelemetryEnabled is true only when the stored value is exactly 1", async () => {
  assert.equal(await call("isTelemetryEnabled"), false, "no profile");
  await call("savePetProfile", { name: "Rex" });
  await execute("UPDATE pet_profile SET updated_at = '2020-01-01 00:00:00'");
  await call("setTelemetryEnabled", true);
  const row = (await select("SELECT telemetry_enabled, updated_at FROM pet_profile"))[0];
  assert.equal(row.telemetry_enabled, 1);
  assert.notEqual(row.updated_at, "2020-01-01 00:00:00");
  assert.equal(await call("isTelemetryEnabled"), true);

  for (const stored of [0, 2, -1, 1.5, "yes"]) {
    await execute("UPDATE pet_profile SET telemetry_enabled = $1", [stored]);
    assert.equal(await call("isTelemetryEnabled"), false, `stored ${JSON.stringify(stored)}`);
  }
  await call("setTelemetryEnabled", false);
  assert.equal((await select("SELECT telemetry_enabled FROM pet_profile"))[0].telemetry_enabled, 0);
});

test("a rejected statement fails the operation with the service's own text", async () => {
  const missing = 999999;
  const insert =
    "INSERT INTO vocalization_events (session_id, session_offset_ms, event_type, confidence, clip_path, scores_json) " +
    "VALUES ($1, $2, $3, $4, $5, $6)";
  const expected = await execute(insert, [missing, 0, "bark", 0.5, null, null]).then(
    () => assert.fail("the foreign key should refuse the event"),
    (text) => text,
  );
  assert.deepEqual(await op("insertVocalizationEvent", missing, 0, "bark", 0.5), { err: expected });
});

test("a failed load is not remembered: the next operation opens again, then the handle is kept", async () => {
  await openPage();
  const loads = [];
  await page.route("**/__bridge", async (route) => {
    const body = route.request().postData() ?? "";
    if (!body.includes('"plugin:sql|load"')) return route.continue();
    loads.push(body);
    if (loads.length === 1) {
      return route.fulfill({ status: 200, contentType: "application/json", body: '{"err":"database is locked"}' });
    }
    return route.continue();
  });
  try {
    assert.deepEqual(await op("getPetProfile"), { err: "database is locked" });
    assert.deepEqual(await op("getPetProfile"), { ok: null });
    assert.deepEqual(await op("isTelemetryEnabled"), { ok: false });
    assert.equal(loads.length, 2, "one failed load, one that is kept");
    assert.deepEqual(JSON.parse(loads[1]), { cmd: "plugin:sql|load", args: { db: DB } });
  } finally {
    await page.unroute("**/__bridge");
  }
});

test("correctEvent stores the correction and the corrected figures together, or neither", async () => {
  const { id } = await call("createSession");
  const bark = await call("insertVocalizationEvent", id, 10000, "bark", 0.9);
  const growl = await call("insertVocalizationEvent", id, 70000, "growl", 0.5);
  await call("endSession", id, 120);
  const detected = await call("computeSessionStats", id);
  const figures = async () => (await select("SELECT total_vocalizations, time_to_first_seconds, bark_count, whimper_count FROM session_stats WHERE session_id = $1", [id]))[0];
  const corrections = async () => select("SELECT id, event_type, quote(corrected_type) AS corrected, dismissed FROM vocalization_events WHERE session_id = $1 ORDER BY id", [id]);

  const dismissed = await call("correctEvent", id, bark.id, { kind: "dismiss" });
  assert.deepEqual(
    { total: dismissed.stats.total_vocalizations, first: dismissed.stats.time_to_first_seconds, barks: dismissed.stats.bark_count },
    { total: 1, first: 70, barks: 0 },
  );
  assert.deepEqual(dismissed.events.map((e) => [e.id, e.event_type, e.dismissed]), [[bark.id, "bark", 1], [growl.id, "growl", 0]]);
  // A later recomputation, as the recovery makes, keeps the owner's word.
  await call("computeSessionStats", id);
  assert.deepEqual(await figures(), { total_vocalizations: 1, time_to_first_seconds: 70, bark_count: 0, whimper_count: 1 });

  // Nothing is written for a session or event that is not there, nor for an event of another session.
  const { id: other } = await call("createSession");
  const before = await corrections();
  for (const [sessionId, eventId, message] of [
    [id + 1000, bark.id, `Session ${id + 1000} not found`],
    [id, growl.id + 1000, `Event ${growl.id + 1000} not found in session ${id}`],
    [other, growl.id, `Event ${growl.id} not found in session ${other}`],
  ]) {
    assert.deepEqual(await op("correctEvent", sessionId, eventId, { kind: "retype", type: "howl" }), { err: message });
  }
  assert.deepEqual(await corrections(), before);

  // A statistics row that cannot be written takes the correction back with it.
  await execute("CREATE TEMP TRIGGER refuse_stats BEFORE INSERT ON main.session_stats BEGIN SELECT RAISE(ABORT, 'stats refused'); END");
  try {
    const failed = await op("correctEvent", id, growl.id, { kind: "retype", type: "bark" });
    assert.match(failed.err, /stats refused/);
  } finally {
    await execute("DROP TRIGGER temp.refuse_stats");
  }
  assert.deepEqual(await corrections(), before);
  assert.deepEqual(await figures(), { total_vocalizations: 1, time_to_first_seconds: 70, bark_count: 0, whimper_count: 1 });

  await call("correctEvent", id, bark.id, { kind: "restore" });
  const restored = await figures();
  assert.deepEqual(restored, {
    total_vocalizations: detected.total_vocalizations,
    time_to_first_seconds: detected.time_to_first_seconds,
    bark_count: detected.bark_count,
    whimper_count: detected.whimper_count,
  });
});
