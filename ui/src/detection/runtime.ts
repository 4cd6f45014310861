// The page's inference runtime: TF.js (ES2017 modules only; the ES5 bundle
// calls Function(), which the page's content security policy blocks) on the
// WebAssembly backend with SIMD. The .wasm binaries are bundled as assets of
// the app, so they are fetched from the app's own origin.
//
// This module is only reached through a dynamic import, so the runtime is
// fetched when the model is first loaded, never at page start.

import * as tf from "@tensorflow/tfjs-core";
import { loadGraphModel } from "@tensorflow/tfjs-converter";
import wasmSimdUrl from "@tensorflow/tfjs-backend-wasm/dist/tfjs-backend-wasm-simd.wasm?url";
import wasmPlainUrl from "@tensorflow/tfjs-backend-wasm/dist/tfjs-backend-wasm.wasm?url";
import type { InferenceRuntime } from "./classifier";

export const MODEL_URL = "/models/yamnet/model.json";

export type BackendName = "wasm" | "webgl" | "cpu";

/**
 * Measured per one-second chunk in the desktop webview: WASM with SIMD is
 * several times faster than WebGL (software GL there) and the plain CPU
 * backend (see bench/detection_*).
 */
export const SHIPPED_BACKEND: BackendName = "wasm";

async function registerBackend(name: BackendName): Promise<void> {
  switch (name) {
    case "wasm": {
      const wasm = await import("@tensorflow/tfjs-backend-wasm");
      // Threads need cross-origin isolation, which the page does not have;
      // say so up front so the threaded binary is never asked for.
      tf.env().set("WASM_HAS_MULTITHREAD_SUPPORT", false);
      wasm.setWasmPaths({
        "tfjs-backend-wasm.wasm": wasmPlainUrl,
        "tfjs-backend-wasm-simd.wasm": wasmSimdUrl,
        // Never fetched while threads are off; the map must name all three.
        "tfjs-backend-wasm-threaded-simd.wasm": wasmSimdUrl,
      });
      return;
    }
    case "webgl":
      await import("@tensorflow/tfjs-backend-webgl");
      return;
    case "cpu":
      await import("@tensorflow/tfjs-backend-cpu");
      return;
  }
}

let started: Promise<InferenceRuntime> | null = null;

/** Starts TF.js on `backend` once per page; later calls get the same runtime. */
export function startRuntime(backend: BackendName = SHIPPED_BACKEND): Promise<InferenceRuntime> {
  started ??= (async () => {
    await registerBackend(backend);
    tf.enableProdMode();
    if (!(await tf.setBackend(backend))) {
      throw new Error(`The ${backend} inference backend could not be started`);
    }
    await tf.ready();
    return { tf, loadModel: () => loadGraphModel(MODEL_URL) };
  })().catch((error) => {
    started = null;
    throw error;
  });
  return started;
}
