import { describe, expect, it } from "vitest";
import { formatSessionDate, formatSessionTime, formatShortDate, parseUtcTimestamp } from "./timestamps";

describe("parseUtcTimestamp", () => {
  it.each([
    ["2026-12-15 23:30:00", "2026-12-15T23:30:00.000Z"],
    ["2026-12-15T23:30:00", "2026-12-15T23:30:00.000Z"],
    ["2026-02-28 00:00", "2026-02-28T00:00:00.000Z"],
    ["2026-12-15 23:30:00.25", "2026-12-15T23:30:00.250Z"],
  ])("reads %s as UTC", (text, iso) => {
    expect(parseUtcTimestamp(text).toISOString()).toBe(iso);
  });

  it.each(["", "yesterday", "2026-12-15", "15/12/2026 10:00"])("gives an invalid date for %j", (text) => {
    expect(Number.isNaN(parseUtcTimestamp(text).getTime())).toBe(true);
  });
});

describe("local texts of a stored UTC timestamp", () => {
  // Late evening UTC is already the next day in Tokyo and still the same day in New York.
  const late = "2026-12-15 23:30:00";
  it.each([
    ["America/New_York", "Tue, Dec 15, 2026", "6:30 PM", "Dec 15"],
    ["Asia/Tokyo", "Wed, Dec 16, 2026", "8:30 AM", "Dec 16"],
    ["UTC", "Tue, Dec 15, 2026", "11:30 PM", "Dec 15"],
  ])("in %s", (timeZone, date, time, short) => {
    const options = { locale: "en-US", timeZone };
    expect(formatSessionDate(late, options)).toBe(date);
    expect(formatSessionTime(late, options)).toBe(time);
    expect(formatShortDate(late, options)).toBe(short);
  });

  it("keeps two-digit minutes and an unpadded hour", () => {
    expect(formatSessionTime("2026-01-05 09:05:00", { locale: "en-US", timeZone: "UTC" })).toBe("9:05 AM");
  });

  it("writes nothing for an unreadable timestamp", () => {
    expect(formatSessionDate("not a time")).toBe("");
  });
});
