// The sound the phone-delay benchmarks play into the desktop's microphone:
// five dogs' barks from the fixtures, each starting 6 s after the one before
// (past the listener's 4 s cool-down), as one mono 16 kHz WAV that the
// microphone loops. Chromium plays it as its fake microphone; the window's
// benchmark plays it through the page's audio graph.
//
//   node bench/bark_microphone.mjs DIR      prints the WAV's path
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { sharedDir } from "../ui/e2e/harness.mjs";

export const BARKS = ["bark_fs102547_rottweiler_a", "bark_fs328730_ivolipa", "bark_fs252909_chihuahua", "bark_fs180256_pug", "bark_dogblocks_labrador"];

export function stitchBarks(dir, spacing = 6) {
  const fixtures = join(sharedDir, "fixtures/audio");
  const pieces = BARKS.map((name, i) => {
    const out = join(dir, `bark-${i}.wav`);
    execFileSync("sox", ["-V1", join(fixtures, `${name}.16k.wav`), "-r", "16000", "-c", "1", "-b", "16", out, "pad", "0", String(spacing), "trim", "0", String(spacing)]);
    return out;
  });
  const out = join(dir, "barks.wav");
  execFileSync("sox", [...pieces, out]);
  return out;
}

if (import.meta.url === `file://${process.argv[1]}`) console.log(stitchBarks(process.argv[2]));
