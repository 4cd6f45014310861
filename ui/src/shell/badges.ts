// Which badges the owner has collected: every milestone any finished session
// earned against the sessions before it, each counted once.
import type { SessionWithStats } from "@/data";
import { milestonesEarned } from "@/reports/milestones";

export function earnedBadgeIds(sessions: readonly SessionWithStats[]): Set<string> {
  const earned = new Set<string>();
  sessions.forEach((session, index) => {
    for (const m of milestonesEarned(session, sessions.slice(0, index))) earned.add(m.id);
  });
  return earned;
}
