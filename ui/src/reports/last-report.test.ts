import { describe, expect, it } from "vitest";
import type { Session, SessionStats } from "@/data";
import { lastReportFigures } from "./last-report";

const session = { id: 7, duration_seconds: 600, monitored: 1 } as Session;
const stats = {
  total_vocalizations: 5,
  vocalizations_per_minute: 0.5,
  quiet_ratio: 0.98,
  time_to_first_seconds: 400,
  bark_count: 3,
  howl_count: 1,
  whimper_count: 1,
} as SessionStats;
const counts = { vocalizations: 5, bark: 3, howl: 1, whimper: 1 };

describe("lastReportFigures", () => {
  it.each([
    { name: "a monitored session has its calm score and grade", input: { session, stats }, want: { calmScore: 84, grade: "A-", counts, durationSeconds: 600 } },
    { name: "a session not heard has counts, no grade", input: { session: { ...session, monitored: 0 }, stats }, want: { calmScore: null, grade: null, counts, durationSeconds: 600 } },
    { name: "a session without statistics has no figures", input: { session, stats: null }, want: null },
    { name: "no such session", input: { stats: null }, want: null },
  ])("$name", ({ input, want }) => expect(lastReportFigures(input)).toEqual(want));
});
