import { describe, expect, it } from "vitest";
import { addMonths, formatDateValue, monthCells, parseDateValue, yearPage, dateValue } from "./calendar";

describe("calendar", () => {
  it.each([
    ["2020-02-29", "February 29, 2020"],
    ["2021-03-05", "March 5, 2021"],
    ["", ""],
    ["2021-3-5", ""],
  ])("formats %j as %j", (value, text) => {
    expect(formatDateValue(value)).toBe(text);
  });

  it.each([
    [{ year: 2024, month: 0 }, -1, { year: 2023, month: 11 }],
    [{ year: 2023, month: 11 }, 1, { year: 2024, month: 0 }],
    [{ year: 2024, month: 5 }, -18, { year: 2022, month: 11 }],
  ])("steps %j by %i months to %j", (from, delta, to) => {
    expect(addMonths(from, delta)).toEqual(to);
  });

  it("lays out February 2020 from a Saturday with its leap day", () => {
    const cells = monthCells({ year: 2020, month: 1 });
    expect(cells.slice(0, 6)).toEqual([null, null, null, null, null, null]);
    expect(cells[6]).toBe(1);
    expect(cells.at(-1)).toBe(29);
  });

  it("pages years in twelves", () => {
    expect(yearPage(2021)).toEqual([2016, 2017, 2018, 2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026, 2027]);
    expect(yearPage(2016)[0]).toBe(2016);
    expect(yearPage(2015)[0]).toBe(2004);
  });

  it("round-trips a value through parse and build", () => {
    const d = parseDateValue("2020-02-29")!;
    expect(dateValue(d.year, d.month, d.day)).toBe("2020-02-29");
  });
});
