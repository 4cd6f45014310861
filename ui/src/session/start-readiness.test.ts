import { describe, expect, it } from "vitest";
import { startBlocker } from "./start-readiness";

const mic = { deviceId: "m1", label: "USB mic" };

describe("startBlocker", () => {
  it.each([
    ["devices not listed yet: a start may try, and says why if it fails", null, null],
    ["a microphone", { microphones: [mic], cameras: [] }, null],
    ["no microphone, a camera", { microphones: [], cameras: [{ deviceId: "c", label: "Cam" }] }, "No microphone found."],
    ["nothing at all", { microphones: [], cameras: [] }, "No microphone found."],
    ["a microphone the webview may not use", { microphones: [mic], cameras: [], microphoneBlocked: true as const }, "HoundLog may not use the microphone."],
  ])("%s", (_name, devices, reason) => {
    const blocker = startBlocker(devices);
    expect(blocker?.reason ?? null).toBe(reason);
    if (blocker) expect(blocker.fix.length).toBeGreaterThan(0);
  });
});
