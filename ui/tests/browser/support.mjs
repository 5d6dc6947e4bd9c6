// Shared set-up of the browser tests: Debian's Chromium through playwright-core, the
// program's --serve host with a temporary data folder, and a static server for harness pages.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, existsSync, writeFileSync } from "node:fs";
import { createServer, request } from "node:http";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../../..");
export const binary = process.env.QUILLORA_BINARY || join(repoRoot, "build", "quillora");

// The host and the browser agree on these, so dates and amounts read the same on both sides.
export const TIME_ZONE = "America/New_York";
export const LOCALE = "en-US";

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

const chromiumOptions = () => ({
  executablePath: process.env.QUILLORA_CHROMIUM || "/usr/bin/chromium",
  args: CHROMIUM_ARGS,
  headless: true,
});

/** `extraArgs` add to the tests' own switches (the benchmarks' counters want some). */
export async function launchBrowser(extraArgs = []) {
  const options = chromiumOptions();
  return chromium.launch({ ...options, args: [...options.args, ...extraArgs] });
}

/** Chromium keeping its profile (local storage and the like) in `profileDir` across launches. */
export async function launchProfile(profileDir) {
  return chromium.launchPersistentContext(profileDir, { ...chromiumOptions(), locale: LOCALE, timezoneId: TIME_ZONE });
}

/** A page in a context of its own; `options` add to the context's (a viewport, say). */
export async function newPage(browser, options = {}) {
  const context = await browser.newContext({ locale: LOCALE, timezoneId: TIME_ZONE, ...options });
  return context.newPage();
}

/** A port nothing listens on at the moment of asking. */
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const s = createNetServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolvePort(port));
    });
  });
}

/**
 * A fresh temporary root with the folders a host kept across restarts needs: `dataDir`, `home`
 * (with its Documents folder) and a place for a browser `profile`; the caller removes `root`.
 */
export function hostFolders(prefix) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const folders = { root, dataDir: join(root, "data"), home: join(root, "home"), profile: join(root, "profile") };
  mkdirSync(folders.dataDir, { recursive: true });
  mkdirSync(join(folders.home, "Documents"), { recursive: true });
  return folders;
}

/**
 * Starts `quillora --serve` without a display, in the tests' time zone and language.
 *  - env: more environment for the host;
 *  - dialogAnswers: the values its file dialogs answer with, in order (then they cancel);
 *  - dataDir: a data folder the caller keeps; without one the host gets a fresh folder that
 *    stop() removes;
 *  - port: the port to ask for (a restarted host keeps the page's origin); by default a free one;
 *  - home: HOME, with the documents and configuration folders below it;
 *  - program: another copy of the program to run (install tests replace it).
 * Resolves with { url, origin, token, port, dataDir, stop }.
 */
export async function startServe({ env = {}, dialogAnswers, dataDir, port, home, program = binary } = {}) {
  const scratch = mkdtempSync(join(tmpdir(), "quillora-host-"));
  if (!dataDir) {
    dataDir = join(scratch, "data");
    mkdirSync(dataDir);
  }
  const extra = {};
  if (dialogAnswers) {
    extra.QUILLORA_TEST_DIALOG_ANSWERS = join(scratch, "dialog-answers.txt");
    writeFileSync(extra.QUILLORA_TEST_DIALOG_ANSWERS, dialogAnswers.map((a) => JSON.stringify(a) + "\n").join(""));
  }
  if (home) Object.assign(extra, { HOME: home, XDG_DOCUMENTS_DIR: join(home, "Documents"), XDG_CONFIG_HOME: join(home, ".config") });
  // A taken port moves the host on to the next free one.
  const child = spawn(program, ["--serve", "--port", String(port ?? (await freePort()))], {
    env: {
      ...process.env,
      QUILLORA_DATA_DIR: dataDir,
      // No network in tests: the update check fails at once.
      QUILLORA_UPDATE_ENDPOINT: "https://127.0.0.1:9/api/update/{{target}}/{{arch}}/{{current_version}}",
      TZ: TIME_ZONE,
      LANG: "en_US.UTF-8",
      DISPLAY: "",
      WAYLAND_DISPLAY: "",
      ...extra,
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const removeScratch = () => rmSync(scratch, { recursive: true, force: true });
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
  }).catch((e) => {
    child.kill("SIGKILL");
    removeScratch();
    throw e;
  });
  const parsed = new URL(url);
  return {
    url,
    origin: parsed.origin,
    token: /token=([0-9a-f]+)/.exec(parsed.hash)[1],
    port: Number(parsed.port),
    dataDir,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await new Promise((r) => {
          const t = setTimeout(() => {
            child.kill("SIGKILL");
            r();
          }, 5000);
          child.on("exit", () => {
            clearTimeout(t);
            r();
          });
        });
      }
      removeScratch();
    },
  };
}

