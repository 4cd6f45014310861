// The real YAMNet model (the files the app ships) on TF.js's WASM backend in
// Node, on the shared labelled recordings. Each recording is classified in
// one-second chunks, as the live listener and the file analysis do; a
// recording counts as detected when any of its chunks is.
import { beforeAll, describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { createYamnetClassifier, type YamnetClassifier } from "./classifier";
import { fixturesDir, startNodeRuntime } from "./testing/node-runtime";
import { readWav } from "./testing/wav";
import type { VocalizationResult } from "./vocalization";
import { prepareWaveform } from "./vocalization";
import { SCORES_NODE, splitModel } from "./split-model";
import type * as TfCore from "@tensorflow/tfjs-core";
import type { GraphModel } from "@tensorflow/tfjs-converter";

interface Recording {
  file: string;
  label: string;
  subLabel: string;
}

/** manifest.csv rows, pointed at their 16 kHz WAV renditions. */
function manifest(): Recording[] {
  const lines = readFileSync(join(fixturesDir, "manifest.csv"), "utf8").trim().split("\n").slice(1);
  return lines.map((line) => {
    const [file, label, subLabel] = line.split(",");
    return { file: file.replace(/\.[a-z0-9]+$/, ".16k.wav"), label, subLabel };
  });
}

let classifier: YamnetClassifier;
const results = new Map<string, VocalizationResult[]>();

async function classifyRecording(file: string): Promise<VocalizationResult[]> {
  const { sampleRate, samples } = readWav(join(fixturesDir, file));
  const chunks: VocalizationResult[] = [];
  for (let start = 0; start < samples.length; start += sampleRate) {
    chunks.push(await classifier.classifyAudio(samples.subarray(start, start + sampleRate), sampleRate));
  }
  return chunks;
}

const recordings = manifest();
const detected = (file: string) => results.get(file)!.some((r) => r.detected);
const byLabel = (label: string) => recordings.filter((r) => r.label === label);

beforeAll(async () => {
  classifier = createYamnetClassifier(() => startNodeRuntime("wasm"));
  await classifier.initYamnet();
  for (const { file } of recordings) results.set(file, await classifyRecording(file));
}, 600_000);

describe("dog recordings", () => {
  // What this model detects at the default threshold: every dog recording
  // but a 1 s pug snuffle, one bark in a long yapping clip, and a quiet 1 s whine.
  it.each([
    { label: "bark", atLeast: 11 },
    { label: "howl", atLeast: 2 },
    { label: "growl", atLeast: 2 },
    { label: "whimper", atLeast: 2 },
    { label: "yip", atLeast: 1 },
  ])("at least $atLeast $label recordings are detected", ({ label, atLeast }) => {
    const found = byLabel(label).filter((r) => detected(r.file));
    expect(found.length, found.map((r) => r.file).join(", ")).toBeGreaterThanOrEqual(atLeast);
  });

  it.each(["bark", "howl", "whimper"])("most detections in %s recordings are of that type", (label) => {
    const types = byLabel(label).flatMap((r) => results.get(r.file)!.filter((c) => c.detected).map((c) => c.eventType));
    const same = types.filter((t) => t === label).length;
    expect(same / types.length, types.join(" ")).toBeGreaterThan(0.5);
  });

  it("detected chunks carry their peak as confidence and rounded type scores", () => {
    const chunk = results.get("bark_fs252909_chihuahua.16k.wav")!.find((c) => c.detected)!;
    expect(chunk.confidence).toBeGreaterThanOrEqual(0.3);
    expect(chunk.className).toBe(chunk.eventType);
    for (const score of Object.values(chunk.classScores)) {
      expect(score).toBe(Math.round(score * 1000) / 1000);
      expect(score).toBeLessThanOrEqual(chunk.confidence);
    }
  });
});

describe("recordings without a dog", () => {
  // Panting and snoring dogs and a purring cat do reach the threshold with
  // this model (growl-like scores); they are kept out of this set on purpose.
  const confusable = new Set(["dog_panting_hard_negative", "dog_snoring_hard_negative", "cat_purr"]);
  const clean = byLabel("none").filter((r) => !confusable.has(r.subLabel));

  it("the set covers speech, music, doorbell and rain", () => {
    const kinds = clean.map((r) => r.subLabel).join(" ");
    for (const kind of ["speech", "music", "doorbell", "rain"]) expect(kinds).toContain(kind);
  });

  it.each(clean.map((r) => [r.subLabel, r.file]))("%s (%s) is not detected", (_, file) => {
    const peaks = results.get(file)!.map((c) => c.confidence);
    expect(detected(file), `peaks ${peaks.join(" ")}`).toBe(false);
  });
});

describe("door and destruction sounds", () => {
  const sounds = (file: string) => results.get(file)!.flatMap((c) => (c.sound ? [c.sound] : []));
  it("the knocking recording is heard as knocking", () => {
    expect(sounds("none_knock_fs256513.16k.wav").map((s) => s.kind)).toContain("knock");
  });
  // Music, rain, thunder, footsteps, a fireplace's crackle and every dog recording: no door or destruction sound.
  it.each(recordings.filter((r) => r.file !== "none_knock_fs256513.16k.wav").map((r) => [r.file]))("%s holds none", (file) => {
    expect(sounds(file)).toEqual([]);
  });
  it("leaves the vocalization's decision to the dog classes alone", () => {
    const knock = results.get("none_knock_fs256513.16k.wav")!;
    expect(knock.some((c) => c.detected)).toBe(false);
    expect(results.get("bark_max_dog.16k.wav")!.some((c) => c.detected && c.sound === null)).toBe(true);
  });
});

describe("memory", () => {
  it("holds the same number of tensors after 500 classifications", async () => {
    const { samples } = readWav(join(fixturesDir, "bark_fs321126_dogpark.16k.wav"));
    const { tf } = classifier.slot()!.runtime;
    const before = tf.memory().numTensors;
    for (let i = 0; i < 500; i++) {
      const offset = (i % 7) * 16000;
      await classifier.classifyAudio(samples.subarray(offset, offset + 16000), 16000);
    }
    expect(tf.memory().numTensors).toBe(before);
  }, 600_000);
});

describe("our own front end", () => {
  it("is the one classifying, and gives the whole graph's scores on real recordings", () => {
    const { runtime, model, split } = classifier.slot()!;
    expect(split).not.toBeNull();
    const { tf } = runtime;
    let worst = 0;
    let chunks = 0;
    for (const file of ["bark_fs252909_chihuahua.16k.wav", "bark_fs321126_dogpark.16k.wav", recordings.find((r) => r.label === "howl")!.file]) {
      const { samples } = readWav(join(fixturesDir, file));
      // Whole seconds and the short tail, which the model pads.
      for (let start = 0; start < samples.length; start += 16000) {
        const waveform = prepareWaveform(samples.subarray(start, start + 16000), 16000);
        if (!waveform) continue;
        const [ours, theirs] = tf.tidy(() => [
          split!.scores(waveform).dataSync(),
          (model.execute(tf.tensor1d(waveform), SCORES_NODE) as TfCore.Tensor).dataSync(),
        ]);
        expect(ours.length).toBe(theirs.length);
        for (let i = 0; i < ours.length; i++) worst = Math.max(worst, Math.abs(ours[i] - theirs[i]));
        chunks++;
      }
    }
    expect(chunks).toBeGreaterThan(5);
    expect(worst).toBeLessThan(1e-4);
  });

  it.each([
    {
      what: "a model without the front end's constants",
      weights: (w: GraphModel["weights"]) => Object.fromEntries(Object.entries(w).filter(([name]) => !name.endsWith("MatMul/MatMul/b"))),
      reason: "the model has no node tf_op_layer_MatMul/MatMul/b",
    },
    {
      what: "a model whose log offset differs from its graph's",
      weights: (w: GraphModel["weights"]) => {
        const { tf } = classifier.slot()!.runtime;
        const name = Object.keys(w).find((n) => n.endsWith("AddV2_3/AddV2_3/y"))!;
        return { ...w, [name]: [tf.scalar(0.5)] };
      },
      reason: "the split's scores differ from the model's",
    },
  ])("is not used for $what", ({ weights, reason }) => {
    const { runtime, model } = classifier.slot()!;
    const changed = new Proxy(model, {
      get: (target, key) => (key === "weights" ? weights(target.weights) : Reflect.get(target, key, target)),
    });
    const result = splitModel(runtime.tf, changed);
    expect(typeof result).toBe("string");
    expect(result as string).toContain(reason);
  });
});
