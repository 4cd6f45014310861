// Dates on the report. Stored timestamps are SQLite's UTC text
// ("YYYY-MM-DD HH:MM:SS"); the report shows them in local time.

/** The instant of a stored UTC timestamp; an Invalid Date when unreadable. */
export function parseStoredUtc(text: string): Date {
  const iso = text.trim().replace(" ", "T");
  return new Date(/[zZ]|[+-]\d{2}:?\d{2}$/.test(iso) ? iso : `${iso}Z`);
}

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