/**
 * A self-signed certificate for 127.0.0.1, valid for a day, written into `dir`: a loopback HTTPS
 * fake serves with { key, cert }, and the host trusts it through QUILLORA_TEST_CA_FILE = certFile.
 */
export function makeCertificate(dir) {
  const key = join(dir, "key.pem");
  const cert = join(dir, "cert.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1",
  ], { stdio: "ignore" });
  return { key: readFileSync(key), cert: readFileSync(cert), certFile: cert };
}

/**
 * Builds one page of harness/ with Vite into a fresh temporary folder and resolves with the
 * folder; the caller removes it. Its chunks are written as the application's are (their names
 * and what the browser is told about compiling them), so a screen's chunk loads and compiles in
 * the harness as it does in the application.
 */
export async function buildHarness(page) {
  const [{ build, loadConfigFromFile }, { default: react }, { default: tailwindcss }] = await Promise.all([
    import("vite"),
    import("@vitejs/plugin-react"),
    import("@tailwindcss/vite"),
  ]);
  const app = await loadConfigFromFile({ command: "build", mode: "production" }, join(here, "../../vite.config.ts"), undefined, "error");
  const out = mkdtempSync(join(tmpdir(), "quillora-harness-"));
  await build({
    configFile: false,
    logLevel: "error",
    root: join(here, "harness"),
    // The app's own step that marks the chunks for compiling as they load, so harness pages run
    // their code as the app's do.
    plugins: [react(), tailwindcss(), ...app.config.plugins.flat(Infinity).filter((p) => p?.name === "quillora-compile-hints")],
    define: { __APP_VERSION__: JSON.stringify("0.0.0-test") },
    build: {
      outDir: out,
      emptyOutDir: true,
      rollupOptions: { input: join(here, "harness", page), output: app.config.build.rollupOptions.output },
    },
  });
  return out;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

/**
 * Serves a folder on 127.0.0.1, and with `ipcHost` forwards /__ipc/... to that host as if the
 * page were its own; resolves with { origin, close }.
 */
export async function serveFolder(dir, { ipcHost } = {}) {
  const target = ipcHost && new URL(ipcHost.origin);
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (target && url.pathname.startsWith("/__ipc/")) {
      const headers = { ...req.headers, host: target.host };
      delete headers.origin;
      delete headers.referer;
      const up = request({ host: target.hostname, port: target.port, path: req.url, method: req.method, headers }, (r) => {
        res.writeHead(r.statusCode, r.headers);
        r.pipe(res);
      });
      up.on("error", () => res.writeHead(502).end());
      req.pipe(up);
      return;
    }
    const path = join(dir, decodeURIComponent(url.pathname));
    if (!path.startsWith(dir) || !existsSync(path)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(path)] || "application/octet-stream" });
    res.end(readFileSync(path));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () =>
      new Promise((r) => {
        server.closeAllConnections?.();
        server.close(r);
      }),
  };
}

/** Resolves once the page has drawn two more frames: whatever a key or a scroll set going has been handled and painted. */
export function frames(page) {
  return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
}

/**
 * Follows the page's calls to the host's commands: `idle()` resolves once none is waiting for
 * its answer and the page has drawn what the last answer brought.
 */
export function trackCommands(page) {
  const waiting = new Set();
  const sent = [];
  const waiters = [];
  const isCommand = (r) => r.url().includes("/__ipc/invoke/");
  const settle = () => {
    if (waiting.size === 0) while (waiters.length) waiters.shift()();
  };
  const onRequest = (r) => {
    if (!isCommand(r)) return;
    waiting.add(r);
    sent.push(/\/__ipc\/invoke\/([a-z_]+)/.exec(r.url())?.[1]);
  };
  const onDone = (r) => {
    if (!waiting.delete(r)) return;
    settle();
  };
  page.on("request", onRequest);
  page.on("requestfinished", onDone);
  page.on("requestfailed", onDone);
  return {
    sent,
    async idle() {
      for (;;) {
        if (waiting.size > 0) await new Promise((r) => waiters.push(r));
        await frames(page);
        if (waiting.size === 0) return;
      }
    },
    stop() {
      page.off("request", onRequest);
      page.off("requestfinished", onDone);
      page.off("requestfailed", onDone);
    },
  };
}
