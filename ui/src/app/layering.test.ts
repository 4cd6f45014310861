// Dependencies point down. A folder may import from its own folder and from
// folders of a lower layer, never from a peer feature or a higher layer, so
// that the composition root stays the only module that knows every part.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, resolve, dirname } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = resolve(__dirname, "..");

const LAYER: Record<string, number> = {
  app: 6,
  testing: 6,
  gallery: 6,
  shell: 5,
  session: 4,
  reports: 4,
  monitor: 4,
  services: 4,
  clips: 3,
  detection: 3,
  stores: 3,
  episodes: 3,
  training: 3,
  motion: 3,
  jobs: 2,
  data: 2,
  capture: 2,
  components: 1,
  platform: 1,
  lib: 0,
};

// Top-level files (main.tsx, index.css) sit above everything.
const folderOf = (file: string): string | null => {
  const parts = relative(SRC, file).split(/[\\/]/);
  return parts.length > 1 ? parts[0] : null;
};

// What an import reaches: a file in a folder, or a folder itself through its
// index ("@/data"), which belongs to that folder just the same.
const targetFolderOf = (target: string): string | null => {
  const first = relative(SRC, target).split(/[\\/]/)[0];
  return first in LAYER ? first : null;
};

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

function importedFiles(file: string, text: string): string[] {
  const specifiers = [...text.matchAll(/(?:from|import)\s*\(?\s*["']([^"']+)["']/g)].map((m) => m[1]);
  return specifiers.flatMap((specifier) => {
    if (specifier.startsWith("@/")) return [join(SRC, specifier.slice(2))];
    if (specifier.startsWith(".")) return [resolve(dirname(file), specifier)];
    return [];
  });
}

/** The imports of one source text that break the layering, as "from -> to". */
function violationsIn(file: string, text: string): string[] {
  const from = folderOf(file);
  if (from === null) return [];
  return importedFiles(file, text).flatMap((target) => {
    const to = targetFolderOf(target);
    if (to === null || to === from) return [];
    const fromLayer = LAYER[from];
    const toLayer = LAYER[to];
    const ok = fromLayer !== undefined && toLayer !== undefined && toLayer < fromLayer;
    return ok ? [] : [`${relative(SRC, file)} -> ${relative(SRC, target)}`];
  });
}

describe("source layering", () => {
  const files = sourceFiles(SRC);

  it("knows the layer of every source folder", () => {
    const unknown = [...new Set(files.map(folderOf).filter((f): f is string => f !== null && !(f in LAYER)))];
    expect(unknown).toEqual([]);
  });

  it("has no import from a peer or higher folder", () => {
    expect(files.flatMap((file) => violationsIn(file, readFileSync(file, "utf8")))).toEqual([]);
  });

  it.each([
    ["detection/x.ts imports session", "detection/x.ts", "@/session/session-controller", 1],
    ["session/x.ts imports shell", "session/x.ts", "@/shell/NavBar", 1],
    ["session/x.ts imports reports (a peer)", "session/x.ts", "../reports/grading", 1],
    ["shell/x.ts imports session", "shell/x.ts", "@/session/LiveScreen", 0],
    ["detection/x.ts imports its own folder", "detection/x.ts", "./listener", 0],
    ["detection/x.ts imports a peer's index", "detection/x.ts", "@/stores", 1],
    ["detection/x.ts imports a peer's index relatively", "detection/x.ts", "../stores", 1],
    ["session/x.ts imports a lower folder's index", "session/x.ts", "@/data", 0],
    ["capture/x.ts imports detection (above it)", "capture/x.ts", "@/detection/listener", 1],
    ["detection/x.ts imports capture", "detection/x.ts", "@/capture/capture-graph", 0],
    ["jobs/x.ts imports clips (above it)", "jobs/x.ts", "@/clips/reel-job", 1],
    ["clips/x.ts imports jobs", "clips/x.ts", "@/jobs/jobs", 0],
  ])("flags %s", (_name, file, specifier, expected) => {
    expect(violationsIn(join(SRC, file), `import { x } from "${specifier}";`)).toHaveLength(expected);
  });
});
