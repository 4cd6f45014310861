// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  enumerateCaptureDevices,
  microphoneConstraints,
  openMicrophone,
  openStoredDevice,
  readStoredDevice,
  shareSound,
  storeDevice,
} from "./devices";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const domError = (name: string, message = name) => Object.assign(new Error(message), { name });

/** A stand-in for the webview's media devices: `present` ids exist, the rest are gone. */
function mediaDevices(options: { present?: string[]; permission?: Error; listing?: Partial<MediaDeviceInfo>[] } = {}) {
  const requests: MediaStreamConstraints[] = [];
  const stopped: string[] = [];
  const present = options.present ?? ["mic-1", "cam-1"];
  const media = {
    async getUserMedia(constraints: MediaStreamConstraints) {
      requests.push(constraints);
      if (options.permission) throw options.permission;
      for (const kind of ["audio", "video"] as const) {
        const c = constraints[kind];
        const wanted = typeof c === "object" ? (c.deviceId as { exact?: string } | undefined)?.exact : undefined;
        if (wanted && !present.includes(wanted)) throw domError("OverconstrainedError", "Invalid constraint");
      }
      const tracks = [constraints.audio && "audio-track", constraints.video && "video-track"].filter(Boolean) as string[];
      return { getTracks: () => tracks.map((id) => ({ stop: () => stopped.push(id) })), id: "stream" } as unknown as MediaStream;
    },
    async enumerateDevices() {
      return (options.listing ?? [
        { kind: "audioinput", deviceId: "mic-1", label: "USB Microphone" },
        { kind: "audiooutput", deviceId: "out-1", label: "Speakers" },
        { kind: "videoinput", deviceId: "cam-1", label: "" },
        { kind: "audioinput", deviceId: "default", label: "Default" },
      ]) as MediaDeviceInfo[];
    },
  } as unknown as MediaDevices;
  return { media, requests, stopped };
}

describe("stored choices", () => {
  it("an absent key reads as the empty string", () => {
    expect(readStoredDevice("audio")).toBe("");
    expect(readStoredDevice("video")).toBe("");
  });

  it("stores each choice under its own key", () => {
    storeDevice("audio", "mic-1");
    storeDevice("video", "cam-1");
    expect(localStorage.getItem("houndlog-audio-device")).toBe("mic-1");
    expect(localStorage.getItem("houndlog-video-device")).toBe("cam-1");
    expect(readStoredDevice("audio")).toBe("mic-1");
  });
});

describe("enumeration", () => {
  it("asks for permission once, stops those tracks, and lists microphones and cameras", async () => {
    const { media, requests, stopped } = mediaDevices();
    expect(await enumerateCaptureDevices(media)).toEqual({
      microphones: [
        { deviceId: "mic-1", label: "USB Microphone" },
        { deviceId: "default", label: "Default" },
      ],
      cameras: [{ deviceId: "cam-1", label: "" }],
    });
    expect(requests).toEqual([{ audio: true, video: true }]);
    expect(stopped).toEqual(["audio-track", "video-track"]);
  });

  it("still lists devices when the permission request fails", async () => {
    const { media } = mediaDevices({
      permission: domError("NotFoundError", "Requested device not found"),
      listing: [{ kind: "audioinput", deviceId: "", label: "" }],
    });
    expect(await enumerateCaptureDevices(media)).toEqual({ microphones: [{ deviceId: "", label: "" }], cameras: [] });
  });

  it("marks the microphones as blocked when access is refused, and only then", async () => {
    const listing = [{ kind: "audioinput" as const, deviceId: "", label: "" }];
    const refused = mediaDevices({ permission: domError("NotAllowedError", "Permission denied"), listing });
    expect(await enumerateCaptureDevices(refused.media)).toEqual({ microphones: [{ deviceId: "", label: "" }], cameras: [], microphoneBlocked: true });
    // Refused with nothing to open: the owner first needs a microphone at all.
    const none = mediaDevices({ permission: domError("NotAllowedError", "Permission denied"), listing: [] });
    expect(await enumerateCaptureDevices(none.media)).toEqual({ microphones: [], cameras: [] });
  });
});

