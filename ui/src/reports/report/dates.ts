// Dates on the report, in local time (stored timestamps are UTC: parseUtcTimestamp).

/** "Monday, March 4, 2024 at 9:05 AM" (in the page's locale). */
export function reportDateTime(at: Date, locale?: string): { date: string; time: string } {
  return {
    date: at.toLocaleDateString(locale, { weekday: "long", month: "long", day: "numeric", year: "numeric" }),
    time: at.toLocaleTimeString(locale, { hour: "numeric", minute: "2-digit" }),
  };
}

/** The card's date: long weekday, long month and day, without the year. */
export function cardDate(at: Date, locale?: string): string {
  return at.toLocaleDateString(locale, { weekday: "long", month: "long", day: "numeric" });
}
