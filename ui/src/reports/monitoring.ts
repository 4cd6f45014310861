// Whether a session was heard well enough to be judged. A session not
// listening for more than half its length has no grade, earns nothing and
// counts in no figure; the report and the history say why instead.

import { isMonitored, type Session } from "@/data";
import { formatMinSec } from "@/lib/format";

type Gap = Pick<Session, "monitored" | "unheard_seconds" | "unheard_reason" | "duration_seconds">;

export { isMonitored };

/** The stored reason, or the general one for a row without it. */
export function gapReason(session: Pick<Session, "unheard_reason">): string {
  return session.unheard_reason || "the microphone stopped";
}

/** The history row's line under a session that was not monitored. */
export function notMonitoredLine(session: Gap): string {
  return `Not monitored — ${gapReason(session)}`;
}

/** The report's sentence in place of the grade. */
export function notMonitoredReport(session: Gap): string {
  const length = Math.max(0, session.duration_seconds ?? 0);
  const heard = Math.max(0, length - (session.unheard_seconds ?? 0));
  return (
    `HoundLog heard only ${formatMinSec(heard)} of this ${formatMinSec(length)} session, so it has no grade and counts in no ` +
    `figure: quiet that was not heard says nothing about how the dog did. It stopped listening because ${gapReason(session)}.`
  );
}

/** For a monitored session with a gap: how long it was not heard, or null without one. */
export function shortGapNote(session: Gap): string | null {
  const unheard = session.unheard_seconds ?? 0;
  if (!isMonitored(session) || unheard <= 0) return null;
  const heard = Math.max(0, (session.duration_seconds ?? 0) - unheard);
  return `Not heard for ${formatMinSec(unheard)} of this session: ${gapReason(session)}. The figures are of the ${formatMinSec(heard)} it heard.`;
}
