// The session recorder with a stand-in for MediaRecorder and the bridge.
import { afterEach, describe, expect, it, vi } from "vitest";
import { CameraRecorder, chooseRecordingFormat, type PieceRecorder } from "./session-recorder";

class FakeRecorder implements PieceRecorder {
  state = "inactive";
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  timeslice = 0;
  start(timesliceMs: number) {
    this.state = "recording";
    this.timeslice = timesliceMs;
  }
  stop() {
    this.state = "inactive";
    // Like MediaRecorder: the last piece, then the stop event, a little later.
    setTimeout(() => {
      this.deliver([9]);
      this.onstop?.();
    }, 5);
  }
  deliver(bytes: number[]) {
    this.ondataavailable?.({ data: new Blob([new Uint8Array(bytes)]) });
  }
}

const stream = { getTracks: () => [] } as unknown as MediaStream;

function setup({ failAppends = [] as number[][], camera = async () => stream } = {}) {
  const appended: Array<[number, number[]]> = [];
  const fake = new FakeRecorder();
  const alerts: string[] = [];
  const sleeps: number[] = [];
  const recorder = new CameraRecorder({
    openCamera: camera,
    createRecorder: () => fake,
    alert: (text) => void alerts.push(text),
    sleep: async (ms) => void sleeps.push(ms),
    now: () => 5000,
    call: async <T,>(cmd: string, args: Record<string, unknown> = {}) => {
      expect(cmd).toBe("append_recording_chunk");
      const data = Array.from(args.data as Uint8Array);
      if (failAppends.some((f) => f.join() === data.join())) throw "No space left on device";
      appended.push([args.sessionId as number, data]);
      return `/clips/${args.sessionId}/full_recording.webm#${appended.length}` as T;
    },
  });
  return { recorder, fake, appended, alerts, sleeps };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.restoreAllMocks());

describe("camera", () => {
  it("opens the camera and tells the recorder's state", async () => {
    const { recorder } = setup();
    expect(await recorder.startCamera()).toBe(stream);
    expect([recorder.hasCamera, recorder.stream]).toEqual([true, stream]);
    recorder.stopCamera();
    expect([recorder.hasCamera, recorder.stream]).toEqual([false, null]);
  });

  it.each([
    [new DOMException("Requested device not found", "NotFoundError"), "Requested device not found"],
    ["Permission denied", "Permission denied"],
  ])("a refused or missing camera logs, alerts and yields null (%s)", async (failure, message) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { recorder, alerts } = setup({ camera: () => Promise.reject(failure) });
    expect(await recorder.startCamera()).toBeNull();
    expect(recorder.hasCamera).toBe(false);
    expect(errors).toHaveBeenCalledWith("Camera access failed:", message);
    expect(alerts).toEqual([
      `Camera access failed: ${message}\n\nPlease grant camera permission in System Settings > Privacy & Security > Camera.`,
    ]);
  });
});

