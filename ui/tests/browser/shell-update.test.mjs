// Program updates in the shell against the real backend: a loopback HTTPS update server with a
// certificate made for the test offers a newer version signed with a key made for the test. The
// first-run install refuses a tampered download, the banner after unlock and the manual check in
// Settings → Updates find the release, and the install writes the verified file over a copy of
// the program.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { createServer } from "node:https";
import { chmodSync, copyFileSync, mkdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { join } from "node:path";
import { binary, hostFolders, launchProfile, makeCertificate, startServe } from "./support.mjs";
import { openPage, toastTitled } from "./shell-support.mjs";

/** A minisign key: the Base64 of its public-key text, and signatures in minisign's text form. */
function makeMinisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const keyId = randomBytes(8);
  const keyText =
    `untrusted comment: minisign public key ${Buffer.from(keyId).reverse().toString("hex").toUpperCase()}\n` +
    Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64");
  return {
    publicKeyBase64: Buffer.from(keyText).toString("base64"),
    /** The Base64 of the signature text over `data`, prehashed with BLAKE2b-512. */
    signatureBase64(data, trusted = "timestamp:1764547200\tfile:quillora-9.9.9") {
      const signature = sign(null, createHash("blake2b512").update(data).digest(), privateKey);
      const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
      const text =
        "untrusted comment: signature from minisign secret key\n" +
        `${Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64")}\n` +
        `trusted comment: ${trusted}\n${global.toString("base64")}\n`;
      return Buffer.from(text).toString("base64");
    },
  };
}

describe("program updates", () => {
  const { root, dataDir, home, profile } = hostFolders("quillora-shell-update-");
  const program = join(root, "bin", "quillora");
  mkdirSync(join(root, "bin"));
  copyFileSync(binary, program);
  chmodSync(program, 0o755);
  const original = createHash("sha256").update(readFileSync(program)).digest("hex");
  const release = randomBytes(64 * 1024);
  const minisign = makeMinisignKey();
  const requests = [];
  let tampered = true; // the first download has one byte changed
  let server;
  let host;
  let context;
  let page;

  before(async () => {
    const tls = makeCertificate(root);
    server = createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
      requests.push(req.url);
      if (req.url === "/download/quillora-9.9.9") {
        const body = Buffer.from(release);
        if (tampered) body[1000] ^= 0x01;
        res.writeHead(200, { "Content-Type": "application/octet-stream" });
        res.end(body);
        return;
      }
      if (req.url.startsWith("/api/update/")) {
        const base = `https://127.0.0.1:${server.address().port}`;
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(
          JSON.stringify({
            version: "9.9.9",
            notes: "Test release",
            pub_date: "2026-12-01T00:00:00Z",
            platforms: { "linux-x86_64": { url: `${base}/download/quillora-9.9.9`, signature: minisign.signatureBase64(release) } },
          }),
        );
        return;
      }
      res.writeHead(404).end();
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    const endpoint = `https://127.0.0.1:${server.address().port}/api/update/{{target}}/{{arch}}/{{current_version}}`;
    host = await startServe({
      dataDir,
      home,
      program,
      // The save dialog first run opens at the typed location.
      dialogAnswers: [join(root, "ledger", "Quillora.db")],
      env: {
        QUILLORA_UPDATE_ENDPOINT: endpoint,
        QUILLORA_TEST_CA_FILE: tls.certFile,
        QUILLORA_UPDATER_PUBKEY: minisign.publicKeyBase64,
      },
    });
    context = await launchProfile(profile);
    page = await openPage(context, host.url);
  });
  after(async () => {
    await context?.close();
    await host?.stop();
    await new Promise((r) => (server ? server.close(r) : r()));
    rmSync(root, { recursive: true, force: true });
  });

  const programDigest = () => createHash("sha256").update(readFileSync(program)).digest("hex");

  it("refuses a tampered download on first run and leaves the program untouched", async () => {
    await page.getByTestId("first-run").waitFor();
    const toast = toastTitled(page, "Update couldn't be installed");
    await toast.waitFor({ timeout: 15000 });
    assert.match(await toast.locator("..").textContent(), /The downloaded update does not match its signature\./);
    assert.ok(requests.includes("/download/quillora-9.9.9"), requests.join(", "));
    assert.equal(programDigest(), original);
    await page.getByRole("dialog", { name: "Updating Quillora" }).waitFor({ state: "detached" });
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

  it("installs the verified download over the program and asks for a restart", async () => {
    tampered = false;
    const panel = page.getByTestId("settings-updates");
    await panel.getByRole("button", { name: "Download and Install" }).click();
    const toast = toastTitled(page, "Update installed");
    await toast.waitFor({ timeout: 15000 });
    assert.match(await toast.locator("..").textContent(), /Restart Quillora to start using v9\.9\.9\./);
    assert.deepEqual(readFileSync(program), release);
    assert.equal(statSync(program).mode & 0o777, 0o755);
    assert.equal(await page.evaluate(() => localStorage.getItem("quillora_update_pending")), "1");
  });
});
