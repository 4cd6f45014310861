// How old the dog was on the day of a session, for the report's age badge.

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

interface CalendarDate {
  year: number;
  /** 1 to 12. */
  month: number;
  day: number;
}

function parseBirthdate(text: string | null | undefined): CalendarDate | null {
  const m = ISO_DATE.exec(text?.trim() ?? "");
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const probe = new Date(Date.UTC(year, month - 1, day));
  // 2023-02-30 is not a date anyone was born on.
  if (probe.getUTCFullYear() !== year || probe.getUTCMonth() !== month - 1 || probe.getUTCDate() !== day) return null;
  return { year, month, day };
}

/**
 * "2y", "1y 3mo", "1y", "5mo", "3w" or "4d" from the birthdate (YYYY-MM-DD)
 * to the session's local calendar date; null when the birthdate is missing or
 * unreadable. A birthdate after the session reads "0d".
 */
export function ageText(birthdate: string | null | undefined, sessionDate: CalendarDate): string | null {
  const born = parseBirthdate(birthdate);
  if (!born) return null;
  let years = sessionDate.year - born.year;
  let months = sessionDate.month - born.month;
  if (sessionDate.day < born.day) months -= 1;
  if (months < 0) {
    years -= 1;
    months += 12;
  }
  if (years >= 2) return `${years}y`;
  if (years === 1) return months > 0 ? `1y ${months}mo` : "1y";
  if (years === 0 && months >= 1) return `${months}mo`;
  const dayMs = 86_400_000;
  const days = Math.max(
    0,
    Math.round(
      (Date.UTC(sessionDate.year, sessionDate.month - 1, sessionDate.day) - Date.UTC(born.year, born.month - 1, born.day)) / dayMs,
    ),
  );
  return days >= 7 ? `${Math.floor(days / 7)}w` : `${days}d`;
}

/** The local calendar date of a Date. */
export function localCalendarDate(at: Date): CalendarDate {
  return { year: at.getFullYear(), month: at.getMonth() + 1, day: at.getDate() };
}