describe("continuous recording", () => {
  it("appends non-empty pieces in order, keeps the latest path, and stops after the stop event and the grace", async () => {
    const { recorder, fake, appended, sleeps } = setup();
    recorder.startContinuousRecording(stream, 42);
    expect([recorder.isContinuousRecording, fake.state, fake.timeslice]).toEqual([true, "recording", 2000]);
    expect(recorder.recordingStartedAt()).toBe(5000);
    // A second start while recording does nothing.
    recorder.startContinuousRecording(stream, 43);
    fake.deliver([1, 2]);
    fake.deliver([]);
    fake.deliver([4, 5]);
    const path = await recorder.stopContinuousRecording();
    expect(appended).toEqual([[42, [1, 2]], [42, [4, 5]], [42, [9]]]);
    expect(path).toBe("/clips/42/full_recording.webm#3");
    expect(sleeps[0]).toBe(1000);
    expect([recorder.isContinuousRecording, recorder.failure]).toEqual([false, null]);
  });

  it("a refused piece ends the recording at the last stored piece, says why, and the next recording starts clean", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { recorder, fake, appended, sleeps } = setup({ failAppends: [[3]] });
    const seen: boolean[] = [];
    recorder.subscribe(() => seen.push(recorder.isContinuousRecording));
    recorder.startContinuousRecording(stream, 42);
    fake.deliver([1, 2]);
    // Already on its way when [3] is refused: sending it would leave a hole before it.
    fake.deliver([3]);
    fake.deliver([4, 5]);
    await flush();
    await new Promise((r) => setTimeout(r, 20)); // the stopped recorder's last piece
    expect(errors).toHaveBeenCalledWith("Failed to write recording chunk:", "No space left on device");
    expect(appended).toEqual([[42, [1, 2]]]);
    expect([fake.state, recorder.isContinuousRecording, seen]).toEqual(["inactive", false, [true, false]]);
    expect(recorder.failure).toBe("Recording stopped: No space left on device. The recording up to this point is kept.");

    // The session's finish gets the stored part at once.
    expect(await recorder.stopContinuousRecording()).toBe("/clips/42/full_recording.webm#1");
    expect(sleeps).toEqual([]);

    recorder.startContinuousRecording(stream, 43);
    expect([recorder.isContinuousRecording, recorder.failure]).toEqual([true, null]);
    fake.deliver([6]);
    expect(await recorder.stopContinuousRecording()).toBe("/clips/43/full_recording.webm#3");
    expect(appended.slice(1)).toEqual([[43, [6]], [43, [9]]]);
  });

  it.each([
    ["nothing was ever appended", [] as number[][], null],
    ["after a recording", [[7]], "/clips/42/full_recording.webm#2"],
  ])("a stop without a running recorder yields at once (%s)", async (_, pieces, expected) => {
    const { recorder, fake, sleeps } = setup();
    if (pieces.length) {
      recorder.startContinuousRecording(stream, 42);
      for (const p of pieces) fake.deliver(p);
      await recorder.stopContinuousRecording();
      sleeps.length = 0;
    }
    expect(await recorder.stopContinuousRecording()).toBe(expected);
    expect(sleeps).toEqual([]);
  });

  it("a webview that cannot record leaves recording off and says why", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const recorder = new CameraRecorder({
      createRecorder: () => {
        throw new Error("This webview cannot record WebM video");
      },
    });
    recorder.startContinuousRecording(stream, 1);
    expect(recorder.isContinuousRecording).toBe(false);
    expect(String(errors.mock.calls[0][1])).toContain("cannot record WebM");
    expect(await recorder.stopContinuousRecording()).toBeNull();
  });

  it("a recorder failing on its own turns recording off and notifies", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { recorder, fake } = setup();
    const seen: boolean[] = [];
    recorder.subscribe(() => seen.push(recorder.isContinuousRecording));
    recorder.startContinuousRecording(stream, 42);
    fake.state = "inactive";
    fake.onerror?.({ error: new Error("encoder gone") });
    expect(seen).toEqual([true, false]);
  });

  it("dispose stops the recorder and every camera track", () => {
    const stops: string[] = [];
    const tracks = [{ stop: () => stops.push("video") }, { stop: () => stops.push("audio") }];
    const camera = { getTracks: () => tracks } as unknown as MediaStream;
    const { recorder, fake } = setup({ camera: async () => camera });
    return recorder.startCamera().then(() => {
      recorder.startContinuousRecording(camera, 42);
      recorder.dispose();
      expect([fake.state, recorder.isContinuousRecording, recorder.hasCamera, stops]).toEqual([
        "inactive", false, false, ["video", "audio"],
      ]);
    });
  });
});

describe("recording format", () => {
  it.each([
    [["video/webm;codecs=vp9,opus", "video/webm"], "video/webm;codecs=vp9,opus"],
    [["video/webm;codecs=vp9", "video/webm"], "video/webm;codecs=vp9"],
    [["video/webm", "video/mp4"], "video/webm"],
    [["video/mp4"], null],
  ])("with %j supported: %s", (supported, expected) => {
    expect(chooseRecordingFormat((t) => supported.includes(t))).toBe(expected);
  });
});
