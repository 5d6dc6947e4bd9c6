// Set-up shared by the register's browser tests and its benchmark: the harness page built
// with Vite, served beside a proxy of /__ipc to `quillora --serve`, and command calls from Node.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { createServer, request } from "node:http";
import { createServer as createNetServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const here = dirname(fileURLToPath(import.meta.url));
const repoRoot = join(here, "../../..");
export const binary = process.env.QUILLORA_BINARY || join(repoRoot, "build", "quillora");

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createNetServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/** Starts `quillora --serve` on a free port with its own data folder; resolves with { url, origin, token, dataDir, stop }. */
export async function startHost(extraEnv = {}, dataDir = mkdtempSync(join(tmpdir(), "quillora-register-"))) {
  const port = await freePort();
  const child = spawn(binary, ["--serve", "--port", String(port)], {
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

export async function buildRegisterHarness() {
  const out = mkdtempSync(join(tmpdir(), "quillora-register-harness-"));
  await build({
    configFile: false,
    logLevel: "error",
    root: join(here, "harness"),
    plugins: [react(), tailwindcss()],
    define: { __APP_VERSION__: JSON.stringify("0.0.0-test") },
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(here, "harness", "register.html") } },
  });
  return out;
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png" };

/** Serves the built harness and forwards /__ipc/... to the program's loopback host. */
export async function serveHarness(dir, host) {
  const target = new URL(host.origin);
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    if (url.pathname.startsWith("/__ipc/")) {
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
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    pageUrl: (accountId, extra = {}) =>
      `${origin}/register.html?${new URLSearchParams({ account: String(accountId), ...extra })}#token=${host.token}`,
    close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }),
  };
}

/** Calls one of the program's commands from Node; rejects with the error text. */
export function ipc(host, cmd, args = {}) {
  const target = new URL(host.origin);
  const body = JSON.stringify(args);
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: target.hostname,
        port: target.port,
        path: `/__ipc/invoke/${cmd}`,
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Quillora-Token": host.token, "Content-Length": Buffer.byteLength(body) },
      },
      (res) => {
        let text = "";
        res.on("data", (d) => (text += d));
        res.on("end", () => {
          let v;
          try {
            v = JSON.parse(text);
          } catch {
            reject(new Error(`${cmd}: ${res.statusCode} ${text}`));
            return;
          }
          if (v && typeof v === "object" && "err" in v) reject(new Error(`${cmd}: ${v.err}`));
          else if (v && typeof v === "object" && "ok" in v) resolve(v.ok);
          else reject(new Error(`${cmd}: ${text}`));
        });
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

/** A fresh unlocked ledger on the host. */
export async function newLedger(host) {
  await ipc(host, "initialize_database", { password: "correct horse battery", path: null });
}

export async function createAccount(host, name, accountType = "checking", extra = {}) {
  return ipc(host, "create_account", { input: { name, accountType, institution: null, currentBalance: null, ...extra } });
}

export function removeDir(dir) {
  rmSync(dir, { recursive: true, force: true });
}

export const fixtureTool = process.env.QUILLORA_FIXTURE_LEDGER || join(repoRoot, "build", "quillora_fixture_ledger");

/**
 * Writes a plaintext ledger of long accounts ([[name, rows], ...]) with the fixture tool,
 * then opens and unlocks it through the program's commands; resolves with the account ids.
 */
export async function openFixtureLedger(host, accounts) {
  const path = join(host.dataDir, "fixture.db");
  const out = execFileSync(fixtureTool, [path, ...accounts.flat().map(String)], { encoding: "utf8" });
  await ipc(host, "open_db_file", { path });
  await ipc(host, "unlock_database", { password: "correct horse battery" });
  return JSON.parse(out.trim());
}
