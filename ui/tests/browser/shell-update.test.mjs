// Program updates in the shell against the real backend: a loopback HTTPS update server with a
// certificate made for the test offers a newer version; the banner after unlock and the manual
// check in Settings → Updates both find it.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:https";
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchProfile, openPage, startHost } from "./shell-support.mjs";

function makeCertificate(dir) {
  const key = join(dir, "key.pem");
  const cert = join(dir, "cert.pem");
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1",
  ], { stdio: "ignore" });
  return { key: readFileSync(key), cert: readFileSync(cert), certFile: cert };
}

describe("program updates", () => {
  const root = mkdtempSync(join(tmpdir(), "quillora-shell-update-"));
  const dataDir = join(root, "data");
  const home = join(root, "home");
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(join(home, "Documents"), { recursive: true });
  const requests = [];
  let server;
  let host;
  let context;
  let page;

  before(async () => {
    const tls = makeCertificate(root);
    server = createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
      requests.push(req.url);
      if (req.url.startsWith("/api/update/")) {
        const base = `https://127.0.0.1:${server.address().port}`;
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(
          JSON.stringify({
            version: "9.9.9",
            notes: "Test release",
            pub_date: "2026-12-01T00:00:00Z",
            platforms: { "linux-x86_64": { url: `${base}/download/quillora-9.9.9`, signature: "" } },
          }),
        );
        return;
      }
      res.writeHead(404).end();
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    const endpoint = `https://127.0.0.1:${server.address().port}/api/update/{{target}}/{{arch}}/{{current_version}}`;
    host = await startHost({
      dataDir,
      home,
      port: 20000 + Math.floor(Math.random() * 30000),
      env: { QUILLORA_UPDATE_ENDPOINT: endpoint, QUILLORA_TEST_CA_FILE: tls.certFile },
    });
    context = await launchProfile(join(root, "profile"));
    page = await openPage(context, host.url);
  });
  after(async () => {
    await context?.close();
    await host?.stop();
    await new Promise((r) => (server ? server.close(r) : r()));
    rmSync(root, { recursive: true, force: true });
  });

  it("asks the endpoint with the running version and shows the banner after unlock", async () => {
    await page.getByTestId("first-run").waitFor();
    await page.getByLabel("Database location").fill(join(root, "ledger", "Quillora.db"));
    await page.getByLabel("Password", { exact: true }).fill("secret-one");
    await page.getByLabel("Confirm Password").fill("secret-one");
    await page.getByRole("button", { name: "Create Database" }).click();
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
    // The first-run check already ran; the one after unlock waits 3 s when a check is due.
    await page.evaluate(() => localStorage.removeItem("last_update_check"));
    await page.getByRole("button", { name: "Lock", exact: true }).click();
    await page.getByLabel("Password", { exact: true }).fill("secret-one");
    await page.getByRole("button", { name: "Unlock", exact: true }).click();
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
    const banner = page.getByTestId("update-banner");
    await banner.getByText("Quillora v9.9.9 is available.").waitFor({ timeout: 15000 });
    assert.ok(requests.some((u) => /^\/api\/update\/linux\/[^/]+\/1\.21\.2$/.test(u)), requests.join(", "));
    assert.notEqual(await page.evaluate(() => localStorage.getItem("last_update_check")), null);
    await banner.getByRole("button", { name: "Dismiss" }).click();
    await banner.waitFor({ state: "detached" });
  });

  it("counts manual checks in Settings → Updates and shows the version found", async () => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("tab", { name: "Updates" }).click();
    const panel = page.getByTestId("settings-updates");
    await panel.getByText("Current version:").waitFor();
    await panel.getByText("5 checks remaining today").waitFor();
    await panel.getByRole("button", { name: "Check for Updates" }).click();
    await panel.getByText("Quillora v9.9.9 is available.").waitFor({ timeout: 15000 });
    await panel.getByText("4 checks remaining today").waitFor();
    assert.doesNotMatch(await panel.getByText(/^Last checked:/).textContent(), /Never/);
  });
});
