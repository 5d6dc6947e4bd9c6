#!/usr/bin/env node
// Register in headless Chromium on a 100,000-row account, cold (no prefetch, fresh page):
//  - open: from a click that opens the register on the painted page to the first frame with
//    data rows ("load" also reports a page that starts with the register);
//  - sort: from a click on "Payment" to the first frame with the re-sorted rows;
// each beside its list_transactions call alone (the page's own fetch, and the same call
// from Node). Target: the page adds at most 100 ms to the call.
import { ipc, openFixtureLedger } from "../tests/browser/register-support.mjs";
import { benchContext, idleHarness, onRegisterHarness, reportBesideCall, timed } from "./page-timing.mjs";

const ROWS = Number(process.env.QUILLORA_BENCH_ROWS || 100000);
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS || 9);
const TARGET_MS = 100;

const timedCall = (host, filter) => timed(() => ipc(host, "list_transactions", { filter: { ...filter, limit: 500, offset: 0 } }));

// Runs in the page before its scripts: records the first frame that shows data rows after a
// given moment, and the duration of every list_transactions fetch.
function probe() {
  const w = window;
  w.__bench = { firstRowsAt: null, since: 0, wantId: null, fetches: [] };
  // Resolves at the frame with rows; Node waits on it rather than polling the page every frame,
  // which would put its own work on the main thread being measured.
  w.__bench.arm = () =>
    (w.__bench.rows = new Promise((resolve, reject) => {
      w.__bench.seen = resolve;
      setTimeout(() => reject(new Error("no rows within 60 s")), 60000);
    }));
  w.__bench.arm();
  const check = () => {
    const b = w.__bench;
    if (b.firstRowsAt !== null) return;
    const first = document.querySelector('[data-testid="register-row"]');
    if (!first) return;
    if (b.wantId !== null && first.getAttribute("data-id") !== String(b.wantId)) return;
    requestAnimationFrame(() => {
      if (b.firstRowsAt === null) {
        b.firstRowsAt = performance.now();
        b.seen();
      }
    });
  };
  new MutationObserver(check).observe(document, { childList: true, subtree: true });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (e.name.endsWith("/__ipc/invoke/list_transactions")) w.__bench.fetches.push({ start: e.startTime, duration: e.duration });
    }
  }).observe({ type: "resource", buffered: true });
}

// In the page: from its start mark to the first frame with rows, and its first listing fetch.
function pageAndCall() {
  const start = performance.getEntriesByName("harness-start")[0].startTime;
  return { page: window.__bench.firstRowsAt - start, call: window.__bench.fetches[0]?.duration ?? NaN };
}

onRegisterHarness(async ({ host, site, browser }) => {
  const t0 = performance.now();
  const [accountId] = await openFixtureLedger(host, [["Big", ROWS]]);
  console.log(`ledger: ${ROWS} rows written and opened in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  const byDate = { accountId, search: null, sortBy: "date", sortDir: "desc" };
  const byAmount = { accountId, search: null, sortBy: "amount", sortDir: "asc" };
  const firstByAmount = (await ipc(host, "list_transactions", { filter: { ...byAmount, limit: 1, offset: 0 } })).transactions[0].id;
  await timedCall(host, byDate); // warm the backend's page cache once; every page below starts cold

  const openOnLoad = [];
  const open = [];
  const sort = [];
  for (let run = 0; run < RUNS; run++) {
    const context = await benchContext(browser, probe);
    const page = await context.newPage();
    // Opening the register from the painted, idle page, as the app does from its sidebar.
    await idleHarness(page, site.pageUrl(accountId, { open: "click" }));
    await page.getByTestId("open-register").click();
    await page.evaluate(() => window.__bench.rows);
    const o = await page.evaluate(() => {
      const start = performance.getEntriesByName("harness-start")[0].startTime;
      const f = window.__bench.fetches[0];
      const res = performance
        .getEntriesByType("resource")
        .filter((e) => e.name.includes("/__ipc/"))
        .map((e) => `${e.name.split("/").pop()} ${(e.startTime - start).toFixed(0)}+${e.duration.toFixed(0)}`);
      return { page: window.__bench.firstRowsAt - start, call: f?.duration ?? NaN, detail: res.join(", ") };
    });
    if (process.env.QUILLORA_BENCH_VERBOSE) console.log(`open run ${run}: ${o.page.toFixed(0)} ms; ${o.detail}`);
    open.push({ ...o, node: await timedCall(host, byDate) });

    await page.evaluate((want) => {
      window.__bench.firstRowsAt = null;
      window.__bench.arm();
      window.__bench.wantId = want;
      window.__bench.fetches = [];
      document.addEventListener("click", () => (window.__bench.since = performance.now()), { capture: true, once: true });
    }, firstByAmount);
    await page.getByTestId("column-header").getByRole("columnheader", { name: "Payment" }).click();
    await page.evaluate(() => window.__bench.rows);
    const s = await page.evaluate(() => ({ page: window.__bench.firstRowsAt - window.__bench.since, call: window.__bench.fetches[0]?.duration ?? NaN }));
    sort.push({ ...s, node: await timedCall(host, byAmount) });
    await context.close();

    // The page starting with the register, in a fresh context: also pays the document's start.
    const fresh = await benchContext(browser, probe);
    const loaded = await fresh.newPage();
    await loaded.goto(site.pageUrl(accountId));
    await loaded.evaluate(() => window.__bench.rows);
    openOnLoad.push({ ...(await loaded.evaluate(pageAndCall)), node: await timedCall(host, byDate) });
    await fresh.close();
  }

  const report = (name, xs) => reportBesideCall(name, "list_transactions", xs, TARGET_MS);
  console.log(`register on ${ROWS} rows, cold, median of ${RUNS}:`);
  report("open", open);
  console.log("(the page starting with the register, document start included:)");
  report("load", openOnLoad);
  report("sort", sort);
});
