import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { buildPages } from "./build-pages";
import { noImportsOfWorkerEntries } from "./worker-chunks";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page runs under a strict CSP and is embedded in the executable:
    // no inline module preload polyfill, no eval-based source maps.
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: "es2022",
    rollupOptions: {
      // gallery.html is the design-system page (every shared primitive in
      // both themes, for visual checks); detection-lab.html drives the
      // listener from tests and benchmarks. Neither ships in a release.
      input: buildPages(process.env),
    },
  },
  // The analysis worker loads the inference runtime on demand, which needs
  // split chunks: module workers, as the page's own scripts are. WebKit
  // evaluates a worker's entry module a second time when another chunk
  // imports it (a second model slot and message listener, answering every
  // chunk with "not loaded"), so code shared by the entry and a lazy chunk
  // must live in a chunk of its own, never in the entry.
  worker: {
    format: "es",
    rollupOptions: {
      output: {
        manualChunks: (id) => (id.includes("/node_modules/") || id.startsWith("\0") ? "worker-libs" : undefined),
      },
    },
    plugins: () => [noImportsOfWorkerEntries()],
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "build-pages.test.ts", "worker-chunks.test.ts"],
  },
});
