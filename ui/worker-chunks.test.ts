import { describe, expect, it } from "vitest";
import { importsOfEntries } from "./worker-chunks";

const chunk = (fileName: string, imports: string[] = [], extra: { isEntry?: boolean; dynamicImports?: string[] } = {}) => ({
  type: "chunk" as const,
  fileName,
  imports,
  ...extra,
});

describe("worker bundles", () => {
  it.each([
    {
      what: "a lazy chunk importing helpers from the entry (the bundle WebKit ran twice)",
      bundle: [chunk("assets/analysis.worker.js", [], { isEntry: true, dynamicImports: ["assets/runtime.js"] }), chunk("assets/runtime.js", ["assets/analysis.worker.js"])],
      found: ["assets/runtime.js imports assets/analysis.worker.js"],
    },
    {
      what: "shared code in a chunk of its own",
      bundle: [
        chunk("assets/analysis.worker.js", ["assets/worker-libs.js"], { isEntry: true, dynamicImports: ["assets/runtime.js"] }),
        chunk("assets/runtime.js", ["assets/worker-libs.js"]),
        chunk("assets/worker-libs.js"),
        { type: "asset" as const, fileName: "assets/model.wasm" },
      ],
      found: [],
    },
  ])("$what", ({ bundle, found }) => {
    expect(importsOfEntries(Object.fromEntries(bundle.map((c) => [c.fileName, c])))).toEqual(found);
  });
});
