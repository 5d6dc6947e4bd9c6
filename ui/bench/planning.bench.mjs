#!/usr/bin/env node
// The planning screens in headless Chromium on a 200,000-row ledger with 50 bills, budgets in
// 100 categories over 120 months, and a loan whose schedule runs 1,200 lines:
//  - Bills & Projections from the sidebar click to its cards and upcoming rows, then its
//    90-day window from the "90d" press, and a calendar month from the "Calendar" tab;
//  - Budgets over 120 months, from the typed start month to the grid of that range;
//  - the loan's schedule, from the sidebar click on the loan to its tiles and lines;
// each from the action to the first frame that shows it, less the page's backend calls in
// between, against the reference page sending the same requests and drawing as many elements,
// in alternating fresh contexts. Target: the median of the per-pair ratios at most 1.5.
import { openFixtureLedger, removeDir } from "../tests/browser/register-support.mjs";
import { startServe } from "../tests/browser/support.mjs";
import { launchBenchBrowser, settled } from "./page-timing.mjs";
import { appRun, endReport, pairsOf, reportPairs } from "./reference.mjs";

const ROWS = Number(process.env.QUILLORA_BENCH_ROWS || 200000);
const PAIRS = Number(process.env.QUILLORA_BENCH_RUNS || 5);
const LOAN_LINES = 1200;

const pad = (n) => String(n).padStart(2, "0");
const now = new Date();
// 120 months ending with this one; the grid's default range ends five months later, so typing
// this start month alone makes the page cut the range to these 120.
const first = new Date(now.getFullYear(), now.getMonth() - 119, 1);
const FROM_MONTH = `${first.getFullYear()}-${pad(first.getMonth() + 1)}`;
const FROM_HEADING = `${first.toLocaleDateString("en-US", { month: "short" })} ${String(first.getFullYear()).slice(-2)}`;

// The dashboard drawn and its background work done, as a person finds the app.
async function onDashboard(page) {
  await page.getByTestId("dashboard").waitFor({ timeout: 120000 });
  await settled(page);
}
const idle = (page) => page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 5000 })));

const sidebarButton = (page, name) => page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name, exact: true });

const billsShown = () => document.querySelector('[data-testid="summary-cards"]') && document.querySelector('[data-testid^="occurrence-"]');
async function onBills(page) {
  await onDashboard(page);
  await sidebarButton(page, "Bills & Projections").click();
  await page.getByTestId("summary-cards").waitFor({ timeout: 120000 });
  await page.locator('[data-testid^="occurrence-"]').first().waitFor({ timeout: 120000 });
  await idle(page);
}

const CASES = [
  ["bills: open (30 days)", { prepare: onDashboard, act: (page) => sidebarButton(page, "Bills & Projections").click(), ready: billsShown }],
  [
    "bills: 90-day window",
    {
      prepare: onBills,
      act: (page) => page.getByRole("group", { name: "Window" }).getByRole("button", { name: "90d" }).click(),
      ready: () => {
        const upcoming = document.querySelector('section[aria-label="Upcoming"]');
        return upcoming && upcoming.querySelector("h2").textContent.includes("(90 days)") && upcoming.querySelector('[data-testid^="occurrence-"]');
      },
    },
  ],
  [
    "bills: calendar month",
    {
      prepare: onBills,
      act: (page) => page.getByRole("tab", { name: "Calendar" }).click(),
      ready: () => {
        const c = document.querySelector('[data-testid="bills-calendar"]');
        return c && !c.textContent.includes("Loading…") && c.querySelector('[aria-label$="scheduled"]') && c.querySelector('[data-testid^="day-"] .tabular-nums');
      },
    },
  ],
  [
    "budgets: 120-month grid",
    {
      async prepare(page) {
        await onDashboard(page);
        await sidebarButton(page, "Budgets").click();
        await page.getByTestId("budget-grid").waitFor({ timeout: 120000 });
        await idle(page);
      },
      event: "input",
      act: (page) => page.getByLabel("From month").fill(FROM_MONTH),
      ready: new Function(
        `const g = document.querySelector('[data-testid="budget-grid"]'); return !!g && g.querySelector("thead").textContent.includes("${FROM_HEADING}") && !!g.querySelector('[id^="budget-row-"]');`,
      ),
    },
  ],
  [
    `loan: ${LOAN_LINES}-line schedule`,
    {
      prepare: onDashboard,
      act: (page) => page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: /Mortgage/ }).click(),
      ready: () => document.querySelector('[data-testid="loan-tiles"]') && document.querySelector('[data-testid="loan-schedule"] tbody tr'),
    },
  ],
];

const host = await startServe();
let browser;
try {
  const t0 = performance.now();
  await openFixtureLedger(host, [["Everyday", ROWS], ["loan:Mortgage", LOAN_LINES]], ["--planning"]);
  console.log(`ledger: ${ROWS} rows, 50 bills, 100 budgeted categories, a loan, written and opened in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  browser = await launchBenchBrowser();
  for (const [name, c] of CASES) {
    if (process.env.QUILLORA_BENCH_ONLY && !name.includes(process.env.QUILLORA_BENCH_ONLY)) continue;
    const run = () => appRun(browser, { url: host.url, ...c });
    await run(); // warm the host's caches
    reportPairs(name, await pairsOf(PAIRS, browser, { origin: host.origin, token: host.token, fromReply: false }, run));
  }
  endReport();
} finally {
  await browser?.close();
  const dir = host.dataDir;
  await host.stop();
  removeDir(dir);
}
