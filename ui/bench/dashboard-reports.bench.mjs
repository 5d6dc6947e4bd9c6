#!/usr/bin/env node
// Dashboard and Reports in headless Chromium on a 200,000-row ledger over twenty years:
//  - dashboard: a fresh page of the unlocked ledger, from the last answer of the dashboard's
//    own backend calls to the first frame with every panel painted;
//  - reports on "All time": Spending by Category, the Cash Flow Grid and Net Worth, each from
//    the click that asks for the period to the first frame with the report drawn;
//  - an investment account of 500 holdings and 10,000 trades: from the sidebar click to its
//    holdings table and summary, then from the "Activity" tab to its rows;
// each beside the page's own backend call (its fetch as the browser timed it; for the
// investment account, the union of its calls from the action to the frame). Target: the
// screen adds at most 100 ms to its calls. The ledger also holds the planning screens' bills,
// categories and budgets, so the dashboard's panels have something to draw.
import { openFixtureLedger, removeDir } from "../tests/browser/register-support.mjs";
import { launchBrowser, newPage, startServe } from "../tests/browser/support.mjs";
import { arm, fetches as pageFetches, frameWhen as frameWhenReady, frameWhenDrawn, probe as timingProbe, settled, since as armedSince, splitSpan } from "./page-timing.mjs";

const ROWS = Number(process.env.QUILLORA_BENCH_ROWS || 200000);
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS || 5);
const TARGET_MS = 100;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

// In the page before its scripts: every backend fetch with its start and end.
function probe() {
  window.__fetches = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      const m = /\/__ipc\/invoke\/([a-z_]+)/.exec(e.name);
      if (m) window.__fetches.push({ cmd: m[1], start: e.startTime, end: e.responseEnd });
    }
  }).observe({ type: "resource", buffered: true });
}

// Every panel past its placeholder: the fixture's rows end before this month, so the 30-day
// spending panel shows its empty text; the bills, the projection and this month's budgets draw.
const DASHBOARD_PANELS = [
  '[data-testid="hero"]',
  '[data-testid="recent-row"]',
  '[data-testid="bill-row"]',
  '[data-testid="projection-panel"] svg',
  '[data-testid="budget-bar"]',
  "!.animate-pulse",
];

async function dashboardRun(browser, host) {
  const page = await newPage(browser, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(probe);
  await page.goto(host.url);
  const painted = await frameWhenDrawn(page, DASHBOARD_PANELS);
  const fetches = await page.evaluate(() => window.__fetches);
  await page.context().close();
  const own = fetches.filter((f) => ["list_accounts", "whats_left", "project_balance", "list_upcoming_occurrences", "spending_by_category", "recent_transactions", "income_vs_expense", "budget_vs_actuals"].includes(f.cmd));
  const first = Math.min(...own.map((f) => f.start));
  const last = Math.max(...own.map((f) => f.end));
  return { calls: last - first, added: painted - last };
}

async function reportRun(browser, host, tab, ready, cmd) {
  const page = await newPage(browser, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(probe);
  await page.goto(host.url);
  await page.getByTestId("dashboard").waitFor({ timeout: 120000 });
  await page.getByRole("button", { name: "Reports", exact: true }).click();
  if (tab) await page.getByRole("tab", { name: tab }).click();
  await page.getByRole("button", { name: /^Period: / }).click();
  const since = await page.evaluate(() => performance.now());
  await page.getByRole("menuitemradio", { name: "All time" }).click();
  const drawn = await frameWhenDrawn(page, ready);
  const fetches = await page.evaluate(() => window.__fetches);
  await page.context().close();
  const call = fetches.filter((f) => f.cmd === cmd && f.start >= since).pop();
  if (!call) throw new Error(`no ${cmd} call after the click`);
  return { calls: call.end - call.start, added: drawn - call.end };
}

const TRADES = Number(process.env.QUILLORA_BENCH_TRADES || 10000);

async function investmentRun(browser, host) {
  const page = await newPage(browser, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(timingProbe);
  await page.goto(host.url);
  await page.getByTestId("dashboard").waitFor({ timeout: 120000 });
  await settled(page);
  const timed = async (act, ready) => {
    await arm(page, "click");
    await act();
    const drawn = await frameWhenReady(page, ready);
    return splitSpan(await pageFetches(page), await armedSince(page), drawn);
  };
  const holdings = await timed(
    () => page.getByTestId("sidebar-account").filter({ hasText: "Brokerage" }).click(),
    () => document.querySelector('[data-testid="holding-row"]') && document.querySelector('[data-testid="holdings-summary"]') && !document.querySelector('[data-testid="holdings-summary"] .animate-pulse'),
  );
  await page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 5000 })));
  const activity = await timed(
    () => page.getByRole("tab", { name: "Activity" }).click(),
    () => document.querySelector('[data-testid="activity-row"]'),
  );
  await page.context().close();
  return { holdings, activity };
}

const host = await startServe();
try {
  await openFixtureLedger(host, [["Everyday", ROWS], ["brokerage:Brokerage", TRADES]], ["--planning"]);
  const browser = await launchBrowser();
  const cases = [
    ["dashboard", () => dashboardRun(browser, host)],
    ["reports: spending, all time", () => reportRun(browser, host, null, ['[data-testid="spending-table"]'], "spending_by_category_grouped")],
    ["reports: cash flow grid, all time", () => reportRun(browser, host, "Cash Flow Grid", ['[data-testid="grid-row"]'], "cash_flow_grid")],
    ["reports: net worth, all time", () => reportRun(browser, host, "Net Worth", ['[data-testid="trend-row"]', '[data-testid="net-worth-chart"] svg'], "net_worth_summary")],
  ];
  let ok = true;
  for (const [name, run] of cases) {
    await run(); // warm the host's caches
    const results = [];
    for (let i = 0; i < RUNS; i++) results.push(await run());
    const calls = median(results.map((r) => r.calls));
    const added = median(results.map((r) => r.added));
    const pass = added <= TARGET_MS;
    ok &&= pass;
    console.log(`${name}: backend calls ${calls.toFixed(1)} ms, screen adds ${added.toFixed(1)} ms (target <= ${TARGET_MS} ms) ${pass ? "ok" : "OVER"}`);
  }
  {
    await investmentRun(browser, host); // warm the host's caches
    const results = [];
    for (let i = 0; i < RUNS; i++) results.push(await investmentRun(browser, host));
    for (const part of ["holdings", "activity"]) {
      const calls = median(results.map((r) => r[part].calls));
      const added = median(results.map((r) => r[part].added));
      const pass = added <= TARGET_MS;
      ok &&= pass;
      console.log(
        `investments: ${part}, ${TRADES / 20} holdings and ${TRADES} trades: backend calls ${calls.toFixed(1)} ms (${results[0][part].names.join(", ")}), screen adds ${added.toFixed(1)} ms (target <= ${TARGET_MS} ms) ${pass ? "ok" : "OVER"}`,
      );
    }
  }
  await browser.close();
  if (!ok) process.exitCode = 1;
} finally {
  const dir = host.dataDir;
  await host.stop();
  removeDir(dir);
}
