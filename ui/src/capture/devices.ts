// Capture devices: listing microphones and cameras, the user's persisted
// choice of each, and opening the chosen one.
//
// A stored device that is no longer present (an unplugged USB microphone,
// a camera of another computer after a restore) falls back to the system's
// default device rather than failing the session; the choice stays stored,
// so the device is used again once it is back.

export type DeviceKind = "audio" | "video";

export const DEVICE_KEYS: Readonly<Record<DeviceKind, string>> = {
  audio: "houndlog-audio-device",
  video: "houndlog-video-device",
};

export interface CaptureDevice {
  deviceId: string;
  /** May be empty when the webview withholds labels. */
  label: string;
}

export interface CaptureDevices {
  microphones: CaptureDevice[];
  cameras: CaptureDevice[];
  /** The webview refused microphone access: listed devices cannot be opened. */
  microphoneBlocked?: true;
}

/** The stored device identifier; "" means no choice (the default device). */
export function readStoredDevice(kind: DeviceKind): string {
  try {
    return localStorage.getItem(DEVICE_KEYS[kind]) ?? "";
  } catch {
    return "";
  }
}

export function storeDevice(kind: DeviceKind, deviceId: string): void {
  localStorage.setItem(DEVICE_KEYS[kind], deviceId);
}

/**
 * Asks once for audio and video (only so the webview grants access and
 * reveals labels), then lists the devices. A refused or failed permission
 * request is ignored: the lists may then carry empty labels.
 */
export async function enumerateCaptureDevices(media: MediaDevices = navigator.mediaDevices): Promise<CaptureDevices> {
  let blocked = false;
  try {
    const stream = await media.getUserMedia({ audio: true, video: true });
    for (const track of stream.getTracks()) track.stop();
  } catch (error) {
    // No camera, or permission refused: enumerate what is visible anyway.
    blocked = (error as { name?: unknown } | null)?.name === "NotAllowedError";
  }
  const devices = await media.enumerateDevices();
  const pick = (kind: MediaDeviceKind) =>
    devices.filter((d) => d.kind === kind).map((d) => ({ deviceId: d.deviceId, label: d.label }));
  const listed: CaptureDevices = { microphones: pick("audioinput"), cameras: pick("videoinput") };
  if (blocked && listed.microphones.length > 0) listed.microphoneBlocked = true;
  return listed;
}

/** The microphone request: raw sound, no echo cancellation, noise suppression or gain control. */
export function microphoneConstraints(deviceId: string): MediaStreamConstraints {
  return {
    audio: {
      echoCancellation: false,
      noiseSuppression: false,
      autoGainControl: false,
      ...(deviceId ? { deviceId: { exact: deviceId } } : {}),
    },
    video: false,
  };
}

function deviceIsGone(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  return name === "OverconstrainedError" || name === "NotFoundError";
}

/**
 * Opens a capture stream for the stored device of `kind`, or the default
 * device when none is stored. When the stored device is gone, the request
 * is repeated for the default device. Other failures (permission refused,
 * device busy) reach the caller.
 *
 * @param constraintsFor builds the request; "" means the default device.
 */
export async function openStoredDevice(
  kind: DeviceKind,
  constraintsFor: (deviceId: string) => MediaStreamConstraints,
  media: MediaDevices = navigator.mediaDevices,
  storedId: string = readStoredDevice(kind),
): Promise<MediaStream> {
  try {
    return await media.getUserMedia(constraintsFor(storedId));
  } catch (error) {
    if (!storedId || !deviceIsGone(error)) throw error;
    console.warn(
      `Stored ${kind === "audio" ? "microphone" : "camera"} ${storedId} is not available (${String(error)}); using the default device`,
    );
    return media.getUserMedia(constraintsFor(""));
  }
}

export function openMicrophone(media: MediaDevices = navigator.mediaDevices, storedId?: string): Promise<MediaStream> {
  return openStoredDevice("audio", microphoneConstraints, media, storedId);
}

/**
 * The sound of a capture already open (the camera's, with its microphone),
 * for a second user: clones of its live sound tracks, which share the one
 * capture (one device opening, one clock) while each user stops only its own.
 * Null when the stream holds no live sound.
 */
export function shareSound(stream: MediaStream): MediaStream | null {
  const tracks = stream.getAudioTracks().filter((track) => track.readyState === "live");
  return tracks.length > 0 ? new MediaStream(tracks.map((track) => track.clone())) : null;
}
