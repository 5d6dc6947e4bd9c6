#!/usr/bin/env node
// Dashboard and Reports in headless Chromium on a 200,000-row ledger over twenty years:
//  - dashboard: a fresh page of the unlocked ledger, from the last reply of its backend calls
//    to the first frame with every panel painted;
//  - reports on "All time": Spending by Category, the Cash Flow Grid and Net Worth, each from
//    the click that asks for the period to the first frame with the report drawn, less its calls;
//  - an investment account of 500 holdings and 10,000 trades: from the sidebar click to its
//    holdings table and summary, then from the "Activity" tab to its rows, less their calls;
// each against the reference page sending the same requests and drawing as many elements, in
// alternating fresh contexts. Target: the median of the per-pair ratios at most 1.5. The ledger
// also holds the planning screens' bills, categories and budgets, so the dashboard's panels have
// something to draw.
import { openFixtureLedger, removeDir } from "../tests/browser/register-support.mjs";
import { startServe } from "../tests/browser/support.mjs";
import { launchBenchBrowser, settled } from "./page-timing.mjs";
import { appRun, endReport, pairsOf, reportPairs } from "./reference.mjs";

const ROWS = Number(process.env.QUILLORA_BENCH_ROWS || 200000);
const PAIRS = Number(process.env.QUILLORA_BENCH_RUNS || 5);
const TRADES = Number(process.env.QUILLORA_BENCH_TRADES || 10000);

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

// The app's first screen drawn and its background work done, as a person finds it.
const onDashboard = async (page) => {
  await page.getByTestId("dashboard").waitFor({ timeout: 120000 });
  await settled(page);
};

const reportCase = (tab, ready) => ({
  async prepare(page) {
    await onDashboard(page);
    await page.getByRole("button", { name: "Reports", exact: true }).click();
    if (tab) await page.getByRole("tab", { name: tab }).click();
    await page.getByRole("button", { name: /^Period: / }).click();
    await page.getByRole("menuitemradio", { name: "All time" }).waitFor();
  },
  act: (page) => page.getByRole("menuitemradio", { name: "All time" }).click(),
  ready,
});

const holdingsReady = () =>
  document.querySelector('[data-testid="holding-row"]') && document.querySelector('[data-testid="holdings-summary"]') && !document.querySelector('[data-testid="holdings-summary"] .animate-pulse');
const openBrokerage = (page) => page.getByTestId("sidebar-account").filter({ hasText: "Brokerage" }).click();

const host = await startServe();
let browser;
try {
  await openFixtureLedger(host, [["Everyday", ROWS], ["brokerage:Brokerage", TRADES]], ["--planning"]);
  browser = await launchBenchBrowser();
  const cases = [
    // The registers' prefetch waits for an idle moment, and the hero's trend comes later still;
    // the sync, backup and price refresh the shell runs on timers after an unlock are no panel's
    // data, though they may reply before the frame.
    [
      "dashboard",
      {
        ready: DASHBOARD_PANELS,
        fromReply: true,
        background: ["list_transactions", "net_worth_over_time", "auto_sync_on_unlock", "auto_backup_on_unlock", "auto_refresh_quotes_on_unlock"],
      },
    ],
    ["reports: spending, all time", reportCase(null, ['[data-testid="spending-table"]'])],
    ["reports: cash flow grid, all time", reportCase("Cash Flow Grid", ['[data-testid="grid-row"]'])],
    ["reports: net worth, all time", reportCase("Net Worth", ['[data-testid="trend-row"]', '[data-testid="net-worth-chart"] svg'])],
    [
      `investments: holdings, ${TRADES / 20} holdings and ${TRADES} trades`,
      { prepare: onDashboard, act: openBrokerage, ready: holdingsReady },
    ],
    [
      `investments: activity, ${TRADES} trades`,
      {
        async prepare(page) {
          await onDashboard(page);
          await openBrokerage(page);
          await page.getByTestId("holding-row").first().waitFor({ timeout: 120000 });
          await page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 5000 })));
        },
        act: (page) => page.getByRole("tab", { name: "Activity" }).click(),
        ready: () => document.querySelector('[data-testid="activity-row"]'),
      },
    ],
  ];
  for (const [name, c] of cases) {
    if (process.env.QUILLORA_BENCH_ONLY && !name.includes(process.env.QUILLORA_BENCH_ONLY)) continue;
    const run = () => appRun(browser, { url: host.url, ...c });
    await run(); // warm the host's caches
    const pairs = await pairsOf(PAIRS, browser, { origin: host.origin, token: host.token, fromReply: !!c.fromReply }, run);
    reportPairs(name, pairs, { longestTask: !!c.fromReply });
  }
  endReport();
} finally {
  await browser?.close();
  const dir = host.dataDir;
  await host.stop();
  removeDir(dir);
}
