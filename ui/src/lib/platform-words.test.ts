import { describe, expect, it } from "vitest";
import { cameraHelp, desktopKind, revealLabel } from "./platform-words";

describe("platform words", () => {
  it.each([
    ["WebKitGTK on Linux", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", "linux"],
    ["Chromium on Linux", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36", "linux"],
    ["macOS", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15", "mac"],
    ["Android, which says Linux too", "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 Chrome/156.0 Mobile Safari/537.36", "other"],
    ["Windows", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/156.0 Safari/537.36", "other"],
  ])("%s", (_name, userAgent, kind) => {
    expect(desktopKind(userAgent)).toBe(kind);
  });

  it("names Linux's own places, and keeps the macOS words on a Mac", () => {
    expect(revealLabel("linux")).toBe("Show in Folder");
    expect(cameraHelp("linux")).not.toMatch(/System Settings|Privacy & Security/);
    expect(cameraHelp("linux")).toMatch(/no other app .* is using the camera/);
    expect(revealLabel("mac")).toBe(" Finder");
    expect(cameraHelp("mac")).toBe("Please grant camera permission in System Settings > Privacy & Security > Camera.");
  });
});
