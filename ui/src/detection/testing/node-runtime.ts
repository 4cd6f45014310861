/// <reference types="node" />
// YAMNet in Node for the real-model tests and benchmarks: TF.js's WASM
// backend (Node build, binaries from node_modules) and the model files read
// from disk, the same files the app serves.

import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import * as tf from "@tensorflow/tfjs-core";
import { loadGraphModel } from "@tensorflow/tfjs-converter";
import "@tensorflow/tfjs-backend-wasm";
import "@tensorflow/tfjs-backend-cpu";
import type { InferenceRuntime } from "../classifier";

const here = dirname(fileURLToPath(import.meta.url));
export const uiDir = resolve(here, "../../..");
export const modelDir = join(uiDir, "public/models/yamnet");
/** Shared recordings beside the repository (never copied into it). */
export const fixturesDir = resolve(uiDir, "../../shared/fixtures/audio");

function fileModel(dir: string): tf.io.IOHandler {
  return {
    async load() {
      let json: tf.io.ModelJSON;
      try {
        json = JSON.parse(readFileSync(join(dir, "model.json"), "utf8")) as tf.io.ModelJSON;
      } catch (error) {
        throw new Error(`${String(error)} (the model is copied into ${dir} by scripts/setup)`);
      }
      return tf.io.getModelArtifactsForJSON(json, async (manifest) => {
        const specs = manifest.flatMap((group) => group.weights);
        const shards = manifest.flatMap((group) => group.paths.map((p) => readFileSync(join(dir, p))));
        const all = Buffer.concat(shards);
        return [specs, all.buffer.slice(all.byteOffset, all.byteOffset + all.byteLength)];
      });
    },
  };
}

export async function startNodeRuntime(backend: "wasm" | "cpu" = "wasm", dir = modelDir): Promise<InferenceRuntime> {
  if (!(await tf.setBackend(backend))) throw new Error(`The ${backend} backend could not be started`);
  await tf.ready();
  return { tf, loadModel: () => loadGraphModel(fileModel(dir)) };
}
