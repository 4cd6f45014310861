// A build check for worker bundles: no chunk may import a worker's entry
// chunk. WebKit runs the imported entry as a second module instance inside
// the same worker, which silently doubles its state and its listeners.
import type { Plugin } from "vite";

interface ChunkLike {
  type: "chunk" | "asset";
  fileName: string;
  isEntry?: boolean;
  imports?: string[];
  dynamicImports?: string[];
}

/** Each "chunk imports entry" pair in a bundle. */
export function importsOfEntries(bundle: Record<string, ChunkLike>): string[] {
  const chunks = Object.values(bundle).filter((c) => c.type === "chunk");
  const entries = new Set(chunks.filter((c) => c.isEntry).map((c) => c.fileName));
  return chunks.flatMap((c) =>
    [...(c.imports ?? []), ...(c.dynamicImports ?? [])].filter((i) => entries.has(i)).map((i) => `${c.fileName} imports ${i}`),
  );
}

export function noImportsOfWorkerEntries(): Plugin {
  return {
    name: "houndlog:no-imports-of-worker-entries",
    generateBundle(_options, bundle) {
      const found = importsOfEntries(bundle as unknown as Record<string, ChunkLike>);
      if (found.length) this.error(`a worker chunk imports the worker's entry (WebKit would run it twice): ${found.join("; ")}`);
    },
  };
}
