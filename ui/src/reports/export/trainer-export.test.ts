import { parse } from "csv-parse/sync";
import { describe, expect, it } from "vitest";
import type { DistressEpisode, SessionWithStats } from "@/data";
import { CSV_COLUMNS, trainerCsv, trainerJson, type ExportSession } from "./trainer-export";

const row = (over: Partial<SessionWithStats>): SessionWithStats => ({
  id: 1,
  session_id: 1,
  started_at: "2026-12-19 08:05:00",
  ended_at: "2026-12-19 08:15:00",
  notes: null,
  duration_seconds: 600,
  hidden: 0,
  title: null,
  total_vocalizations: 4,
  vocalizations_per_minute: 0.4,
  time_to_first_seconds: 190,
  longest_quiet_streak_seconds: 300,
  quiet_ratio: 0.9,
  bark_count: 3,
  howl_count: 1,
  whimper_count: 0,
  ...over,
});
const episode = (startMs: number): DistressEpisode => ({
  id: 1,
  session_id: 1,
  start_ms: startMs,
  end_ms: startMs + 10_000,
  vocalization_count: 3,
  types: "bark,howl",
  alert_status: "sent",
  alert_at: null,
  cut_by_session_end: 0,
});

const SESSIONS: ExportSession[] = [
  { row: row({ planned_seconds: 600 }), episodes: [episode(190_000)], events: [] },
  {
    row: row({
      session_id: 2,
      started_at: "2026-12-20 23:30:00",
      planned_seconds: 300,
      duration_seconds: 3725,
      owner_verdict: "fine",
      notes: 'Said "bye", then left,\nquietly',
      context_who_left: "Zoë",
      context_exercise: "walk",
      context_meal: 1,
      context_medication: "trazodone; 50 mg",
    }),
    episodes: [episode(4_000_000)],
    events: [],
  },
  { row: row({ session_id: 3, planned_seconds: null }), episodes: [], events: [] },
];

describe("the trainer's CSV", () => {
  it("reads back with a real CSV parser: quoting, line breaks, accents and the figures", () => {
    const text = trainerCsv(SESSIONS, { timeZone: "Europe/Paris" });
    expect(text.startsWith("\ufeff")).toBe(true);
    expect(text).toContain("\r\n");
    const records: string[][] = parse(text, { bom: true });
    expect(records[0]).toEqual([...CSV_COLUMNS]);
    expect(records.slice(1)).toEqual([
      ["2026-12-19", "09:05", "10:00", "10:00", "3:10", "over threshold at 3:10", "3", "1", "0", "77", "B+", "", "", "", "", "", ""],
      // Past midnight in Paris; the owner's word wins; an episode after the finish has no time.
      ["2026-12-21", "00:30", "5:00", "1:02:05", "", "below threshold", "3", "1", "0", "77", "B+", "Zoë", "Walk", "Yes", "trazodone; 50 mg", "", 'Said "bye", then left,\nquietly'],
      ["2026-12-19", "09:05", "", "10:00", "", "no plan", "3", "1", "0", "77", "B+", "", "", "", "", "", ""],
    ]);
  });
});

describe("the trainer's JSON", () => {
  it("holds each session with its statistics, episodes and context", () => {
    const out = JSON.parse(trainerJson("Rex", SESSIONS, new Date(Date.UTC(2026, 11, 21))));
    expect(out.dog).toBe("Rex");
    expect(out.sessions).toHaveLength(3);
    expect(out.sessions[0]).toMatchObject({
      id: 1,
      startedAt: "2026-12-19T08:05:00.000Z",
      plannedSeconds: 600,
      outcome: { kind: "over", atSeconds: 190, by: "detector" },
      statistics: { barks: 3, howls: 1, whimpers: 0, quietRatio: 0.9 },
      episodes: [{ startMs: 190_000, endMs: 200_000, vocalizations: 3, types: ["bark", "howl"], alertStatus: "sent" }],
    });
    expect(out.sessions[1].context).toEqual({ whoLeft: "Zoë", exercise: "walk", meal: true, medication: "trazodone; 50 mg", note: "" });
  });
});
