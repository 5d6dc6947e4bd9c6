// Shared set-up of the browser tests: Debian's Chromium through playwright-core, the
// program's --serve host with a temporary data folder, and a static server for harness pages.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../../..");
export const binary = process.env.QUILLORA_BINARY || join(repoRoot, "build", "quillora");

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-quic",
  "--no-first-run",
];

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QUILLORA_CHROMIUM || "/usr/bin/chromium",
    args: CHROMIUM_ARGS,
    headless: true,
  });
}

export async function newPage(browser) {
  const context = await browser.newContext({ locale: "en-US", timezoneId: "America/New_York" });
  return context.newPage();
}

/** Starts `quillora --serve` on a free port; resolves with { url, origin, token, stop }. */
export async function startServe(extraEnv = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), "quillora-browser-"));
  // A taken port moves the host on to the next free one.
  const port = String(20000 + Math.floor(Math.random() * 30000));
  const child = spawn(binary, ["--serve", "--port", port], {
    env: { ...process.env, QUILLORA_DATA_DIR: dataDir, TZ: "America/New_York", LANG: "en_US.UTF-8", DISPLAY: "", WAYLAND_DISPLAY: "", ...extraEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const url = await new Promise((resolveUrl, reject) => {
    const timer = setTimeout(() => reject(new Error(`no start-up URL from --serve; stderr: ${err}`)), 20000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /(http:\/\/127\.0\.0\.1:\d+\/[^\s]*#token=[0-9a-f]+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolveUrl(m[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`--serve exited with ${code}: ${err}`));
    });
  });
  const parsed = new URL(url);
  return {
    url,
    origin: parsed.origin,
    token: /token=([0-9a-f]+)/.exec(parsed.hash)[1],
    dataDir,
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => {
        if (child.exitCode !== null) return r();
        const t = setTimeout(() => {
          child.kill("SIGKILL");
          r();
        }, 5000);
        child.on("exit", () => {
          clearTimeout(t);
          r();
        });
      });
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

/** Serves a folder on 127.0.0.1; resolves with { origin, close }. */
export async function serveFolder(dir) {
  const server = createServer((req, res) => {
    const path = join(dir, decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (!path.startsWith(dir) || !existsSync(path)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(path)] || "application/octet-stream" });
    res.end(readFileSync(path));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}
