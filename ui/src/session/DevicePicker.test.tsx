// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { CaptureDevice, DeviceKind } from "@/capture/devices";
import { DeviceChoice, menuEntryText } from "./DevicePicker";

afterEach(cleanup);

const usb: CaptureDevice = { deviceId: "usb-mic-0123456789", label: "USB Microphone" };
const built: CaptureDevice = { deviceId: "builtin-abcdefghij", label: "" };

describe("device line", () => {
  it.each<[string, DeviceKind, CaptureDevice[], string, string]>([
    ["no microphone", "audio", [], "", " No mic"],
    ["no camera", "video", [], "", " No camera"],
    ["one labelled microphone", "audio", [usb], "", "USB Microphone"],
    ["one camera without a label", "video", [built], "", "Camera"],
    ["one microphone without a label", "audio", [built], "", "Microphone"],
    ["several, the chosen one", "audio", [usb, built], "builtin-abcdefghij", "Unknown device"],
    ["several, the chosen one labelled", "audio", [built, usb], "usb-mic-0123456789", "USB Microphone"],
    ["several, a chosen one that is gone: the first", "audio", [usb, built], "unplugged", "USB Microphone"],
  ])("%s", (_, kind, devices, chosenId, text) => {
    const { container } = render(<DeviceChoice kind={kind} devices={devices} chosenId={chosenId} onChoose={() => {}} />);
    const part = container.querySelector(`[data-device-kind="${kind}"]`)!;
    expect(part.textContent).toBe(text);
    expect(part.classList.contains("text-destructive")).toBe(devices.length === 0);
    expect(part.tagName).toBe(devices.length > 1 ? "BUTTON" : "SPAN");
  });

  it("menu entries read the label, or the id's first 8 characters", () => {
    expect([usb, built].map(menuEntryText)).toEqual(["USB Microphone", "Device builtin-"]);
  });
});
