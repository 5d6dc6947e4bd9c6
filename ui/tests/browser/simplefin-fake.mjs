// A loopback SimpleFIN bridge for the browser tests, on HTTPS with a certificate made for the
// run (pass its file to the host as QUILLORA_TEST_CA_FILE): setup tokens whose claim answers an
// Access URL once (403 after), and the accounts download behind each Access URL's Basic
// credentials. Every request is logged with its method, path and Authorization header.
import { execFileSync } from "node:child_process";
import { createServer } from "node:https";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

function makeCertificate(dir) {
  const key = join(dir, "key.pem");
  const cert = join(dir, "cert.pem");
  execFileSync(
    "openssl",
    ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
    { stdio: "ignore" },
  );
  return { key: readFileSync(key), cert: readFileSync(cert), certFile: cert };
}

/** A remote account in the bridge's wire form; `transactions` are [id, amount, daysAgo, description]. */
export function remoteAccount(id, name, balance, { org = "First Bank", currency = "USD", transactions = [], holdings = [] } = {}) {
  const now = Math.floor(Date.now() / 1000);
  return {
    id,
    name,
    currency,
    balance,
    "balance-date": now,
    org: org === null ? {} : { name: org },
    transactions: transactions.map(([tid, amount, daysAgo, description]) => ({ id: tid, posted: now - daysAgo * 86400, amount, description, pending: false })),
    holdings,
  };
}

export async function startSimplefinFake() {
  const dir = mkdtempSync(join(tmpdir(), "quillora-simplefin-fake-"));
  const tls = makeCertificate(dir);
  const claims = new Map(); // name -> { credentials, used }
  const access = new Map(); // "user:password" -> accounts
  const requests = [];
  const server = createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    requests.push({ method: req.method, path: req.url, authorization: req.headers.authorization ?? "" });
    const claim = /^\/claim\/([^/?]+)$/.exec(req.url);
    if (claim && req.method === "POST") {
      const c = claims.get(claim[1]);
      if (!c || c.used) {
        res.writeHead(403, { "Content-Type": "text/plain" }).end("This token has already been claimed.");
        return;
      }
      c.used = true;
      res.writeHead(200, { "Content-Type": "text/plain" }).end(`https://${c.credentials}@127.0.0.1:${port()}/bridge`);
      return;
    }
    if (req.method === "GET" && req.url.startsWith("/bridge/accounts")) {
      const auth = req.headers.authorization ?? "";
      const credentials = auth.startsWith("Basic ") ? Buffer.from(auth.slice(6), "base64").toString() : "";
      const accounts = access.get(credentials);
      if (!accounts) {
        res.writeHead(403, { "Content-Type": "text/plain" }).end("Access denied");
        return;
      }
      res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify({ errors: [], accounts: accounts() }));
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const port = () => server.address().port;
  return {
    caFile: tls.certFile,
    requests,
    /**
     * A setup token that claims once for an Access URL with these credentials, whose download
     * answers `accounts()` (called on every download, so a test can change what it holds).
     */
    setupToken(name, credentials, accounts) {
      claims.set(name, { credentials, used: false });
      access.set(credentials, accounts);
      return Buffer.from(`https://127.0.0.1:${port()}/claim/${name}`).toString("base64");
    },
    /** Downloads made with the given "user:password". */
    downloadsWith(credentials) {
      const header = `Basic ${Buffer.from(credentials).toString("base64")}`;
      return requests.filter((r) => r.method === "GET" && r.authorization === header).length;
    },
    async close() {
      await new Promise((r) => server.close(r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
