import { afterEach, describe, expect, it, vi } from "vitest";
import { JobRegistry, type JobRecord } from "@/jobs/jobs";
import { analyzeRecordingFile, type DecodedAudio } from "@/detection/file-analysis";
import type { VocalizationResult } from "@/detection/vocalization";
import type { StoredExamples } from "@/data";
import { fileNameOf, importedDurationSeconds, nextImportJobId, startImport, type ImportJobDeps } from "./import-job";

const RATE = 16000;

function audioOf(seconds: number): DecodedAudio {
  const length = Math.round(seconds * RATE);
  const samples = new Float32Array(length);
  for (let i = 0; i < length; i++) samples[i] = Math.floor(i / RATE);
  return { sampleRate: RATE, length, getChannelData: () => samples };
}

function result(detected: boolean, eventType: VocalizationResult["eventType"] = "bark"): VocalizationResult {
  const confidence = detected ? 0.812 : 0.02;
  return {
    detected,
    eventType,
    confidence,
    className: eventType,
    classScores: { bark: confidence, howl: 0.1, whimper: 0, yip: 0, growl: 0 },
  };
}

interface Setup {
  seconds?: number;
  /** Chunk index → type detected there. */
  detect?: Record<number, VocalizationResult["eventType"]>;
  /** Chunk index → the door or destruction sound heard there. */
  sounds?: Record<number, NonNullable<VocalizationResult["sound"]>>;
  /** Commands or stand-in operations that fail: "extract_audio", "insertVocalizationEvent", "loadHouseholdExamples", "clip 3000", … */
  fail?: string[];
  /** Chunk index → its embedding (the others have none); and what the household taught. */
  embeddings?: Record<number, Float32Array>;
  examples?: StoredExamples;
}

/**
 * The import job over the real analysis, with a stand-in classifier and
 * stand-ins for the bridge, the decoder and the database. Every record the
 * registry holds is kept, so step transitions can be checked.
 */
function standIns({ seconds = 11, detect = {}, sounds = {}, fail = [], embeddings = {}, examples = { falseAlarms: [], kept: [] } }: Setup = {}) {
  const calls: Array<[string, unknown]> = [];
  const records: JobRecord[] = [];
  const registry = new JobRegistry();
  let nextEventId = 100;
  const invoke = async <T,>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    calls.push([cmd, args]);
    if (fail.includes(cmd)) throw `${cmd} failed: boom`;
    switch (cmd) {
      case "extract_audio":
        return "/tmp/houndlog_audio_9_1.wav" as T;
      case "get_clips_dir":
        return "/d/clips" as T;
      case "extract_video_clip": {
        const out = args.outputPath as string;
        if (fail.some((f) => f.startsWith("clip ") && out.endsWith(`clip_${f.slice(5)}ms.mp4`))) throw "ffmpeg clip extraction failed: x";
        return out as T;
      }
      case "generate_reel":
        return `/d/clips/${String(args.sessionId)}/reel.mp4` as T;
      default:
        return null as T;
    }
  };
  const deps: ImportJobDeps = {
    call: invoke,
    analyzeRecordingFile: (path, fileName, threshold, onProgress) =>
      analyzeRecordingFile(path, fileName, threshold, onProgress, {
        classifier: {
          initYamnet: async () => {},
          classifyAudio: async (samples) => {
            const type = detect[samples[0]];
            return { ...result(type !== undefined, type), sound: sounds[samples[0]] ?? null, embedding: embeddings[samples[0]] ?? null };
          },
        },
        call: invoke,
        readFile: async () => new Uint8Array(44),
        decodeAudio: async () => audioOf(seconds),
        yieldToPage: async () => {},
      }),
    createSession: async (notes) => {
      calls.push(["createSession", notes]);
      return { id: 42 };
    },
    insertVocalizationEvent: async (...args) => {
      calls.push(["insertVocalizationEvent", args]);
      if (fail.includes("insertVocalizationEvent")) throw "database is locked";
      return { id: nextEventId++ };
    },
    loadHouseholdExamples: async () => {
      if (fail.includes("loadHouseholdExamples")) throw "database is locked";
      return examples;
    },
    endSession: async (...args) => void calls.push(["endSession", args]),
    computeSessionStats: async (id) => void calls.push(["computeSessionStats", id]),
    updateEventClipPath: async (...args) => void calls.push(["updateEventClipPath", args]),
    readPaddingSec: () => 0.5,
    readEpisodeRule: async () => ({ vocalizations: 2, windowSeconds: 10 }),
    insertEpisode: async (...args) => {
      calls.push(["insertEpisode", args]);
      if (fail.includes("insertEpisode")) throw "database is locked";
      return { id: 1 };
    },
    insertSoundEvent: async (...args) => {
      calls.push(["insertSoundEvent", args]);
      if (fail.includes("insertSoundEvent")) throw "database is locked";
    },
  };
  registry.subscribe(() => {
    const record = registry.get("import-1");
    if (record) records.push(record);
  });
  return { registry, deps, calls, records };
}

