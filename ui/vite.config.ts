import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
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

// Chromium compiles every function of a script that opens with this line as the script loads,
// off the main thread, instead of each on its first call: a screen's first draw after its data
// arrives no longer waits on compiling the code it runs. The line counts only at the very top,
// and a chunk that loads others starts with the bundler's preload map, written after any banner,
// so the line goes in front once the files are out. The entry script stays lazy, as the lock
// screen needs little of it.
const COMPILE_HINT = "//# allFunctionsCalledOnLoad";

function compileHints(): Plugin {
  return {
    name: "quillora-compile-hints",
    apply: "build",
    writeBundle(options, bundle) {
      for (const chunk of Object.values(bundle)) {
        if (chunk.type !== "chunk" || chunk.isEntry || !chunk.fileName.endsWith(".js")) continue;
        const file = join(options.dir ?? "", chunk.fileName);
        writeFileSync(file, `${COMPILE_HINT}\n${readFileSync(file, "utf8")}`);
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), compileHints()],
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
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test-setup.ts"],
  },
});
