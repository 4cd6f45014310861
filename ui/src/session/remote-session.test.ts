// The phone's remote control and the publishing of a running session, on a
// real session controller whose listener, data and camera are stand-ins.
// The real monitor server and a real phone are in e2e/monitor_live.e2e.mjs.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FrameSource } from "@/capture/frame-source";
import { SessionController, type SessionListener } from "./session-controller";
import { standInRecorder, standInSeams } from "./testing/stand-in-seams";
import { RemoteSession, type RemoteMonitor, REMOTE_POLL_MS } from "./remote-session";

function deferred<V = void>() {
  let resolve!: (value: V) => void;
  const promise = new Promise<V>((res) => (resolve = res));
  return { promise, resolve };
}

function standInListener(startListening: () => Promise<void> = async () => {}): SessionListener {
  const state = { isListening: false, audioLevel: 0, modelLoaded: true, modelLoading: false, lastDetection: null, lastHeard: null, error: null };
  return {
    threshold: 0.3,
    onDetection: () => {},
    startListening: async () => {
      await startListening();
      state.isListening = true;
    },
    stopListening: () => {},
    release: () => {},
    subscribe: () => () => {},
    getState: () => state,
  } as unknown as SessionListener;
}

/** A camera stream with one video track that can end on its own. */
function cameraStream() {
  const track = Object.assign(new EventTarget(), { readyState: "live" as MediaStreamTrackState, stop: () => {} });
  const stream = { getVideoTracks: () => [track], getTracks: () => [track] } as unknown as MediaStream;
  const unplug = () => {
    track.readyState = "ended";
    track.dispatchEvent(new Event("ended"));
  };
  return { stream, unplug };
}

function harness({ camera = true, startListening }: { camera?: boolean; startListening?: () => Promise<void> } = {}) {
  const log: string[] = [];
  const requests = { start: false, stop: false };
  const checks = {
    start: (): Promise<boolean> => Promise.resolve(requests.start),
    stop: (): Promise<boolean> => Promise.resolve(requests.stop),
  };
  const monitor: RemoteMonitor = {
    setSessionActive: async (active) => void log.push(`active ${active}`),
    publishEvent: () => {},
    publishListening: () => {},
    getMonitorUrl: async () => null,
    stopPublishing: () => void log.push("stop publishing"),
    startPublishing: (source, statistics) => {
      log.push(source ? `publish ${source.video.videoWidth} wide` : "publish figures");
      published.push(statistics);
    },
    showPictures: (source) => void log.push(source ? `pictures ${source.video.videoWidth} wide` : "no pictures"),
    checkRemoteStartRequest: () => {
      log.push("check start");
      return checks.start().then((answer) => ((requests.start = false), answer));
    },
    checkRemoteStopRequest: () => {
      log.push("check stop");
      return checks.stop().then((answer) => ((requests.stop = false), answer));
    },
  };
  const published: (() => object)[] = [];
  const { stream, unplug } = cameraStream();
  const video = { videoWidth: 0 };
  const frames = { video, release: () => log.push("frames released") } as unknown as FrameSource;
  let sessions = 0;
  const controller = new SessionController({
    listener: standInListener(startListening),
    data: {
      createSession: async () => {
        log.push("createSession");
        return { id: ++sessions };
      },
      endSession: async () => {},
      computeSessionStats: async () => {},
      markSessionLive: async () => {},
      recordSessionHeartbeat: async () => {},
    },
    seams: standInSeams({
      monitor,
      recorder: standInRecorder({
        startCamera: async () => (camera ? stream : null),
        stopCamera: () => void log.push("camera stopped"),
      }),
    }),
  });
  const remote = new RemoteSession(controller, monitor, {
    acquireFrames: (s) => {
      log.push(s === stream ? "frames acquired" : "frames of another stream");
      return frames;
    },
  });
  remote.attach();
  return { controller, remote, log, requests, checks, video, unplug, published };
}

