#!/usr/bin/env node
// The planning screens in headless Chromium on a 200,000-row ledger with 50 bills, budgets in
// 100 categories over 120 months, and a loan whose schedule runs 1,200 lines:
//  - Bills & Projections from the sidebar click to its cards and upcoming rows, then its
//    90-day window from the "90d" press, and a calendar month from the "Calendar" tab;
//  - Budgets over 120 months, from the typed start month to the grid of that range;
//  - the loan's schedule, from the sidebar click on the loan to its tiles and lines;
// each beside the page's own backend calls (the union of their fetches as the browser timed
// them, from the action to the frame). Target: the screen adds at most 100 ms.
import { openFixtureLedger, removeDir } from "../tests/browser/register-support.mjs";
import { launchBrowser, newPage, startServe } from "../tests/browser/support.mjs";
import { arm, fetches, frameWhen, median, probe, settled, since, splitSpan } from "./page-timing.mjs";

const ROWS = Number(process.env.QUILLORA_BENCH_ROWS || 200000);
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS || 5);
const LOAN_LINES = 1200;
const TARGET_MS = 100;

const pad = (n) => String(n).padStart(2, "0");
const now = new Date();
// 120 months ending with this one; the grid's default range ends five months later, so typing
// this start month alone makes the page cut the range to these 120.
const first = new Date(now.getFullYear(), now.getMonth() - 119, 1);
const FROM_MONTH = `${first.getFullYear()}-${pad(first.getMonth() + 1)}`;
const FROM_HEADING = `${first.toLocaleDateString("en-US", { month: "short" })} ${String(first.getFullYear()).slice(-2)}`;

async function freshApp(browser, host) {
  const page = await newPage(browser, { viewport: { width: 1400, height: 900 } });
  await page.addInitScript(probe);
  await page.goto(host.url);
  await page.getByTestId("dashboard").waitFor({ timeout: 120000 });
  // Let the dashboard's own calls and paints and the background chunks settle before the measured action.
  await settled(page);
  return page;
}

/** Runs `act` as the measured action (its first `type` event the start) and times `ready`. */
async function timed(page, type, act, ready) {
  await arm(page, type);
  await act();
  const drawn = await frameWhen(page, ready);
  const start = await since(page);
  if (start === null) throw new Error(`no ${type} reached the page`);
  return splitSpan(await fetches(page), start, drawn);
}

const sidebarButton = (page, name) => page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name, exact: true });

async function billsRun(browser, host) {
  const page = await freshApp(browser, host);
  const open = await timed(
    page,
    "click",
    () => sidebarButton(page, "Bills & Projections").click(),
    () => document.querySelector('[data-testid="summary-cards"]') && document.querySelector('[data-testid^="occurrence-"]'),
  );
  await page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 5000 })));
  const days90 = await timed(
    page,
    "click",
    () => page.getByRole("group", { name: "Window" }).getByRole("button", { name: "90d" }).click(),
    () => {
      const upcoming = document.querySelector('section[aria-label="Upcoming"]');
      return upcoming && upcoming.querySelector("h2").textContent.includes("(90 days)") && upcoming.querySelector('[data-testid^="occurrence-"]');
    },
  );
  await page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 5000 })));
  const calendar = await timed(
    page,
    "click",
    () => page.getByRole("tab", { name: "Calendar" }).click(),
    () => {
      const c = document.querySelector('[data-testid="bills-calendar"]');
      return c && !c.textContent.includes("Loading…") && c.querySelector('[aria-label$="scheduled"]') && c.querySelector('[data-testid^="day-"] .tabular-nums');
    },
  );
  await page.context().close();
  return { "bills: open (30 days)": open, "bills: 90-day window": days90, "bills: calendar month": calendar };
}

async function budgetsRun(browser, host) {
  const page = await freshApp(browser, host);
  await sidebarButton(page, "Budgets").click();
  await page.getByTestId("budget-grid").waitFor({ timeout: 120000 });
  await page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 5000 })));
  const grid = await timed(
    page,
    "input",
    () => page.getByLabel("From month").fill(FROM_MONTH),
    new Function(`const g = document.querySelector('[data-testid="budget-grid"]'); return !!g && g.querySelector("thead").textContent.includes("${FROM_HEADING}") && !!g.querySelector('[id^="budget-row-"]');`),
  );
  await page.context().close();
  return { "budgets: 120-month grid": grid };
}

async function loanRun(browser, host) {
  const page = await freshApp(browser, host);
  const schedule = await timed(
    page,
    "click",
    () => page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: /Mortgage/ }).click(),
    () => document.querySelector('[data-testid="loan-tiles"]') && document.querySelector('[data-testid="loan-schedule"] tbody tr'),
  );
  await page.context().close();
  return { [`loan: ${LOAN_LINES}-line schedule`]: schedule };
}

const host = await startServe();
let browser;
try {
  const t0 = performance.now();
  await openFixtureLedger(host, [["Everyday", ROWS], ["loan:Mortgage", LOAN_LINES]], ["--planning"]);
  console.log(`ledger: ${ROWS} rows, 50 bills, 100 budgeted categories, a loan, written and opened in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  browser = await launchBrowser();
  const results = {};
  for (const run of [billsRun, budgetsRun, loanRun]) {
    await run(browser, host); // warm the host's caches
    for (let i = 0; i < RUNS; i++) {
      for (const [name, r] of Object.entries(await run(browser, host))) (results[name] ??= []).push(r);
    }
  }
  let ok = true;
  console.log(`planning screens, median of ${RUNS} fresh pages:`);
  for (const [name, rs] of Object.entries(results)) {
    const calls = median(rs.map((r) => r.calls));
    const added = median(rs.map((r) => r.added));
    const pass = added <= TARGET_MS;
    ok &&= pass;
    console.log(
      `${name.padEnd(28)} backend calls ${calls.toFixed(1).padStart(7)} ms (${rs[0].names.join(", ")}) | screen adds ${added.toFixed(1).padStart(6)} ms (target <= ${TARGET_MS} ms) ${pass ? "ok" : "OVER"}`,
    );
  }
  if (!ok) process.exitCode = 1;
} finally {
  await browser?.close();
  const dir = host.dataDir;
  await host.stop();
  removeDir(dir);
}
