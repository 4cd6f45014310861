// Words that name the desktop's own places: the file manager, the settings
// where the camera is allowed. The app runs on Linux (WebKitGTK, or Chromium
// in serve mode), where macOS's Finder and System Settings do not exist.

export type DesktopKind = "linux" | "mac" | "other";

export function desktopKind(userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): DesktopKind {
  if (/android/i.test(userAgent)) return "other";
  if (/linux|x11|cros/i.test(userAgent)) return "linux";
  if (/mac os x|macintosh/i.test(userAgent)) return "mac";
  return "other";
}

/** The reel's button that opens the file manager on the file. */
export function revealLabel(kind: DesktopKind = desktopKind()): string {
  return kind === "mac" ? " Finder" : "Show in Folder";
}

/** The camera alert's advice after its first line and a blank line. */
export function cameraHelp(kind: DesktopKind = desktopKind()): string {
  if (kind === "linux") {
    return (
      "Check that no other app (a video call, another browser) is using the camera, that the camera is plugged in, " +
      "and that it is listed on the Monitor screen under the Start button. Then start again."
    );
  }
  return "Please grant camera permission in System Settings > Privacy & Security > Camera.";
}