const poll = () => vi.advanceTimersByTimeAsync(REMOTE_POLL_MS);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the phone's start and finish requests", () => {
  it("start a session at the next poll and finish it at the poll after the request", async () => {
    const h = harness({ camera: false });
    await poll();
    expect(h.log).toEqual(["check start"]);

    h.requests.start = true;
    await poll();
    expect(h.controller.getState().phase).toBe("running");
    expect(h.log.slice(1)).toEqual(["check start", "createSession", "publish figures", "active true"]);

    // While the session runs, only finish requests are read: a start request waits.
    h.log.length = 0;
    h.requests.start = true;
    await poll();
    expect(h.log).toEqual(["check stop"]);
    h.requests.stop = true;
    await poll();
    expect(h.controller.getState().phase).toBe("idle");
    // The figures stop as the session leaves "running", and the finish stops them once more.
    expect(h.log.slice(1)).toEqual(["check stop", "stop publishing", "stop publishing", "active false", "camera stopped"]);
    expect(h.requests.start).toBe(true);
  });

  it("start no second session while the first start still loads the model", async () => {
    const modelLoad = deferred();
    const h = harness({ camera: false, startListening: () => modelLoad.promise });
    h.requests.start = true;
    await poll();
    expect(h.controller.getState().phase).toBe("starting");
    h.requests.start = true;
    await poll();
    expect(h.log.filter((l) => l === "check start")).toHaveLength(2);
    modelLoad.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.controller.getState().phase).toBe("running");
    expect(h.log.filter((l) => l === "createSession")).toHaveLength(1);
  });

  it("ignore a failing check, and ask no new one while a slow check is unanswered", async () => {
    const h = harness({ camera: false });
    h.checks.start = () => Promise.reject("Unknown command");
    await poll();
    await poll();
    expect(h.log).toEqual(["check start", "check start"]);

    const slow = deferred<boolean>();
    h.checks.start = () => slow.promise;
    await poll();
    await poll();
    await poll();
    expect(h.log.filter((l) => l === "check start")).toHaveLength(3);
    slow.resolve(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.controller.getState().phase).toBe("running");
  });

  it("stop with detach", async () => {
    const h = harness({ camera: false });
    h.remote.detach();
    h.requests.start = true;
    await poll();
    expect(h.log).toEqual([]);
  });
});

describe("publishing a running session", () => {
  const pictures = (log: string[]) => log.filter((l) => l.startsWith("pictures") || l === "no pictures");

  it("sends the figures from the start, and the camera's pictures from the first check that finds video", async () => {
    const h = harness();
    await h.controller.start();
    expect(h.log).toContain("frames acquired");
    expect(h.log.filter((l) => l.startsWith("publish"))).toEqual(["publish figures"]);
    expect(h.published[0]()).toEqual(h.controller.monitorStatistics());
    // The camera needs 1.2 s for its first picture: the checks at 0.5 and 1 s find none.
    setTimeout(() => (h.video.videoWidth = 640), 1200);
    await vi.advanceTimersByTimeAsync(1000);
    expect(pictures(h.log)).toEqual([]);
    await vi.advanceTimersByTimeAsync(500);
    expect(pictures(h.log)).toEqual(["pictures 640 wide"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(pictures(h.log)).toHaveLength(1);
    expect(h.log.filter((l) => l.startsWith("publish"))).toHaveLength(1);

    await h.controller.finish();
    expect(h.log.filter((l) => l === "stop publishing" || l === "frames released" || l === "no pictures")).toEqual([
      "no pictures",
      "frames released",
      "stop publishing",
      "stop publishing",
    ]);
  });

  it("waits 500 ms for pictures even when the camera already shows video", async () => {
    const h = harness();
    h.video.videoWidth = 320;
    await h.controller.start();
    await vi.advanceTimersByTimeAsync(499);
    expect(pictures(h.log)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(pictures(h.log)).toEqual(["pictures 320 wide"]);
  });

  it("stops the pictures but not the figures when the camera's picture ends, and shows none again in that session", async () => {
    const h = harness();
    h.video.videoWidth = 640;
    await h.controller.start();
    await vi.advanceTimersByTimeAsync(500);
    h.unplug();
    expect(h.log.slice(-2)).toEqual(["no pictures", "frames released"]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(pictures(h.log)).toEqual(["pictures 640 wide", "no pictures"]);
    expect(h.log).not.toContain("stop publishing");
    expect(h.controller.getState().phase).toBe("running");
  });

  it("sends the figures of a session without a camera, and never pictures", async () => {
    const h = harness({ camera: false });
    await h.controller.start();
    await vi.advanceTimersByTimeAsync(5000);
    expect(h.log.filter((l) => l.startsWith("publish") || l.startsWith("frames") || l.startsWith("pictures"))).toEqual(["publish figures"]);
    await h.controller.finish();
    expect(h.log.filter((l) => l === "stop publishing").length).toBeGreaterThan(0);
  });

  it("stops and lets the pictures go when detached mid-session", async () => {
    const h = harness();
    h.video.videoWidth = 640;
    await h.controller.start();
    await vi.advanceTimersByTimeAsync(500);
    h.remote.detach();
    expect(h.log.slice(-3)).toEqual(["no pictures", "frames released", "stop publishing"]);
  });
});
