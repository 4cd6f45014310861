// Whether a live session can start: it needs a microphone to listen with, or
// it would be graded on silence it never heard. Pure, so the rules are tested
// with plain device lists.

import type { CaptureDevices } from "@/capture/devices";

export interface StartBlocker {
  /** What is wrong, as the disabled button's reason. */
  reason: string;
  /** How to fix it. */
  fix: string;
}

/**
 * Why Start is unavailable, or null when it may be pressed. Devices not yet
 * listed (null) never block: a start that then fails says why.
 */
export function startBlocker(devices: CaptureDevices | null): StartBlocker | null {
  if (!devices) return null;
  if (devices.microphoneBlocked) {
    return {
      reason: "HoundLog may not use the microphone.",
      fix: "Allow microphone access for HoundLog in the system's privacy settings, then check again.",
    };
  }
  if (devices.microphones.length === 0) {
    return {
      reason: "No microphone found.",
      fix: "Plug in a microphone or switch it on and check that the system's sound settings list it as an input. HoundLog looks again when a device is plugged in.",
    };
  }
  return null;
}
