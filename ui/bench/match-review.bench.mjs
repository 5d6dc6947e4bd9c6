#!/usr/bin/env node
// Downloaded-transactions pane in headless Chromium on an account with 5,000 rows waiting for
// review (a third of them automatic matches) beside 20,000 ledger rows, cold (fresh page):
//  - open: from a click that opens the register on the painted page to the first frame with
//    pane rows, beside the page's own list_pending_imports fetch;
//  - accept: from a click on the first row's "Accept" to the first frame without that row,
//    beside the page's own accept_match call.
// Each also beside the same call from Node. Target: the page adds at most 100 ms to the call.
import { ipc, openFixtureLedger } from "../tests/browser/register-support.mjs";
import { benchContext, idleHarness, onRegisterHarness, reportBesideCall, timed } from "./page-timing.mjs";

const ROWS = Number(process.env.QUILLORA_BENCH_ROWS || 20000);
const PENDING = Number(process.env.QUILLORA_BENCH_PENDING || 5000);
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS || 7);
const TARGET_MS = 100;

// Runs in the page before its scripts: resolves at the first frame on which a condition over
// the document holds, and records the duration of every command fetch.
function probe() {
  const w = window;
  w.__bench = { fetches: [], since: 0 };
  w.__bench.until = (test) =>
    new Promise((resolve, reject) => {
      let done = false;
      const check = () => {
        if (done || !test()) return;
        done = true;
        observer.disconnect();
        requestAnimationFrame(() => resolve(performance.now()));
      };
      const observer = new MutationObserver(check);
      observer.observe(document, { childList: true, subtree: true, attributes: true });
      check();
      setTimeout(() => reject(new Error("not within 120 s")), 120000);
    });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      const at = e.name.indexOf("/__ipc/invoke/");
      if (at >= 0) w.__bench.fetches.push({ cmd: e.name.slice(at + 14), start: e.startTime, duration: e.duration });
    }
  }).observe({ type: "resource", buffered: true });
}

onRegisterHarness(async ({ host, site, browser }) => {
  const t0 = performance.now();
  const [accountId] = await openFixtureLedger(host, [["Review", `${ROWS}+${PENDING}`]]);
  const list = await ipc(host, "list_pending_imports", { accountId });
  const matchRows = list.filter((p) => p.autoMatch).length;
  console.log(
    `ledger: ${ROWS} rows and ${list.length} pending (${matchRows} matches) written and opened in ${((performance.now() - t0) / 1000).toFixed(1)} s`,
  );

  const open = [];
  const accept = [];
  for (let run = 0; run < RUNS; run++) {
    const context = await benchContext(browser, probe);
    const page = await context.newPage();
    await idleHarness(page, site.pageUrl(accountId, { open: "click" }));
    const seen = page.evaluate(() => window.__bench.until(() => document.querySelector('[data-testid="pending-row"]') !== null));
    await page.getByTestId("open-register").click();
    const at = await seen;
    // The fetch's timing entry can be filed after the frame that drew its rows.
    await page.waitForFunction(() => window.__bench.fetches.some((x) => x.cmd === "list_pending_imports"), null, { timeout: 10000 });
    const o = await page.evaluate((shownAt) => {
      const start = performance.getEntriesByName("harness-start")[0].startTime;
      const f = window.__bench.fetches.find((x) => x.cmd === "list_pending_imports");
      const detail = window.__bench.fetches.map((x) => `${x.cmd} ${(x.start - start).toFixed(0)}+${x.duration.toFixed(0)}`).join(", ");
      return { page: shownAt - start, call: f?.duration ?? NaN, detail };
    }, at);
    if (process.env.QUILLORA_BENCH_VERBOSE) console.log(`open run ${run}: ${o.page.toFixed(0)} ms; ${o.detail}`);
    open.push({ ...o, node: await timed(() => ipc(host, "list_pending_imports", { accountId })) });

    // Let the register's other reads settle, as a person would before deciding.
    await page.waitForTimeout(500);
    const first = page.locator('[data-testid="pending-row"][data-kind="match"]').first();
    const id = await first.getAttribute("data-id");
    const a = await page.evaluate(async (gone) => {
      window.__bench.fetches = [];
      const button = document.querySelector(`[data-testid="pending-row"][data-id="${gone}"] [data-row-action]`);
      const shown = window.__bench.until(() => document.querySelector(`[data-testid="pending-row"][data-id="${gone}"]`) === null);
      const since = performance.now();
      button.click();
      const end = await shown;
      const f = window.__bench.fetches.find((x) => x.cmd === "accept_match");
      return { page: end - since, call: f?.duration ?? NaN };
    }, id);
    // The same decision from Node, on another match row, for the call alone.
    const other = (await ipc(host, "list_pending_imports", { accountId })).find((p) => p.autoMatch);
    accept.push({ ...a, node: other ? await timed(() => ipc(host, "accept_match", { importedId: other.importedId, localId: other.autoMatch.localId })) : NaN });
    await context.close();
  }

  const report = (name, call, xs) => reportBesideCall(name, call, xs, TARGET_MS);
  console.log(`match review on ${PENDING} pending rows beside ${ROWS} ledger rows, cold, median of ${RUNS}:`);
  report("open", "list_pending_imports", open);
  report("accept", "accept_match", accept);
});
