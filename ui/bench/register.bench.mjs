#!/usr/bin/env node
// Register in headless Chromium on a 100,000-row account, cold (no prefetch, fresh page):
//  - open: from a click that opens the register on the painted page to the first frame with
//    data rows, less its calls;
//  - load: a page that starts with the register, from its last reply to that frame;
//  - sort: from a click on "Payment" to the first frame with the re-sorted rows, less its calls;
// each against the reference page sending the same requests and drawing as many elements, in
// alternating fresh contexts. Target: the median of the per-pair ratios at most 1.5.
import { ipc, openFixtureLedger } from "../tests/browser/register-support.mjs";
import { onRegisterHarness } from "./page-timing.mjs";
import { appRun, endReport, pairsOf, reportPairs } from "./reference.mjs";

const ROWS = Number(process.env.QUILLORA_BENCH_ROWS || 100000);
const PAIRS = Number(process.env.QUILLORA_BENCH_RUNS || 7);

// The harness painted and idle, its "open-register" button shown.
async function harnessIdle(page) {
  await page.getByTestId("open-register").waitFor();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestIdleCallback(() => r(), { timeout: 2000 })))));
}
const rowsShown = () => document.querySelector('[data-testid="register-row"]');

onRegisterHarness(async ({ host, site, browser }) => {
  const t0 = performance.now();
  const [accountId] = await openFixtureLedger(host, [["Big", ROWS]]);
  console.log(`ledger: ${ROWS} rows written and opened in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  const firstByAmount = (await ipc(host, "list_transactions", { filter: { accountId, search: null, sortBy: "amount", sortDir: "asc", limit: 1, offset: 0 } })).transactions[0].id;

  const openRegister = (page) => page.getByTestId("open-register").click();
  const cases = [
    ["register: open", { url: site.pageUrl(accountId, { open: "click" }), prepare: harnessIdle, act: openRegister, ready: rowsShown }],
    ["register: load", { url: site.pageUrl(accountId), ready: rowsShown, fromReply: true }],
    [
      "register: sort by payment",
      {
        url: site.pageUrl(accountId, { open: "click" }),
        async prepare(page) {
          await harnessIdle(page);
          await openRegister(page);
          await page.locator('[data-testid="register-row"]').first().waitFor();
          await page.evaluate(() => new Promise((r) => requestIdleCallback(() => r(), { timeout: 2000 })));
        },
        act: (page) => page.getByTestId("column-header").getByRole("columnheader", { name: "Payment" }).click(),
        ready: `() => document.querySelector('[data-testid="register-row"]')?.getAttribute("data-id") === "${firstByAmount}"`,
      },
    ],
  ];
  for (const [name, c] of cases) {
    const run = () => appRun(browser, c);
    await run(); // warm the backend's page cache once
    reportPairs(`${name}, ${ROWS} rows`, await pairsOf(PAIRS, browser, { origin: site.origin, token: host.token, fromReply: !!c.fromReply }, run));
  }
  endReport();
});
