import { describe, expect, it, vi } from "vitest";
import { JobRegistry, type JobRecord } from "@/jobs/jobs";
import { startReelFromSession, thumbnailPath, type ReelJobDeps } from "./reel-job";

type Event = { id: number; session_offset_ms: number; event_type: string; sound_offset_ms?: number | null };

const EVENTS: Event[] = [
  { id: 1, session_offset_ms: 300, event_type: "bark" },
  { id: 2, session_offset_ms: 10200, event_type: "howl" },
];

/** Stand-ins for the database and the native commands; `fail` names commands (or "clip <offset>") that fail. */
function standIns({ events = EVENTS, fail = [] as string[], padding = 0.5, readableSec = null as number | null } = {}) {
  const calls: Array<[string, unknown]> = [];
  const clipPaths = new Map<number, string>();
  const snapshots: JobRecord[] = [];
  let registry: JobRegistry;
  const deps: ReelJobDeps = {
    getSessionEvents: async () => {
      if (fail.includes("getSessionEvents")) throw new Error("database is locked");
      return events;
    },
    updateEventClipPath: async (id, path) => void clipPaths.set(id, path),
    readPaddingSec: () => padding,
    sleep: async (ms) => void calls.push(["sleep", ms]),
    call: async <T,>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
      calls.push([cmd, args]);
      snapshots.push(structuredClone(registry.get("live-42")!));
      if (fail.includes(cmd)) throw `${cmd} failed`;
      switch (cmd) {
        case "get_clips_dir":
          return "/d/clips" as T;
        case "probe_recording":
          return (readableSec === null ? null : { path: "/d/clips/42/full_recording.webm", durationSec: readableSec }) as T;
        case "extract_video_clip": {
          const out = args.outputPath as string;
          if (fail.some((f) => out.endsWith(`clip_${f.replace("clip ", "")}ms.mp4`))) throw "ffmpeg clip extraction failed: boom";
          return out as T;
        }
        case "generate_reel":
          return "/d/clips/42/reel.mp4" as T;
        default:
          return null as T;
      }
    },
  };
  registry = new JobRegistry();
  return { registry, deps, calls, clipPaths, snapshots };
}

async function run(setup: ReturnType<typeof standIns>, timing?: Parameters<typeof startReelFromSession>[2]["timing"]) {
  startReelFromSession(setup.registry, setup.deps, { jobId: "live-42", sessionId: 42, recordingPath: "/d/clips/42/full_recording.webm", timing });
  await vi.waitFor(() => expect(setup.registry.get("live-42")!.done).toBe(true));
  return setup.registry.get("live-42")!;
}

const commands = (calls: Array<[string, unknown]>) => calls.map(([cmd]) => cmd);

