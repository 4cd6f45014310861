import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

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
      // gallery.html is the design-system page: every shared primitive in
      // both themes, used for visual checks.
      input: { main: "index.html", gallery: "gallery.html", detectionLab: "detection-lab.html" },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
