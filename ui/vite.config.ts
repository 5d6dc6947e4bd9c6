import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The program's version lives once, in the top-level CMakeLists.txt.
function programVersion(): string {
  const cmake = readFileSync(fileURLToPath(new URL("../CMakeLists.txt", import.meta.url)), "utf8");
  const m = /project\(\s*quillora\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)/i.exec(cmake);
  if (!m) throw new Error("no project VERSION in CMakeLists.txt");
  return m[1];
}

export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: { __APP_VERSION__: JSON.stringify(programVersion()) },
  build: {
    outDir: process.env.QUILLORA_UI_OUT_DIR || "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Keeps the page free of extra inline scripts so the content security policy lists only ours.
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 1500,
    rollupOptions: {
      output: {
        // Screens are chunks of their own, and the modules they share (an icon, a helper) become
        // chunks named after them: every script keeps the one form "assets/<letters>-<hash>.js".
        chunkFileNames: (chunk) => `assets/${chunk.name.replace(/[^A-Za-z]/g, "") || "chunk"}-[hash].js`,
        // Chromium compiles every function of a chunk as the chunk loads, off the main thread,
        // instead of each on its first call: a screen's first draw after its data arrives (a
        // chart's first draw runs much of the chart library once) no longer waits on that
        // compiling. The entry script stays lazy, as the lock screen needs little of it.
        postBanner: (chunk) => (chunk.isEntry ? "" : "//# allFunctionsCalledOnLoad"),
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test-setup.ts"],
  },
});
