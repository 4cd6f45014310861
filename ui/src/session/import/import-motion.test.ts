import { afterEach, describe, expect, it, vi } from "vitest";
import { MOTION_PIXELS } from "@/motion/motion-measure";
import { storeImportedMotion, type ImportMotionDeps } from "./import-motion";

/** `seconds` of five images a second; a bright band jumps about while `moving(second)`. */
function frames(seconds: number, moving: (second: number) => boolean): Uint8Array {
  const out = new Uint8Array(seconds * 5 * MOTION_PIXELS).fill(90);
  for (let k = 0; k < seconds * 5; k++) {
    const column = moving(Math.floor(k / 5)) ? (k * 17) % 70 : 0;
    for (let y = 20; y < 40; y++) out.fill(230, k * MOTION_PIXELS + y * 80 + column, k * MOTION_PIXELS + y * 80 + column + 10);
  }
  return out;
}

function deps(answer: string | null, bytes: Uint8Array | Error = new Uint8Array()) {
  const calls: string[] = [];
  const save = vi.fn(async () => {});
  const d: ImportMotionDeps = {
    call: (async (cmd: string, args: { inputPath?: string; path?: string }) => {
      calls.push(`${cmd} ${args.inputPath ?? args.path}`);
      return cmd === "extract_motion_frames" ? answer : null;
    }) as ImportMotionDeps["call"],
    readFile: async () => {
      if (bytes instanceof Error) throw bytes;
      return bytes;
    },
    doorZone: () => null,
    save,
  };
  return { d, calls, save };
}

afterEach(() => vi.restoreAllMocks());

describe("an imported recording's motion", () => {
  it("is measured from the extracted pictures, stored with its periods, and the pictures' file removed", async () => {
    const { d, calls, save } = deps("/tmp/houndlog_audio_1_2.gray", frames(30, (s) => s >= 10 && s < 20));
    await storeImportedMotion(d, 7, "/videos/rex.mp4");
    expect(save).toHaveBeenCalledTimes(1);
    const [sessionId, facts] = save.mock.calls[0] as unknown as [number, { periods: { startMs: number; endMs: number }[]; doorZonePerSecond: string | null }];
    expect(sessionId).toBe(7);
    expect(facts.periods).toEqual([{ startMs: 10_000, endMs: 20_000 }]);
    expect(facts.doorZonePerSecond).toBeNull();
    expect(calls).toEqual(["extract_motion_frames /videos/rex.mp4", "cleanup_temp_audio /tmp/houndlog_audio_1_2.gray"]);
  });

  it("stores nothing for a sound file", async () => {
    const { d, calls, save } = deps(null);
    await storeImportedMotion(d, 7, "/sounds/rex.wav");
    expect(save).not.toHaveBeenCalled();
    expect(calls).toEqual(["extract_motion_frames /sounds/rex.wav"]);
  });

  it.each([
    ["the pictures cannot be read", new Error("permission denied"), "permission denied"],
    ["the file holds part of an image", new Uint8Array(MOTION_PIXELS + 10), `Extracted pictures are not whole ${MOTION_PIXELS}-byte images: ${MOTION_PIXELS + 10} bytes`],
  ])("logs, stores nothing and still removes the file when %s", async (_, bytes, reason) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { d, calls, save } = deps("/tmp/houndlog_audio_1_3.gray", bytes);
    await storeImportedMotion(d, 7, "/videos/rex.mp4");
    expect(save).not.toHaveBeenCalled();
    expect(log).toHaveBeenCalledWith(`Failed to measure the motion of /videos/rex.mp4 for session 7: ${reason}`);
    expect(calls).toContain("cleanup_temp_audio /tmp/houndlog_audio_1_3.gray");
  });
});
