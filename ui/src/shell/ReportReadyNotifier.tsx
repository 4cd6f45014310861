// Tells the owner on the desktop when a report card is ready while the
// window is not in front (none while it has the focus), and opens the report
// when the notification is clicked.

import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { getSessionWithStats, isMonitored } from "@/data";
import { useJobRegistry } from "@/jobs/JobsProvider";
import type { BridgeCall } from "@/platform/commands";
import type { DesktopEvents } from "@/platform/desktop";
import { calculateGrade } from "@/reports/grading";
import { displayName, useProfile } from "@/stores/profile";
import { justFinishedSessions, reportReadyTexts } from "./report-ready";

const windowHasFocus = () => document.hasFocus();

async function gradeOf(sessionId: number): Promise<string | null> {
  const { session, stats } = await getSessionWithStats(sessionId);
  if (!session || !stats || !isMonitored(session)) return null;
  return calculateGrade(stats.vocalizations_per_minute, stats.quiet_ratio, stats.time_to_first_seconds).letter;
}

export function ReportReadyNotifier({
  call,
  events,
  hasFocus = windowHasFocus,
}: {
  call: BridgeCall<"notify_desktop">;
  events: DesktopEvents;
  hasFocus?: () => boolean;
}) {
  const registry = useJobRegistry();
  const { profile } = useProfile();
  const name = displayName(profile);
  const navigate = useNavigate();
  // Clicks are read from the first notification on: before it there is nothing to click.
  const [notified, setNotified] = useState(false);

  useEffect(() => {
    let before = registry.getJobs();
    return registry.subscribe(() => {
      const after = registry.getJobs();
      const finished = justFinishedSessions(before, after);
      before = after;
      if (finished.length === 0 || hasFocus()) return;
      for (const sessionId of finished) {
        void gradeOf(sessionId)
          .catch(() => null)
          .then((grade) => call("notify_desktop", { ...reportReadyTexts(name, grade), openPath: `/session/${sessionId}` }))
          .then(() => setNotified(true))
          .catch((error: unknown) => console.error(`Failed to notify that report card ${sessionId} is ready:`, error));
      }
    });
  }, [registry, call, name, hasFocus]);

  useEffect(() => {
    if (!notified) return;
    return events.attach({
      open: (path) => {
        window.focus();
        navigate(path);
      },
    });
  }, [events, navigate, notified]);
  return null;
}
