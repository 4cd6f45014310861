// Calendar arithmetic for the date picker. Values are YYYY-MM-DD texts read
// as local calendar dates, never as instants, so no time zone can shift them.

export const MONTH_NAMES = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
];
export const WEEKDAY_ABBREVIATIONS = ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"];

export interface YearMonth {
  year: number;
  /** 0 = January. */
  month: number;
}

export function parseDateValue(value: string): { year: number; month: number; day: number } | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m) return null;
  return { year: Number(m[1]), month: Number(m[2]) - 1, day: Number(m[3]) };
}

export function dateValue(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, "0")}-${String(month + 1).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
}

/** "March 5, 2021"; "" for an empty or malformed value. */
export function formatDateValue(value: string): string {
  const d = parseDateValue(value);
  return d ? `${MONTH_NAMES[d.month]} ${d.day}, ${d.year}` : "";
}

export function addMonths({ year, month }: YearMonth, delta: number): YearMonth {
  const index = year * 12 + month + delta;
  return { year: Math.floor(index / 12), month: ((index % 12) + 12) % 12 };
}

export function daysInMonth({ year, month }: YearMonth): number {
  return new Date(year, month + 1, 0).getDate();
}

/** Leading blanks (weeks start on Sunday) followed by the days 1..n. */
export function monthCells(ym: YearMonth): (number | null)[] {
  const first = new Date(ym.year, ym.month, 1).getDay();
  const cells: (number | null)[] = Array(first).fill(null);
  for (let d = 1; d <= daysInMonth(ym); d++) cells.push(d);
  return cells;
}

/** The twelve years of the year view that holds `year`. */
export function yearPage(year: number): number[] {
  const start = Math.floor(year / 12) * 12;
  return Array.from({ length: 12 }, (_, i) => start + i);
}
