import { describe, expect, it } from "vitest";
import { barSegments, sessionsBySize } from "./storage-figures";

describe("storage bar segments", () => {
  it.each([
    {
      what: "proportional parts in order clips, database, photos",
      stats: { total_bytes: 1000, clips_bytes: 600, db_bytes: 300, photos_bytes: 100 },
      widths: [["clips", 60], ["database", 30], ["photos", 10]],
    },
    {
      what: "a 0.5 % part still 2 % wide",
      stats: { total_bytes: 1000, clips_bytes: 5, db_bytes: 995, photos_bytes: 0 },
      widths: [["clips", 2], ["database", 99.5]],
    },
    {
      what: "no clips segment without clips",
      stats: { total_bytes: 4096, clips_bytes: 0, db_bytes: 4096, photos_bytes: 0 },
      widths: [["database", 100]],
    },
    { what: "nothing stored, no segment", stats: { total_bytes: 0, clips_bytes: 0, db_bytes: 0, photos_bytes: 0 }, widths: [] },
  ])("$what", ({ stats, widths }) => {
    expect(barSegments(stats).map((s) => [s.kind, s.widthPct])).toEqual(widths);
  });
});

it("lists sessions largest first without reordering the figures", () => {
  const sessions = [
    { session_id: "3", bytes: 10, file_count: 1 },
    { session_id: "12", bytes: 900, file_count: 4 },
    { session_id: "7", bytes: 50, file_count: 2 },
  ];
  expect(sessionsBySize(sessions).map((s) => s.session_id)).toEqual(["12", "7", "3"]);
  expect(sessions[0].session_id).toBe("3");
});
