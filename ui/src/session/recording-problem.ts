// A recording that stopped during a session, as the owner reads it: what
// happened, what is kept and still works, and what to do. The recorder's own
// text (the system's error) stays behind "Details".

import { formatClock } from "@/lib/format";

const DISK_FULL = /no space left on device|os error 28|enospc|disk is full|quota exceeded/i;

/** `stoppedAtSec`: the session clock when the recording stopped. */
export function recordingProblem(failure: string, stoppedAtSec: number): string {
  const at = formatClock(stoppedAtSec);
  if (DISK_FULL.test(failure)) {
    return `The disk is full. The recording up to ${at} is kept; detection goes on. Free some space to record again.`;
  }
  return `The recording stopped at ${at}. What was recorded up to then is kept; detection goes on. The next session records again.`;
}
