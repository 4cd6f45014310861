// The page's one classifier and its model slot. The slot is filled by the
// first successful initYamnet() and kept for the life of the page, so every
// screen and background job shares one loaded model.

import { createYamnetClassifier } from "./classifier";
import type { BackendName } from "./runtime";

let backendOverride: BackendName | undefined;

/**
 * For measurement pages only: start the runtime on another backend. Has an
 * effect only before the first load.
 */
export function chooseBackendBeforeLoad(name: BackendName): void {
  backendOverride = name;
}

export const yamnet = createYamnetClassifier(() =>
  import("./runtime").then((runtime) => runtime.startRuntime(backendOverride)),
);

export const initYamnet = yamnet.initYamnet;
export const isYamnetLoaded = yamnet.isYamnetLoaded;
export const classifyAudio = yamnet.classifyAudio;
