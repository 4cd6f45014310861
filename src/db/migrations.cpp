#include "db/migrations.h"

namespace hl::db {

namespace {

// Indentation and line feeds are part of these texts (see migrations.h):
// never reformat them, and keep the editor from trimming the final blanks.
constexpr std::string_view kCreateTables = R"SQL(
                CREATE TABLE IF NOT EXISTS sessions (
                    id INTEGER PRIMARY KEY AUTOINCREMENT,
                    started_at TEXT NOT NULL DEFAULT (datetime('now')),
                    ended_at TEXT,
                    notes TEXT,
                    duration_seconds INTEGER
                );

                CREATE TABLE IF NOT EXISTS vocalization_events (
                    id INTEGER PRIMARY KEY AUTOINCREMENT,
                    session_id INTEGER NOT NULL,
                    timestamp TEXT NOT NULL DEFAULT (datetime('now')),
                    session_offset_ms INTEGER NOT NULL,
                    event_type TEXT NOT NULL,
                    confidence REAL NOT NULL,
                    clip_path TEXT,
                    FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE
                );

                CREATE TABLE IF NOT EXISTS session_stats (
                    id INTEGER PRIMARY KEY AUTOINCREMENT,
                    session_id INTEGER NOT NULL UNIQUE,
                    total_vocalizations INTEGER NOT NULL DEFAULT 0,
                    vocalizations_per_minute REAL NOT NULL DEFAULT 0.0,
                    time_to_first_seconds REAL,
                    longest_quiet_streak_seconds REAL NOT NULL DEFAULT 0.0,
                    quiet_ratio REAL NOT NULL DEFAULT 1.0,
                    bark_count INTEGER NOT NULL DEFAULT 0,
                    howl_count INTEGER NOT NULL DEFAULT 0,
                    whimper_count INTEGER NOT NULL DEFAULT 0,
                    FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE
                );

                CREATE INDEX IF NOT EXISTS idx_events_session ON vocalization_events(session_id);
                CREATE INDEX IF NOT EXISTS idx_events_timestamp ON vocalization_events(timestamp);
                CREATE INDEX IF NOT EXISTS idx_stats_session ON session_stats(session_id);
            )SQL";

constexpr std::string_view kHiddenAndPetProfile = R"SQL(
                ALTER TABLE sessions ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;

                CREATE TABLE IF NOT EXISTS pet_profile (
                    id INTEGER PRIMARY KEY CHECK (id = 1),
                    name TEXT NOT NULL DEFAULT '',
                    breed TEXT,
                    birthdate TEXT,
                    photo_path TEXT,
                    created_at TEXT NOT NULL DEFAULT (datetime('now')),
                    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
                );
            )SQL";

}  // namespace