async function run(setup: ReturnType<typeof standIns>, path = "/Users/x/dog.mov", threshold = 0.3) {
  startImport(setup.registry, setup.deps, { jobId: "import-1", path, fileName: fileNameOf(path), threshold });
  await vi.waitFor(() => expect(setup.registry.get("import-1")!.done).toBe(true));
  return setup.registry.get("import-1")!;
}

const stepsOf = (job: JobRecord) => job.steps.map(({ id, status, detail }) => [id, status, detail]);
const callsNamed = (calls: Array<[string, unknown]>, name: string) => calls.filter(([c]) => c === name).map(([, a]) => a);

afterEach(() => vi.restoreAllMocks());

describe("import job", () => {
  it("saves the detections as a session and cuts its clips and reel from the imported file", async () => {
    const setup = standIns({ detect: { 3: "bark", 4: "bark", 9: "howl" } });
    const job = await run(setup);

    expect(callsNamed(setup.calls, "createSession")).toEqual(["File: dog.mov"]);
    expect(callsNamed(setup.calls, "insertVocalizationEvent")).toEqual([
      [42, 3000, "bark", 0.812, null, '{"bark":0.812,"howl":0.1,"whimper":0,"yip":0,"growl":0}', { probablyNot: false, embedding: null }],
      [42, 9000, "howl", 0.812, null, '{"bark":0.812,"howl":0.1,"whimper":0,"yip":0,"growl":0}', { probablyNot: false, embedding: null }],
    ]);
    expect(callsNamed(setup.calls, "endSession")).toEqual([[42, 10]]);
    expect(callsNamed(setup.calls, "computeSessionStats")).toEqual([42]);
    expect(callsNamed(setup.calls, "extract_video_clip")).toEqual([
      { inputPath: "/Users/x/dog.mov", startSec: 2.5, durationSec: 2.5, outputPath: "/d/clips/42/clip_3000ms.mp4" },
      { inputPath: "/Users/x/dog.mov", startSec: 8.5, durationSec: 4, outputPath: "/d/clips/42/clip_9000ms.mp4" },
    ]);
    expect(callsNamed(setup.calls, "updateEventClipPath")).toEqual([
      [100, "/d/clips/42/clip_3000ms.mp4"],
      [101, "/d/clips/42/clip_9000ms.mp4"],
    ]);
    expect(callsNamed(setup.calls, "generate_reel")).toEqual([
      { sessionId: 42, clipPaths: ["/d/clips/42/clip_3000ms.mp4", "/d/clips/42/clip_9000ms.mp4"] },
    ]);
    expect(callsNamed(setup.calls, "generate_thumbnail")).toEqual([
      { videoPath: "/d/clips/42/reel.mp4", outputPath: "/d/clips/42/reel_thumb.jpg" },
    ]);
    // Nothing is ever asked to touch the imported file but extraction and clips.
    expect(setup.calls.filter(([, a]) => JSON.stringify(a).includes("dog.mov")).map(([c]) => c)).toEqual([
      "extract_audio", "createSession", "extract_video_clip", "extract_video_clip",
    ]);
    expect(job).toMatchObject({ fileName: "dog.mov", sessionId: 42, detectionCount: 2, done: true });
    expect(job.error).toBeUndefined();
    expect(stepsOf(job)).toEqual([
      ["model", "done", "Loading YAMNet model..."],
      ["extract", "done", "Extracting audio (using system tools)..."],
      ["decode", "done", "Loading extracted audio..."],
      ["analyze", "done", "2 vocalizations found"],
      ["save", "done", "Report Card #42"],
      ["clips", "done", "2 clips extracted"],
      ["reel", "done", "Reel ready"],
    ]);
    expect(job.steps.every((s) => s.progress === undefined)).toBe(true);
  });

  it("stores the recording's episodes by the owner's rule, without an alert, and goes on when they cannot be stored", async () => {
    // 2 within 10 s: 1 s and 6 s make one (20 s is alone, 11 s before the next); 31 s and 38 s make another, which the end cuts.
    const detect = { 1: "bark", 6: "howl", 20: "bark", 31: "yip", 38: "yip" } as const;
    const setup = standIns({ seconds: 40, detect });
    await run(setup);
    expect(callsNamed(setup.calls, "endSession")).toEqual([[42, 39]]);
    expect(callsNamed(setup.calls, "insertEpisode")).toEqual([
      [42, { startMs: 1000, endMs: 6000, vocalizationCount: 2, types: ["bark", "howl"], cutBySessionEnd: false }, null],
      [42, { startMs: 31000, endMs: 39000, vocalizationCount: 2, types: ["yip"], cutBySessionEnd: true }, null],
    ]);
    expect(setup.calls.map(([c]) => c)).not.toContain("send_alert");

    vi.spyOn(console, "error").mockImplementation(() => {});
    const failing = standIns({ seconds: 40, detect, fail: ["insertEpisode"] });
    const job = await run(failing);
    expect(stepsOf(job).find(([id]) => id === "save")).toEqual(["save", "done", "Report Card #42"]);
    expect(console.error).toHaveBeenCalledWith("Failed to store the episodes of session 42:", "database is locked");
  });

  it.each([
    { name: "what the household taught doubts the one like its false alarm, which starts no episode", fail: [], doubted: [false, true, false], episodes: 0 },
    { name: "when it cannot be read, every detection counts", fail: ["loadHouseholdExamples"], doubted: [false, false, false], episodes: 1 },
  ])("keeps each detection's embedding; $name", async ({ fail, doubted, episodes }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const dog = Float32Array.of(0, 1);
    const fan = Float32Array.of(1, 0);
    // 2 within 10 s: 3 s and 9 s would make an episode, 3 s and 15 s do not.
    const setup = standIns({
      seconds: 20,
      detect: { 3: "bark", 9: "bark", 15: "bark" },
      embeddings: { 3: dog, 9: fan, 15: dog },
      examples: { falseAlarms: [Float32Array.of(1, 0.02)], kept: [Float32Array.of(0.05, 1)] },
      fail,
    });
    await run(setup);
    const extras = callsNamed(setup.calls, "insertVocalizationEvent").map((args) => (args as unknown[])[6]);
    expect(extras).toEqual([dog, fan, dog].map((embedding, i) => ({ probablyNot: doubted[i], embedding })));
    expect(callsNamed(setup.calls, "insertEpisode")).toHaveLength(episodes);
    if (fail.length) expect(console.error).toHaveBeenCalledWith("Failed to read what the household taught (every detection of session 42 counts):", "database is locked");
  });

  it("stores the door sounds apart from the vocalizations: one in a vocalization's gap too, a repeat once, one in the last chunk before a short tail", async () => {
    const knock = { kind: "knock", confidence: 0.9 } as const;
    const setup = standIns({ seconds: 10.1, detect: { 1: "bark" }, sounds: { 2: knock, 3: knock, 6: { kind: "destruction", confidence: 0.7 }, 9: knock } });
    await run(setup);
    expect(callsNamed(setup.calls, "insertSoundEvent")).toEqual([
      [42, { offsetMs: 2000, kind: "knock", confidence: 0.9 }],
      [42, { offsetMs: 6000, kind: "destruction", confidence: 0.7 }],
      [42, { offsetMs: 9000, kind: "knock", confidence: 0.9 }],
    ]);
    expect(callsNamed(setup.calls, "insertVocalizationEvent")).toHaveLength(1);

    vi.spyOn(console, "error").mockImplementation(() => {});
    const job = await run(standIns({ sounds: { 2: knock }, fail: ["insertSoundEvent"] }));
    expect(stepsOf(job).find(([id]) => id === "save")).toEqual(["save", "done", "Report Card #42"]);
    expect(console.error).toHaveBeenCalledWith("Failed to store the sounds of session 42:", "database is locked");
  });

  it("moves the steps with the analysis's phases, with progress only while analysing", async () => {
    const setup = standIns({ seconds: 10.2, detect: { 9: "bark" } });
    await run(setup);
    const seen = setup.records.map((r) => {
      const running = r.steps.find((s) => s.status === "running");
      return running && `${running.id}:${running.progress ? `${running.progress.current}/${running.progress.total}` : "-"}:${r.detectionCount}`;
    });
    const distinct = seen.filter((s, i) => s && s !== seen[i - 1]);
    expect(distinct).toEqual([
      "model:-:0", "extract:-:0", "decode:-:0",
      "analyze:0/11:0", "analyze:1/11:0", "analyze:5/11:0", "analyze:9/11:0",
      // The detection of chunk 9 falls after the last report (chunk 10 is a
      // short tail); the count still takes it in once the analysis is over.
      "analyze:9/11:1",
      "save:-:1", "clips:-:1", "clips:1/1:1", "reel:-:1",
    ]);
    // Steps before the running one are done whenever a phase moves on.
    const analysing = setup.records.find((r) => r.steps[3].status === "running")!;
    expect(analysing.steps.slice(0, 3).map((s) => s.status)).toEqual(["done", "done", "done"]);
    expect(analysing.steps.slice(4).map((s) => s.status)).toEqual(["pending", "pending", "pending"]);
  });

  it("a sound shorter than a quarter second: an empty session of 0 s, no clips asked for", async () => {
    const setup = standIns({ seconds: 0.2 });
    const job = await run(setup);
    expect(callsNamed(setup.calls, "endSession")).toEqual([[42, 0]]);
    expect(callsNamed(setup.calls, "computeSessionStats")).toEqual([42]);
    expect(setup.calls.map(([c]) => c)).not.toContain("get_clips_dir");
    expect(stepsOf(job).slice(3)).toEqual([
      ["analyze", "done", "0 vocalizations found"],
      ["save", "done", "Report Card #42"],
      ["clips", "done", "No vocalizations"],
      ["reel", "done", "No clips to stitch"],
    ]);
    expect(job.error).toBeUndefined();
  });

  it.each([
    {
      name: "extraction fails: no session",
      fail: ["extract_audio"],
      error: "Failed to extract audio from dog.mov: extract_audio failed: boom",
      failedStep: "extract",
      sessionCreated: false,
    },
    {
      name: "the database fails while saving: the session row stays",
      fail: ["insertVocalizationEvent"],
      error: "database is locked",
      failedStep: "save",
      sessionCreated: true,
    },
    {
      name: "the clips directory cannot be had",
      fail: ["get_clips_dir"],
      error: "get_clips_dir failed: boom",
      failedStep: "clips",
      sessionCreated: true,
    },
  ])("$name", async ({ fail, error, failedStep, sessionCreated }) => {
    const setup = standIns({ detect: { 3: "bark" }, fail });
    const job = await run(setup);
    expect(job.error).toBe(error);
    expect(job.steps.filter((s) => s.status === "error").map((s) => [s.id, s.detail])).toEqual([[failedStep, error]]);
    expect(callsNamed(setup.calls, "createSession").length > 0).toBe(sessionCreated);
    expect(job.steps.some((s) => s.status === "running")).toBe(false);
  });

  it.each([
    {
      name: "a failed clip is skipped; the reel takes the rest",
      fail: ["clip 3000"],
      clips: ["clips", "done", "1 clip extracted"],
      reel: ["reel", "done", "Reel ready"],
    },
    {
      name: "every clip fails (a sound-only file): no reel",
      fail: ["clip 3000", "clip 9000"],
      clips: ["clips", "done", "0 clips extracted"],
      reel: ["reel", "done", "No clips to stitch"],
    },
    {
      name: "stitching fails: only the reel step fails, the job does not",
      fail: ["generate_reel"],
      clips: ["clips", "done", "2 clips extracted"],
      reel: ["reel", "error", "generate_reel failed: boom"],
    },
    {
      name: "the thumbnail fails: ignored",
      fail: ["generate_thumbnail"],
      clips: ["clips", "done", "2 clips extracted"],
      reel: ["reel", "done", "Reel ready"],
    },
  ])("$name", async ({ fail, clips, reel }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const setup = standIns({ detect: { 3: "bark", 9: "bark" }, fail });
    const job = await run(setup);
    expect(stepsOf(job).slice(5)).toEqual([clips, reel]);
    expect(job).toMatchObject({ done: true, sessionId: 42 });
    expect(job.error).toBeUndefined();
  });
});

describe("import naming", () => {
  it.each([
    [[], 0],
    [[3000, 9000], 10],
    [[59500], 61],
    [[400], 1],
  ])("detections at %j last %i s", (offsets, seconds) => {
    expect(importedDurationSeconds(offsets.map((offsetMs) => ({ offsetMs })))).toBe(seconds);
  });

  it.each([
    ["/Users/x/dog.mov", "dog.mov"],
    ["/home/a/My Dog (1).MP4", "My Dog (1).MP4"],
    ["relative.wav", "relative.wav"],
  ])("%s is named %s", (path, name) => expect(fileNameOf(path)).toBe(name));

  it("numbers the page's imports from 1", () => {
    expect([nextImportJobId(), nextImportJobId(), nextImportJobId()]).toEqual(["import-1", "import-2", "import-3"]);
  });
});
