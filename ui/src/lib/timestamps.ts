// Stored timestamps are SQLite's datetime('now') texts: UTC without a zone
// marker ("YYYY-MM-DD HH:MM:SS"). Read as-is, a browser would take them for
// local time, so they are parsed as UTC here and shown in local time.

/** The instant of a stored UTC timestamp; an Invalid Date when the text is not one. */
export function parseUtcTimestamp(text: string): Date {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?$/.exec(text.trim());
  if (!m) return new Date(NaN);
  const [, y, mo, d, h, mi, s = "0", frac = "0"] = m;
  const ms = Math.round(Number(`0.${frac}`) * 1000);
  return new Date(Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), ms));
}

/** Locale and zone for the texts below; the page's own when left out (tests pin them). */
export interface LocalTimeOptions {
  locale?: string;
  timeZone?: string;
}

// Building a formatter costs far more than using one (toLocaleString builds
// one per call), and a history of 500 rows formats a thousand texts.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(parts: Intl.DateTimeFormatOptions, { locale, timeZone }: LocalTimeOptions): Intl.DateTimeFormat {
  const key = JSON.stringify([locale ?? null, timeZone ?? null, parts]);
  let cached = formatters.get(key);
  if (!cached) {
    cached = new Intl.DateTimeFormat(locale, { ...parts, timeZone });
    formatters.set(key, cached);
  }
  return cached;
}

function format(text: string, parts: Intl.DateTimeFormatOptions, options: LocalTimeOptions): string {
  const date = parseUtcTimestamp(text);
  if (Number.isNaN(date.getTime())) return "";
  return formatter(parts, options).format(date);
}

/** "Tue, Dec 15, 2026": short weekday, short month, numeric day and year, in local time. */
export function formatSessionDate(text: string, options: LocalTimeOptions = {}): string {
  return format(text, { weekday: "short", month: "short", day: "numeric", year: "numeric" }, options);
}

/** "9:05 AM": numeric hour and two-digit minutes, in local time. */
export function formatSessionTime(text: string, options: LocalTimeOptions = {}): string {
  return format(text, { hour: "numeric", minute: "2-digit" }, options);
}

/** "Dec 15": short month and numeric day, in local time. */
export function formatShortDate(text: string, options: LocalTimeOptions = {}): string {
  return format(text, { month: "short", day: "numeric" }, options);
}