const std::vector<Migration>& houndlog_migrations() {
    static const std::vector<Migration> list{
        {1, "create sessions and vocalization_events tables", kCreateTables},
        {2, "add hidden column and pet_profile table", kHiddenAndPetProfile},
        {3, "add scores_json column to vocalization_events",
         "ALTER TABLE vocalization_events ADD COLUMN scores_json TEXT;"},
        {4, "add title column to sessions", "ALTER TABLE sessions ADD COLUMN title TEXT;"},
        {5, "add telemetry_enabled column to pet_profile",
         "ALTER TABLE pet_profile ADD COLUMN telemetry_enabled INTEGER NOT NULL DEFAULT 0;"},
        // Where a filmed session's recording begins and where each detected
        // sound begins, as session offsets in ms, so that the clips of a
        // session recovered after a crash are cut where their sounds are.
        {6, "add recording timing columns",
         "ALTER TABLE sessions ADD COLUMN recording_start_ms INTEGER;\n"
         "ALTER TABLE vocalization_events ADD COLUMN sound_offset_ms INTEGER;"},
        // How long a live session was not listening (its microphone ended or
        // failed), why, and whether it was monitored at all: a session not
        // listening for more than half its length gets no grade and counts in
        // no figure.
        {7, "add listening gap columns",
         "ALTER TABLE sessions ADD COLUMN unheard_seconds INTEGER NOT NULL DEFAULT 0;\n"
         "ALTER TABLE sessions ADD COLUMN unheard_reason TEXT;\n"
         "ALTER TABLE sessions ADD COLUMN monitored INTEGER NOT NULL DEFAULT 1;"},
        // Distress episodes, stored with their session as they start (end_ms
        // stays null while one goes on, so a process killed inside one leaves
        // it for the recovery to close), and whether their alert went out.
        {8, "add distress_episodes table",
         "CREATE TABLE distress_episodes (\n"
         "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,\n"
         "    start_ms INTEGER NOT NULL,\n"
         "    end_ms INTEGER,\n"
         "    vocalization_count INTEGER NOT NULL,\n"
         "    types TEXT NOT NULL,\n"
         "    alert_status TEXT CHECK (alert_status IN ('sent', 'cooldown', 'quiet', 'off')),\n"
         "    alert_at TEXT,\n"
         "    cut_by_session_end INTEGER NOT NULL DEFAULT 0\n"
         ");\n"
         "CREATE INDEX idx_episodes_session ON distress_episodes(session_id);"},
        {9, "add training plan and session context columns",
         "ALTER TABLE sessions ADD COLUMN planned_seconds INTEGER CHECK (planned_seconds BETWEEN 30 AND 28800);\n"
         "ALTER TABLE sessions ADD COLUMN owner_verdict TEXT CHECK (owner_verdict IN ('fine', 'stress'));\n"
         "ALTER TABLE sessions ADD COLUMN owner_stress_seconds INTEGER;\n"
         "ALTER TABLE sessions ADD COLUMN context_who_left TEXT;\n"
         "ALTER TABLE sessions ADD COLUMN context_exercise TEXT CHECK (context_exercise IN ('none', 'walk', 'play', 'training'));\n"
         "ALTER TABLE sessions ADD COLUMN context_meal INTEGER CHECK (context_meal IN (0, 1));\n"
         "ALTER TABLE sessions ADD COLUMN context_medication TEXT;\n"
         "ALTER TABLE sessions ADD COLUMN context_note TEXT;"},
        // The owner's corrections of a detection: another type, or not a
        // vocalization at all. The detector's own type stays in event_type,
        // so a correction can be undone and the detector judged against it.
        // Each detection's YAMNet embedding (1024 16-bit floats, Base64: the
        // SQL bridge binds text, not blobs) lets the dismissed ones teach the
        // detector, which marks a detection like them probably_not.
        {10, "add vocalization correction and embedding columns",
         "ALTER TABLE vocalization_events ADD COLUMN corrected_type TEXT\n"
         "    CHECK (corrected_type IN ('bark', 'yip', 'howl', 'growl', 'whimper'));\n"
         "ALTER TABLE vocalization_events ADD COLUMN dismissed INTEGER NOT NULL DEFAULT 0 CHECK (dismissed IN (0, 1));\n"
         "ALTER TABLE vocalization_events ADD COLUMN probably_not INTEGER NOT NULL DEFAULT 0 CHECK (probably_not IN (0, 1));\n"
         "ALTER TABLE vocalization_events ADD COLUMN embedding_f16 TEXT;"},
        // A session's motion from the camera (one byte a second, Base64; the
        // door zone's beside it when the owner drew one), the restless
        // periods found in it, and the door and destruction sounds heard,
        // which are not vocalizations and count in no vocalization figure.
        {11, "add session_motion, restless_periods and sound_events tables",
         "CREATE TABLE session_motion (\n"
         "    session_id INTEGER PRIMARY KEY REFERENCES sessions(id) ON DELETE CASCADE,\n"
         "    per_second TEXT NOT NULL,\n"
         "    door_zone_per_second TEXT\n"
         ");\n"
         "CREATE TABLE restless_periods (\n"
         "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,\n"
         "    start_ms INTEGER NOT NULL,\n"
         "    end_ms INTEGER NOT NULL\n"
         ");\n"
         "CREATE INDEX idx_restless_session ON restless_periods(session_id);\n"
         "CREATE TABLE sound_events (\n"
         "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
         "    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,\n"
         "    offset_ms INTEGER NOT NULL,\n"
         "    kind TEXT NOT NULL CHECK (kind IN ('scratch', 'knock', 'door', 'destruction')),\n"
         "    confidence REAL NOT NULL\n"
         ");\n"
         "CREATE INDEX idx_sound_events_session ON sound_events(session_id);"},
    };
    return list;
}

}  // namespace hl::db
