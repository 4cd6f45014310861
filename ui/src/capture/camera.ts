// The camera with its sound, as a session films it: 640 × 480 at 10 pictures
// a second when the camera offers it, the raw microphone (no echo cancellation, noise suppression or
// gain control, which would smear a bark), and the devices the owner chose.

import { readStoredDevice } from "./devices";

export function cameraConstraints(videoDeviceId: string, audioDeviceId: string): MediaStreamConstraints {
  return {
    video: {
      width: { ideal: 640 },
      height: { ideal: 480 },
      // The recording and the phone take 5 pictures a second, and the
      // preview of a dog left alone needs no more than 10. A camera's usual
      // 30 had the page take in, convert and paint six times as many
      // pictures for nothing (15 cost about 3 % of a core more than 10).
      frameRate: { ideal: 10 },
      ...(videoDeviceId ? { deviceId: { exact: videoDeviceId } } : {}),
    },
    audio: {
      echoCancellation: false,
      noiseSuppression: false,
      autoGainControl: false,
      ...(audioDeviceId ? { deviceId: { exact: audioDeviceId } } : {}),
    },
  };
}

function deviceIsGone(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  return name === "OverconstrainedError" || name === "NotFoundError";
}

/**
 * Opens the chosen camera and microphone together. When a chosen device is
 * gone, the request is repeated with the system's default devices (the
 * choice stays stored). Other failures reach the caller.
 */
export async function openCamera(
  media: MediaDevices = navigator.mediaDevices,
  chosen: { video: string; audio: string } = { video: readStoredDevice("video"), audio: readStoredDevice("audio") },
): Promise<MediaStream> {
  try {
    return await media.getUserMedia(cameraConstraints(chosen.video, chosen.audio));
  } catch (error) {
    if ((!chosen.video && !chosen.audio) || !deviceIsGone(error)) throw error;
    console.warn(`A chosen capture device is not available (${String(error)}); using the default devices`);
    return media.getUserMedia(cameraConstraints("", ""));
  }
}

export function stopStream(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}
