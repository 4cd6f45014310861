// The classifier's model half on the real TF.js runtime (CPU backend) with
// stand-in graph models, so output formats, failures and tensor release are
// checked without the 16 MB model. The real model: classifier.model.test.ts.
import { beforeAll, describe, expect, it } from "vitest";
import * as tf from "@tensorflow/tfjs-core";
import "@tensorflow/tfjs-backend-cpu";
import type { GraphModel } from "@tensorflow/tfjs-converter";
import { createYamnetClassifier, type InferenceRuntime } from "./classifier";

beforeAll(async () => {
  await tf.setBackend("cpu");
});

/** Two frames of 521 scores with bark 0.35 (frame 1) and howl 0.3 (frame 0). */
function scoresTensor() {
  const values = new Float32Array(2 * 521);
  values[72] = 0.3;
  values[521 + 70] = 0.2;
  values[521 + 73] = 0.35;
  // A knock in the second frame, heard beside the howl.
  values[521 + 353] = 0.8;
  return tf.tensor2d(values, [2, 521]);
}

function runtimeWith(execute: (input: tf.Tensor) => unknown): InferenceRuntime {
  return { tf, loadModel: async () => ({ execute }) as unknown as GraphModel };
}

async function loaded(execute: (input: tf.Tensor) => unknown) {
  const classifier = createYamnetClassifier(async () => runtimeWith(execute));
  await classifier.initYamnet();
  return classifier;
}

const second = new Float32Array(16000);

describe("classifying with a loaded model", () => {
  it.each([
    // The embedding is the mean of the patches' rows, and none without the output.
    { name: "a single tensor", make: () => scoresTensor(), embedding: null },
    {
      name: "a list of outputs",
      make: () => [scoresTensor(), tf.tidy(() => tf.concat([tf.fill([1, 1024], 1), tf.fill([1, 1024], 3)])), tf.zeros([2, 64])],
      embedding: new Float32Array(1024).fill(2),
    },
    { name: "a map by output name", make: () => ({ output_1: tf.fill([2, 1024], -0.5), output_0: scoresTensor() }), embedding: new Float32Array(1024).fill(-0.5) },
  ])("reads $name and releases every tensor", async ({ make, embedding }) => {
    let inputShape: number[] = [];
    const classifier = await loaded((input) => {
      inputShape = input.shape;
      return make();
    });
    const before = tf.memory().numTensors;
    const result = await classifier.classifyAudio(second, 16000, 0.3);
    expect(result).toEqual({
      detected: true,
      eventType: "howl",
      confidence: 0.35,
      className: "howl",
      classScores: { bark: 0.35, howl: 0.3, whimper: 0, yip: 0, growl: 0 },
      embedding,
      sound: { kind: "knock", confidence: 0.8 },
    });
    expect(inputShape).toEqual([16000]);
    expect(tf.memory().numTensors).toBe(before);
  });

  it("feeds 48 kHz input resampled and short input padded to one second", async () => {
    const shapes: number[][] = [];
    const classifier = await loaded((input) => {
      shapes.push(input.shape);
      return scoresTensor();
    });
    await classifier.classifyAudio(new Float32Array(48000), 48000);
    await classifier.classifyAudio(new Float32Array(1600), 16000);
    await classifier.classifyAudio(new Float32Array(40000), 16000);
    expect(shapes).toEqual([[16000], [16000], [40000]]);
  });

  it("gives the silence result for 1599 samples without running the model", async () => {
    let runs = 0;
    const classifier = await loaded(() => {
      runs++;
      return scoresTensor();
    });
    const result = await classifier.classifyAudio(new Float32Array(1599), 16000);
    expect(result.className).toBe("silence");
    expect(result.detected).toBe(false);
    expect(runs).toBe(0);
  });

  it("fails on an unreadable output and still releases everything", async () => {
    // A list whose first element is not a tensor; the tensor after it must still go.
    const classifier = await loaded(() => [7, tf.zeros([2, 64])]);
    const before = tf.memory().numTensors;
    await expect(classifier.classifyAudio(second, 16000)).rejects.toThrow("Unexpected YAMNet output format");
    expect(tf.memory().numTensors).toBe(before);
  });

  it("passes an inference error on after releasing the input", async () => {
    const failure = new Error("Tensor is disposed.");
    const classifier = await loaded(() => {
      throw failure;
    });
    const before = tf.memory().numTensors;
    await expect(classifier.classifyAudio(second, 16000)).rejects.toBe(failure);
    expect(tf.memory().numTensors).toBe(before);
  });

  it("leaves the caller's samples unchanged", async () => {
    const classifier = await loaded(() => scoresTensor());
    const samples = Float32Array.from({ length: 44100 }, (_, i) => Math.sin(i / 10));
    const copy = samples.slice();
    await classifier.classifyAudio(samples, 44100);
    expect(samples).toEqual(copy);
  });
});

describe("loading", () => {
  it("refuses to classify before a load", async () => {
    const classifier = createYamnetClassifier(async () => runtimeWith(() => scoresTensor()));
    expect(classifier.isYamnetLoaded()).toBe(false);
    await expect(classifier.classifyAudio(second, 16000)).rejects.toThrow(
      "YAMNet model not loaded. Call initYamnet() first.",
    );
  });

  it.each([
    { name: "an error object", thrown: new Error("404 Not Found"), message: "Could not load YAMNet model: 404 Not Found" },
    { name: "a plain text", thrown: "network down", message: "Could not load YAMNet model: network down" },
  ])("wraps a model load failure given as $name, keeps the slot empty and retries", async ({ thrown, message }) => {
    let attempts = 0;
    const classifier = createYamnetClassifier(async () => ({
      tf,
      loadModel: async () => {
        attempts++;
        if (attempts === 1) throw thrown;
        return { execute: () => scoresTensor() } as unknown as GraphModel;
      },
    }));
    await expect(classifier.initYamnet()).rejects.toThrow(message);
    expect(classifier.isYamnetLoaded()).toBe(false);
    await classifier.initYamnet();
    expect(classifier.isYamnetLoaded()).toBe(true);
    expect(attempts).toBe(2);
  });

  it("passes a runtime start failure on unchanged", async () => {
    const failure = new Error("The wasm inference backend could not be started");
    const classifier = createYamnetClassifier(async () => {
      throw failure;
    });
    await expect(classifier.initYamnet()).rejects.toBe(failure);
    expect(classifier.isYamnetLoaded()).toBe(false);
  });

  it("loads once: concurrent first loads share the download, later calls return at once", async () => {
    let starts = 0;
    let notified = 0;
    const classifier = createYamnetClassifier(async () => {
      starts++;
      return runtimeWith(() => scoresTensor());
    });
    classifier.subscribe(() => notified++);
    await Promise.all([classifier.initYamnet(), classifier.initYamnet()]);
    await classifier.initYamnet();
    expect(starts).toBe(1);
    expect(notified).toBe(1);
    expect(classifier.isYamnetLoaded()).toBe(true);
  });
});
