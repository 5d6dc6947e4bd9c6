// The page in Chromium against `quillora --serve`: start-up and the boot overlay, the
// bridge with its token and origin checks, the plug-in operations and zoom.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { request } from "node:http";
import { launchBrowser, newPage, startServe } from "./support.mjs";

function rawRequest(origin, path, { method = "POST", headers = {}, body = "{}" } = {}) {
  const u = new URL(origin);
  return new Promise((resolve, reject) => {
    const req = request({ host: u.hostname, port: u.port, path, method, headers }, (res) => {
      let text = "";
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve({ status: res.statusCode, body: text, headers: res.headers }));
    });
    req.on("error", reject);
    if (method === "POST") req.end(body);
    else req.end();
  });
}

/** Calls the bridge from inside the page, as the page itself does. */
function bridge(page, path, args = {}) {
  return page.evaluate(
    async ([p, a]) => {
      const res = await fetch(p, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Quillora-Token": sessionStorage.getItem("quillora.ipcToken") },
        body: JSON.stringify(a),
      });
      return { status: res.status, json: await res.json() };
    },
    [path, args],
  );
}

describe("the page on the loopback host", () => {
  let browser;
  let host;
  before(async () => {
    host = await startServe();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("boots: the overlay stays hidden on a fast start and goes once the app has drawn", async () => {
    const page = await newPage(browser);
    const response = await page.goto(host.url, { waitUntil: "domcontentloaded" });
    const csp = response.headers()["content-security-policy"] || "";
    assert.match(csp, /script-src 'self' 'sha256-[A-Za-z0-9+/=]{44}'/);
    assert.match(csp, /frame-ancestors 'none'/);
    // The reveal is a style animation held back 300 ms: at 100 ms the overlay is still clear.
    const reveal = await page.evaluate(() => {
      const b = document.getElementById("boot");
      if (!b) return { gone: true };
      const s = getComputedStyle(b);
      const anim = b.getAnimations().find((a) => a.animationName === "boot-in");
      let at100 = null;
      if (anim) {
        anim.pause();
        anim.currentTime = 100;
        at100 = Number(getComputedStyle(b).opacity);
        anim.play();
      }
      return { gone: false, name: s.animationName, delay: s.animationDelay, at100 };
    });
    if (!reveal.gone) {
      assert.equal(reveal.delay, "0.3s");
      if (reveal.at100 !== null) assert.equal(reveal.at100, 0);
    }
    await page.waitForSelector("#boot", { state: "detached", timeout: 10000 });
    await page.waitForSelector('[data-testid="first-run"], [data-testid="unlock"], [data-testid="status-error"]');
    assert.equal(await page.evaluate(() => location.hash), "");
    assert.equal(await page.evaluate(() => sessionStorage.getItem("quillora.ipcToken")), host.token);
    // A browser tab has no window of the program's: the title bar keeps its name, not its window buttons.
    await page.getByTestId("title-bar-version").waitFor();
    for (const name of ["Minimize", "Restore", "Maximize", "Close"]) {
      assert.equal(await page.getByRole("button", { name }).count(), 0, name);
    }
    await page.context().close();
  });

  it("escalates the overlay's messages when the app never loads, and Retry reloads", async () => {
    const page = await newPage(browser);
    await page.clock.install({ time: new Date("2026-08-15T10:00:00") });
    await page.clock.pauseAt(new Date("2026-08-15T10:00:01"));
    let hold = true;
    await page.route(/\/assets\/App-[^/]+\.js$/, async (route) => {
      if (hold) return; // never answered
      await route.continue();
    });
    await page.goto(host.url, { waitUntil: "domcontentloaded" });
    const msg = () => page.locator("#boot-msg").textContent();
    assert.equal(await msg(), "");
    await page.clock.fastForward(3000);
    assert.equal(await msg(), "Starting up...");
    await page.clock.fastForward(7000);
    assert.equal(await msg(), "Still starting. The first load can take a few extra seconds.");
    assert.equal(await page.locator("#boot-retry").isVisible(), false);
    await page.clock.fastForward(30000);
    assert.equal(await msg(), "This is taking longer than it should.");
    assert.equal(await page.locator("#boot-retry").isVisible(), true);
    assert.equal(await page.evaluate(() => document.getElementById("boot").getAttribute("aria-busy")), "true");
    hold = false;
    await Promise.all([page.waitForEvent("load"), page.click("#boot-retry")]);
    await page.clock.resume();
    await page.waitForSelector("#boot", { state: "detached", timeout: 10000 });
    await page.context().close();
  });

  it("serves every script but the entry marked, on its first line, for compiling as it loads", async () => {
    const origin = new URL(host.url).origin;
    const html = (await rawRequest(origin, "/", { method: "GET" })).body;
    const entry = /<script type="module"[^>]*src="\/?(assets\/[^"]+\.js)"/.exec(html)?.[1];
    assert.ok(entry, "no entry script in the page");
    const seen = new Set([entry]);
    const queue = [entry];
    const unmarked = [];
    while (queue.length) {
      const file = queue.shift();
      const text = (await rawRequest(origin, `/${file}`, { method: "GET" })).body;
      for (const m of text.matchAll(/assets\/[A-Za-z]+-[\w-]+\.js/g)) if (!seen.has(m[0])) (seen.add(m[0]), queue.push(m[0]));
      // The worker is a classic script of its own, outside the page's module graph.
      if (file !== entry && !text.startsWith("(function") && !text.startsWith("//# allFunctionsCalledOnLoad\n")) unmarked.push(file);
    }
    assert.ok(seen.size > 10, `only ${seen.size} scripts found`);
    assert.deepEqual(unmarked, []);
  });

  it("round-trips a command and reports failures as text", async () => {
    const page = await newPage(browser);
    await page.goto(host.url);
    const status = await bridge(page, "/__ipc/invoke/get_app_status");
    assert.equal(status.status, 200);
    assert.ok("ok" in status.json || typeof status.json.err === "string");
    const unknown = await bridge(page, "/__ipc/invoke/no_such_command");
    assert.deepEqual(unknown.json, { err: "Command no_such_command not found" });
    const version = await bridge(page, "/__ipc/plugin/app.version");
    assert.deepEqual(version.json, { ok: "1.21.2" });
    await page.context().close();
  });

  it("refuses bridge calls without the token, from another origin or for another host", async () => {
    const json = { "Content-Type": "application/json" };
    const noToken = await rawRequest(host.origin, "/__ipc/invoke/get_app_status", { headers: json });
    assert.equal(noToken.status, 403);
    const wrong = await rawRequest(host.origin, "/__ipc/invoke/get_app_status", {
      headers: { ...json, "X-Quillora-Token": "0".repeat(64) },
    });
    assert.equal(wrong.status, 403);
    const foreign = await rawRequest(host.origin, "/__ipc/invoke/get_app_status", {
      headers: { ...json, "X-Quillora-Token": host.token, Origin: "http://evil.example" },
    });
    assert.equal(foreign.status, 403);
    const rebound = await rawRequest(host.origin, "/__ipc/invoke/get_app_status", {
      headers: { ...json, "X-Quillora-Token": host.token, Host: "evil.example" },
    });
    assert.equal(rebound.status, 421);
    const ok = await rawRequest(host.origin, "/__ipc/invoke/get_app_status", {
      headers: { ...json, "X-Quillora-Token": host.token },
    });
    assert.equal(ok.status, 200);
    const page = await rawRequest(host.origin, "/some/deep/path", { method: "GET" });
    assert.equal(page.status, 200);
    assert.match(page.headers["content-type"], /^text\/html/);
  });

  it("checks plug-in operations against the grants and the opener's scope", async () => {
    const page = await newPage(browser);
    await page.goto(host.url);
    assert.deepEqual((await bridge(page, "/__ipc/plugin/window.set_size", { width: 10 })).json, {
      err: "Command window.set_size not allowed by ACL",
    });
    const file = await bridge(page, "/__ipc/plugin/opener.open_url", { url: "file:///etc/passwd" });
    assert.match(file.json.err, /^Not allowed to open url /);
    assert.deepEqual((await bridge(page, "/__ipc/plugin/window.is_maximized", { label: "main" })).json, { ok: true });
    // Without a desktop dialog the page is asked for the path; its cancel answers null.
    const prompt = (await bridge(page, "/__ipc/plugin/dialog.open", { options: {} })).json;
    assert.match(prompt.ok.pagePrompt, /^[0-9a-f]{32}$/);
    assert.deepEqual((await bridge(page, "/__ipc/plugin/dialog.answer", { ticket: prompt.ok.pagePrompt, answer: null })).json, { ok: null });
    await page.context().close();
  });

  it("echoes a zoom change as zoom-factor-changed, which the page stores", async () => {
    const page = await newPage(browser);
    await page.goto(host.url);
    await page.waitForSelector("#boot", { state: "detached", timeout: 10000 });
    const event = await page.evaluate(async () => {
      const token = sessionStorage.getItem("quillora.ipcToken");
      const res = await fetch("/__ipc/events", { headers: { "X-Quillora-Token": token } });
      const reader = res.body.getReader();
      await fetch("/__ipc/plugin/webview.set_zoom", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Quillora-Token": token },
        body: JSON.stringify({ label: "main", factor: 1.25 }),
      });
      const decoder = new TextDecoder();
      let text = "";
      const deadline = Date.now() + 5000;
      while (Date.now() < deadline) {
        const { value, done } = await reader.read();
        if (done) break;
        text += decoder.decode(value, { stream: true });
        const m = /data: (\{.*"zoom-factor-changed".*\})/.exec(text);
        if (m) {
          reader.cancel();
          return JSON.parse(m[1]);
        }
      }
      return null;
    });
    assert.deepEqual(event, { event: "zoom-factor-changed", payload: 1.25 });
    await page.waitForFunction(() => localStorage.getItem("qr-zoom") === "1.25", null, { timeout: 5000 });
    await page.context().close();
  });

  it("keeps eight tabs of one browser working on one shared event stream", async () => {
    // A browser allows six connections to one host: a stream per tab would starve the rest.
    const context = await browser.newContext();
    const pages = [];
    for (let i = 0; i < 8; i++) {
      const page = await context.newPage();
      await page.goto(host.url, { timeout: 15000 });
      await page.waitForSelector("#boot", { state: "detached", timeout: 15000 });
      pages.push(page);
    }
    const heard = [];
    for (const page of pages) {
      const status = await Promise.race([
        bridge(page, "/__ipc/invoke/get_app_status"),
        new Promise((r) => setTimeout(() => r({ status: "no answer within 5 s" }), 5000)),
      ]);
      assert.equal(status.status, 200);
      // What the tab holding the stream relays reaches every other tab of the launch: each tab
      // listens before anything is sent, and is asked for what it heard afterwards.
      await page.evaluate(() => {
        const channel = new BroadcastChannel("quillora.events." + sessionStorage.getItem("quillora.ipcToken"));
        window.__heard = new Promise((resolve) => {
          // The tabs also pass their own messages (cache changes) on this channel.
          channel.onmessage = (e) => {
            if (typeof e.data === "string") resolve(e.data);
          };
          setTimeout(() => resolve(null), 5000);
        });
      });
      heard.push(() => page.evaluate(() => window.__heard));
    }
    await bridge(pages[3], "/__ipc/plugin/webview.set_zoom", { label: "main", factor: 1.5 });
    const blocks = await Promise.all(heard.map((h) => h()));
    // The relay reaches every channel but its sender, the holder's own second one included.
    assert.equal(blocks.filter((b) => typeof b === "string" && b.includes('"zoom-factor-changed"')).length, 8);
    await pages[0].waitForFunction(() => localStorage.getItem("qr-zoom") === "1.5", null, { timeout: 5000 });
    // The holder goes: another tab takes the stream over and still hears the host.
    await pages[0].close();
    // Until a waiting tab has taken the stream over, a change can go unheard: ask again until one is heard.
    let taken = false;
    for (let i = 0; i < 20 && !taken; i++) {
      const factor = i % 2 === 0 ? 1.1 : 1.2;
      await bridge(pages[1], "/__ipc/plugin/webview.set_zoom", { label: "main", factor });
      taken = await pages[1]
        .waitForFunction((f) => localStorage.getItem("qr-zoom") === String(f), factor, { timeout: 1000 })
        .then(() => true, () => false);
    }
    assert.ok(taken, "another tab took the stream over");
    await context.close();
  });
});

describe("scripted dialog answers", () => {
  let browser;
  let host;
  before(async () => {
    host = await startServe({ dialogAnswers: ["/tmp/statement.qif", null] });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("answers dialogs from the file, in order, then cancels", async () => {
    const page = await newPage(browser);
    await page.goto(host.url);
    assert.deepEqual((await bridge(page, "/__ipc/plugin/dialog.open", { options: { multiple: false } })).json, {
      ok: "/tmp/statement.qif",
    });
    assert.deepEqual((await bridge(page, "/__ipc/plugin/dialog.save", { options: {} })).json, { ok: null });
    assert.deepEqual((await bridge(page, "/__ipc/plugin/dialog.open", { options: {} })).json, { ok: null });
    await page.context().close();
  });
});
