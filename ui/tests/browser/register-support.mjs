// Set-up shared by the register's browser tests and its benchmark: the harness page built
// with Vite, served beside a proxy of /__ipc to `quillora --serve`, and command calls from Node.
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import { buildHarness, repoRoot, serveFolder, startServe } from "./support.mjs";

/** The benchmark's host: `quillora --serve` with more environment (see startServe). */
export const startHost = (extraEnv = {}) => startServe({ env: extraEnv });

export const buildRegisterHarness = () => buildHarness("register.html");

/** Serves the built harness and forwards /__ipc/... to the program's loopback host. */
export async function serveHarness(dir, host) {
  const site = await serveFolder(dir, { ipcHost: host });
  return {
    ...site,
    pageUrl: (accountId, extra = {}) =>
      `${site.origin}/register.html?${new URLSearchParams({ account: String(accountId), ...extra })}#token=${host.token}`,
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
 * `options` are the tool's own (such as "--planning").
 */
export async function openFixtureLedger(host, accounts, options = []) {
  // The program's own default place, which a page may open without a dialog.
  const path = join(host.dataDir, "quillora.db");
  const out = execFileSync(fixtureTool, [...options, path, ...accounts.flat().map(String)], { encoding: "utf8" });
  await ipc(host, "open_db_file", { path });
  await ipc(host, "unlock_database", { password: "correct horse battery" });
  return JSON.parse(out.trim());
}
