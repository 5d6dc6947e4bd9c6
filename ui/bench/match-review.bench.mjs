#!/usr/bin/env node
// Downloaded-transactions pane in headless Chromium on an account with 5,000 rows waiting for
// review (a third of them automatic matches) beside 20,000 ledger rows, cold (fresh page):
//  - open: from a click that opens the register on the painted page to the first frame with
//    pane rows, less its calls;
//  - accept: from a click on the first match row's "Accept" to the first frame without that
//    row, less its calls;
// each against the reference page sending the same requests and drawing as many elements, in
// alternating fresh contexts. Target: the median of the per-pair ratios at most 1.5. The
// reference's copy of the accept finds the row already accepted; its answer is parsed alike.
import { ipc, openFixtureLedger } from "../tests/browser/register-support.mjs";
import { onRegisterHarness } from "./page-timing.mjs";
import { appRun, endReport, pairsOf, reportPairs } from "./reference.mjs";

const ROWS = Number(process.env.QUILLORA_BENCH_ROWS || 20000);
const PENDING = Number(process.env.QUILLORA_BENCH_PENDING || 5000);
const PAIRS = Number(process.env.QUILLORA_BENCH_RUNS || 7);

async function harnessIdle(page) {
  await page.getByTestId("open-register").waitFor();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestIdleCallback(() => r(), { timeout: 2000 })))));
}

onRegisterHarness(async ({ host, site, browser }) => {
  const t0 = performance.now();
  const [accountId] = await openFixtureLedger(host, [["Review", `${ROWS}+${PENDING}`]]);
  const list = await ipc(host, "list_pending_imports", { accountId });
  const matchRows = list.filter((p) => p.autoMatch).length;
  console.log(`ledger: ${ROWS} rows and ${list.length} pending (${matchRows} matches) written and opened in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  const url = site.pageUrl(accountId, { open: "click" });
  const cases = [
    [
      "match review: open",
      { url, prepare: harnessIdle, act: (page) => page.getByTestId("open-register").click(), ready: () => document.querySelector('[data-testid="pending-row"]') !== null },
    ],
    [
      "match review: accept",
      {
        url,
        async prepare(page) {
          await harnessIdle(page);
          await page.getByTestId("open-register").click();
          await page.locator('[data-testid="pending-row"][data-kind="match"]').first().waitFor({ timeout: 120000 });
          // Let the register's other reads settle, as a person would before deciding.
          await page.waitForTimeout(500);
          await page.evaluate(() => (window.__gone = document.querySelector('[data-testid="pending-row"][data-kind="match"]').getAttribute("data-id")));
        },
        act: (page) => page.evaluate(() => document.querySelector(`[data-testid="pending-row"][data-id="${window.__gone}"] [data-row-action]`).click()),
        ready: () => document.querySelector(`[data-testid="pending-row"][data-id="${window.__gone}"]`) === null,
      },
    ],
  ];
  for (const [name, c] of cases) {
    const run = () => appRun(browser, c);
    await run(); // warm the host's caches
    reportPairs(`${name}, ${PENDING} pending beside ${ROWS} rows`, await pairsOf(PAIRS, browser, { origin: site.origin, token: host.token, fromReply: false }, run));
  }
  endReport();
});