describe("reel job", () => {
  it("cuts a clip per event, stitches the reel and its thumbnail, and only then deletes the recording", async () => {
    const setup = standIns();
    const job = await run(setup);
    // A kill before the deletion leaves the recording for the next start's recovery.
    expect(commands(setup.calls)).toEqual([
      "sleep", "get_clips_dir", "probe_recording", "extract_video_clip", "extract_video_clip", "generate_reel", "generate_thumbnail", "delete_recording",
    ]);
    expect(setup.calls[0]).toEqual(["sleep", 1500]);
    expect(setup.calls.filter(([c]) => c === "extract_video_clip").map(([, a]) => a)).toEqual([
      { inputPath: "/d/clips/42/full_recording.webm", startSec: 0, durationSec: 2.5, outputPath: "/d/clips/42/clip_300ms.mp4" },
      { inputPath: "/d/clips/42/full_recording.webm", startSec: 9.7, durationSec: 4, outputPath: "/d/clips/42/clip_10200ms.mp4" },
    ]);
    expect(setup.calls.slice(5).map(([, a]) => a)).toEqual([
      { sessionId: 42, clipPaths: ["/d/clips/42/clip_300ms.mp4", "/d/clips/42/clip_10200ms.mp4"] },
      { videoPath: "/d/clips/42/reel.mp4", outputPath: "/d/clips/42/reel_thumb.jpg" },
      { sessionId: 42 },
    ]);
    expect([...setup.clipPaths]).toEqual([[1, "/d/clips/42/clip_300ms.mp4"], [2, "/d/clips/42/clip_10200ms.mp4"]]);
    expect(job).toEqual({
      fileName: "Live Session #42",
      sessionId: 42,
      detectionCount: 0,
      done: true,
      steps: [
        { id: "clips", label: "Extracting video clips", status: "done", detail: "2 clips extracted", progress: undefined },
        { id: "reel", label: "Stitching vocalization reel", status: "done", detail: "Reel ready" },
      ],
    });
    // While the second clip was cut the step showed where it was.
    const second = setup.snapshots[3].steps[0];
    expect([second.status, second.detail, second.progress]).toEqual(["running", "Clip 2/2", { current: 2, total: 2 }]);
    const stitching = setup.snapshots[5].steps[1];
    expect(setup.snapshots[6].steps[1].status).toBe("done");
    expect([stitching.status, stitching.detail]).toEqual(["running", "Stitching clips..."]);
  });

  it("places clips on the recording's timing when a live session gives it", async () => {
    const setup = standIns({ events: [{ id: 7, session_offset_ms: 10150, event_type: "yip" }] });
    await run(setup, { recordingStartMs: 1200, chunkStartByOffset: new Map([[10150, 9000]]) });
    const [, args] = setup.calls.find(([c]) => c === "extract_video_clip")!;
    expect(args).toMatchObject({ startSec: expect.closeTo(7.3, 9), durationSec: 2, outputPath: "/d/clips/42/clip_10150ms.mp4" });
  });

  it("a recording that ends before an event's sound: that clip comes from its last stretch, and the step says so", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const setup = standIns({ readableSec: 6.25 });
    const job = await run(setup);
    expect(setup.calls.filter(([c]) => c === "extract_video_clip").map(([, a]) => (a as { startSec: number }).startSec)).toEqual([0, 2.25]);
    expect(job.steps[0].detail).toBe("2 clips extracted (1 from the end of the recording, which stops at 6.3 s: their sounds lie past it)");
    expect(warn).toHaveBeenCalledWith(
      "Clip 2: its sound lies at 9.70 s, past the 6.25 s of /d/clips/42/full_recording.webm that can be read; cut from 2.25 s",
    );
  });

  it("a recording that cannot be probed: clips are cut where planned", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const setup = standIns({ fail: ["probe_recording"] });
    const job = await run(setup);
    expect(setup.calls.filter(([c]) => c === "extract_video_clip").map(([, a]) => (a as { startSec: number }).startSec)).toEqual([0, 9.7]);
    expect(job.steps[0].detail).toBe("2 clips extracted");
    expect(errors).toHaveBeenCalledWith("Failed to read the length of session 42's recording:", "probe_recording failed");
  });

  it("a recovered session's clips: each sound where its row says it began, else in the second before its offset", async () => {
    const setup = standIns({
      events: [
        { id: 7, session_offset_ms: 10150, event_type: "yip", sound_offset_ms: 8400 },
        { id: 8, session_offset_ms: 20000, event_type: "yip", sound_offset_ms: null },
      ],
    });
    await run(setup, { recordingStartMs: 2400, chunkStartByOffset: new Map() });
    const starts = setup.calls.filter(([c]) => c === "extract_video_clip").map(([, a]) => (a as { startSec: number }).startSec);
    expect(starts[0]).toBeCloseTo(5.5, 9);
    expect(starts[1]).toBeCloseTo(16.1, 9);
  });

  it.each([
    ["every clip fails", { fail: ["clip 300", "clip 10200"] }, "0 clips extracted"],
    ["no events", { events: [] }, "0 clips extracted"],
  ])("%s: no reel, the recording is still deleted", async (_, options, clipsDetail) => {
    const setup = standIns(options);
    const job = await run(setup);
    expect(commands(setup.calls)).toContain("delete_recording");
    expect(commands(setup.calls)).not.toContain("generate_reel");
    expect(job.error).toBeUndefined();
    expect(job.steps.map((s) => [s.status, s.detail])).toEqual([["done", clipsDetail], ["done", "No clips to stitch"]]);
    expect(setup.clipPaths.size).toBe(0);
  });

  it("skips a failed clip and ignores failures of the deletion and the thumbnail", async () => {
    const setup = standIns({ fail: ["clip 300", "delete_recording", "generate_thumbnail"] });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const job = await run(setup);
    expect(errors).toHaveBeenCalledWith("Clip 1 failed:", "ffmpeg clip extraction failed: boom");
    errors.mockRestore();
    expect([...setup.clipPaths]).toEqual([[2, "/d/clips/42/clip_10200ms.mp4"]]);
    expect(setup.calls.find(([c]) => c === "generate_reel")![1]).toEqual({ sessionId: 42, clipPaths: ["/d/clips/42/clip_10200ms.mp4"] });
    expect(job.error).toBeUndefined();
    expect(job.steps.map((s) => s.detail)).toEqual(["1 clip extracted", "Reel ready"]);
  });

  // Before any clip is cut the recording stays, so the next start tries again;
  // a failed stitch has its clips noted and lets the recording go.
  it.each([
    ["getSessionEvents", "database is locked", ["error", "pending"], false],
    ["get_clips_dir", "get_clips_dir failed", ["error", "pending"], false],
    ["generate_reel", "generate_reel failed", ["done", "error"], true],
  ])("a failure of %s fails the job with its message", async (failing, message, statuses, deleted) => {
    const setup = standIns({ fail: [failing] });
    const job = await run(setup);
    expect(job.error).toBe(message);
    expect(job.steps.map((s) => s.status)).toEqual(statuses);
    expect(job.steps.find((s) => s.status === "error")!.detail).toBe(message);
    expect(commands(setup.calls).includes("delete_recording")).toBe(deleted);
    if (failing === "generate_reel") expect(setup.clipPaths.size).toBe(2);
  });

  it("refuses a second start while the job runs", async () => {
    const setup = standIns();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const { getSessionEvents } = setup.deps;
    setup.deps.getSessionEvents = async (id) => {
      await gate;
      return getSessionEvents(id);
    };
    const request = { jobId: "live-42", sessionId: 42, recordingPath: "/r.webm" };
    expect(startReelFromSession(setup.registry, setup.deps, request)).toBe(true);
    await vi.waitFor(() => expect(setup.registry.get("live-42")!.steps[0].status).toBe("running"));
    expect(startReelFromSession(setup.registry, setup.deps, request)).toBe(false);
    release();
    await vi.waitFor(() => expect(setup.registry.get("live-42")!.done).toBe(true));
    expect(commands(setup.calls).filter((c) => c === "generate_reel")).toHaveLength(1);
  });

  it.each([
    ["/d/clips/42/reel.mp4", "/d/clips/42/reel_thumb.jpg"],
    ["/d/my.mp4.dir/reel.mp4", "/d/my.mp4.dir/reel_thumb.jpg"],
  ])("thumbnail of %s is %s", (reel, thumb) => expect(thumbnailPath(reel)).toBe(thumb));
});