describe("opening the microphone", () => {
  const raw = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };

  it.each([
    { name: "no stored choice: the default device", stored: "", requests: [{ audio: raw, video: false }] },
    {
      name: "a stored device that is present: that device",
      stored: "mic-1",
      requests: [{ audio: { ...raw, deviceId: { exact: "mic-1" } }, video: false }],
    },
    {
      name: "a stored device that is gone: the default device",
      stored: "unplugged-mic",
      requests: [
        { audio: { ...raw, deviceId: { exact: "unplugged-mic" } }, video: false },
        { audio: raw, video: false },
      ],
    },
  ])("$name", async ({ stored, requests: expected }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    if (stored) storeDevice("audio", stored);
    const { media, requests } = mediaDevices();
    await expect(openMicrophone(media)).resolves.toMatchObject({ id: "stream" });
    expect(requests).toEqual(expected);
    expect(warn).toHaveBeenCalledTimes(expected.length - 1);
    // The choice stays stored, for when the device is back.
    expect(readStoredDevice("audio")).toBe(stored);
  });

  it.each([
    { stored: "mic-1", error: domError("NotAllowedError", "Permission denied") },
    { stored: "", error: domError("NotFoundError", "Requested device not found") },
    { stored: "mic-1", error: domError("NotReadableError", "Device in use") },
  ])("passes $error.name on (stored '$stored') without retrying", async ({ stored, error }) => {
    const { media, requests } = mediaDevices({ permission: error });
    await expect(openMicrophone(media, stored)).rejects.toBe(error);
    expect(requests).toHaveLength(1);
  });

  it("reports the default device's own failure after a fall-back", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    let calls = 0;
    const refused = domError("NotAllowedError", "Permission denied");
    const media = {
      getUserMedia: async () => {
        throw ++calls === 1 ? domError("OverconstrainedError") : refused;
      },
    } as unknown as MediaDevices;
    await expect(openMicrophone(media, "gone")).rejects.toBe(refused);
  });

  it("opens a stored camera with the caller's own request the same way", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    storeDevice("video", "old-camera");
    const { media, requests } = mediaDevices();
    const camera = (id: string): MediaStreamConstraints => ({
      video: { width: 640, height: 480, ...(id ? { deviceId: { exact: id } } : {}) },
      audio: false,
    });
    await openStoredDevice("video", camera, media);
    expect(requests.map((r) => (r.video as MediaTrackConstraints).deviceId)).toEqual([{ exact: "old-camera" }, undefined]);
  });

  it("the request switches off echo cancellation, noise suppression and gain control", () => {
    expect(microphoneConstraints("")).toEqual({ audio: raw, video: false });
  });
});

describe("sharing a capture's sound", () => {
  /** Tracks that record whether they were stopped or cloned; a clone is a track of its own. */
  function track(kind: "audio" | "video", readyState: "live" | "ended" = "live") {
    const t = {
      kind,
      readyState,
      stopped: false,
      clones: [] as unknown[],
      stop() {
        t.stopped = true;
      },
      clone() {
        const copy = track(kind, readyState);
        t.clones.push(copy);
        return copy;
      },
    };
    return t;
  }
  class FakeStream {
    constructor(readonly tracks: ReturnType<typeof track>[]) {}
    getTracks = () => this.tracks;
    getAudioTracks = () => this.tracks.filter((t) => t.kind === "audio");
  }

  it.each([
    { name: "a camera with its microphone", tracks: () => [track("video"), track("audio")], shared: 1 },
    { name: "a camera whose microphone track has ended", tracks: () => [track("video"), track("audio", "ended")], shared: 0 },
    { name: "a camera without sound", tracks: () => [track("video")], shared: 0 },
  ])("$name", ({ tracks, shared }) => {
    vi.stubGlobal("MediaStream", FakeStream);
    try {
      const camera = new FakeStream(tracks());
      const stream = shareSound(camera as unknown as MediaStream) as unknown as FakeStream | null;
      expect(stream?.tracks.length ?? 0).toBe(shared);
      if (!stream) return;
      // The listener's stream holds clones: stopping them leaves the camera's own tracks running.
      const [audio] = camera.getAudioTracks();
      expect(stream.tracks).toEqual(audio.clones);
      for (const t of stream.getTracks()) t.stop();
      expect(camera.tracks.map((t) => t.stopped)).toEqual([false, false]);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
