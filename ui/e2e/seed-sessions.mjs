// Seeds sessions and their statistics straight into the SQL service of a
// running `houndlog --serve`, a few statements for any number of sessions.
const DB = "sqlite:houndlog.db";

export const sqlSelect = (server, query, values = []) => server.bridge("plugin:sql|select", { db: DB, query, values });
export const sqlExecute = (server, query, values = []) => server.bridge("plugin:sql|execute", { db: DB, query, values });

export async function seedProfile(server, name) {
  await sqlExecute(
    server,
    "INSERT OR REPLACE INTO pet_profile (id, name, breed, birthdate, photo_path, telemetry_enabled, updated_at) VALUES (1, $1, NULL, NULL, NULL, 0, datetime('now'))",
    [name],
  );
}

export async function clearSessions(server) {
  for (const table of ["vocalization_events", "session_stats", "sessions"]) await sqlExecute(server, `DELETE FROM ${table}`);
}

/** Figures of a plain finished session: 4 vocalizations, 0.4/min, first after 120 s, 87.5 % quiet. */
export const DEFAULT_STATS = { total: 4, rate: 0.4, ttf: 120, streak: 600, quiet: 0.875, barks: 2, howls: 1, whimpers: 1 };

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
const utcText = (ms) => {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
};

/** One multi-row INSERT: `columns` and one array of values per row. */
async function insertRows(server, table, columns, rows) {
  const per = columns.length;
  // SQLite binds at most 32766 values per statement.
  const chunk = Math.floor(30000 / per);
  for (let start = 0; start < rows.length; start += chunk) {
    const part = rows.slice(start, start + chunk);
    const tuples = part.map((_, r) => `(${columns.map((_, c) => `$${r * per + c + 1}`).join(", ")})`);
    await sqlExecute(server, `INSERT INTO ${table} (${columns.join(", ")}) VALUES ${tuples.join(", ")}`, part.flat());
  }
}

/**
 * Adds sessions and answers their ids in start order. Either `count` finished
 * sessions of 30 min, started every `spacingHours` (1) from 2026-01-01 08:00 UTC, or `rows` with
 * any of `started_at`, `ended_at` (null for a running session),
 * `duration_seconds`, `title`, `hidden`. `stats(i)` gives session i's figures:
 * true (the default) for DEFAULT_STATS, false for none, or an object of
 * figures; `varied` gives every session wandering figures.
 */
export async function seedSessions(server, { count, rows, stats = () => true, varied = false, spacingHours = 1 }) {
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
    return [started, ended, duration, row.title ?? null, row.hidden ?? 0];
  });
  const [{ top }] = await sqlSelect(server, "SELECT COALESCE(MAX(id), 0) AS top FROM sessions");
  await insertRows(server, "sessions", ["started_at", "ended_at", "duration_seconds", "title", "hidden"], full);
  const ids = (await sqlSelect(server, "SELECT id FROM sessions WHERE id > $1 ORDER BY id", [top])).map((r) => r.id);

  const statRows = [];
  ids.forEach((id, i) => {
    const choice = varied ? variedStats(i, ids.length) : stats(i);
    if (choice === false) return;
    const s = choice === true ? DEFAULT_STATS : choice;
    statRows.push([id, s.total, s.rate, s.ttf, s.streak, s.quiet, s.barks, s.howls, s.whimpers]);
  });
  await insertRows(
    server,
    "session_stats",
    [
      "session_id",
      "total_vocalizations",
      "vocalizations_per_minute",
      "time_to_first_seconds",
      "longest_quiet_streak_seconds",
      "quiet_ratio",
      "bark_count",
      "howl_count",
      "whimper_count",
    ],
    statRows,
  );
  return ids;
}
