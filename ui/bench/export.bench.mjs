#!/usr/bin/env node
// The register's CSV export in headless Chromium on a 100,000-row account: from the click on
// "Export CSV" to the "Exported" toast (every page of rows fetched, the text built and the
// file written), beside the bare query: the register's whole statement in the sqlite3 shell
// on a plaintext copy of the same ledger (opening it through the program encrypts it). Also the program's peak RSS during the export against the ledger's size.
// Also against the reference page sending the export's requests (its pages and the write),
// in alternating fresh contexts: what the screen adds to its calls, the median of the per-pair
// ratios. Targets: the export at most 1.5x the bare query, and 1.5x the reference; peak RSS at
// most the ledger + 150 MB.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildRegisterHarness, fixtureTool, openFixtureLedger, removeDir, serveHarness, ipc } from "../tests/browser/register-support.mjs";
import { binary, startServe } from "../tests/browser/support.mjs";
import { launchBenchBrowser } from "./page-timing.mjs";
import { appRun, endReport, pairsOf, ratioLine, reportPairs } from "./reference.mjs";

const ROWS = Number(process.env.QUILLORA_BENCH_ROWS || 100000);
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS || 5);
const TIME_RATIO = 1.5;
const RSS_MARGIN_MB = 150;
const MB = 1024 * 1024;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

// The statement list_transactions runs for the register's default filter, without its page.
const registerSql = (accountId) =>
  "SELECT t.id, t.account_id, t.date, t.payee, t.category_id, c.name AS category_name, t.memo, t.amount, " +
  "t.balance_after, t.check_number, t.status, t.source, t.bank_transaction_id, t.matched_to_id, " +
  "t.recurring_bill_id, t.transfer_transaction_id, COALESCE(other_acct.name, t.transfer_account_name) AS " +
  "transfer_account_name, t.has_splits, t.created_at, t.updated_at FROM transactions t " +
  "LEFT JOIN categories c ON t.category_id = c.id LEFT JOIN transactions other ON t.transfer_transaction_id = other.id " +
  "LEFT JOIN accounts other_acct ON other.account_id = other_acct.id " +
  "WHERE NOT (t.source = 'imported' AND t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL) " +
  `AND t.account_id = ${Number(accountId)} ORDER BY t.date DESC, (t.amount < 0) DESC, t.id DESC;`;

// The shell's own timing of each run of the statement (its rows go to /dev/null), in ms.
function bareQueryMs(dbPath, accountId, runs) {
  const script = ".timer on\n.output /dev/null\n" + `${registerSql(accountId)}\n`.repeat(runs);
  const out = execFileSync("sqlite3", ["-readonly", dbPath], { input: script, encoding: "utf8" });
  return [...out.matchAll(/Run Time: real ([\d.]+)/g)].map((m) => 1000 * Number(m[1]));
}

// The program's process: the one child of this benchmark running its binary.
function hostPid() {
  const out = execFileSync("pgrep", ["-P", String(process.pid)], { encoding: "utf8" });
  for (const pid of out.trim().split("\n")) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0] === binary) return Number(pid);
    } catch {
      // gone meanwhile
    }
  }
  throw new Error("the program's process was not found");
}

// Peak resident size since the last reset, in MiB; the reset clears the kernel's high-water mark.
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, "5");
const peakMb = (pid) => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

// The toast that ends an export: "Exported", or the failure it shows.
const toastShown = () => document.querySelector(".qr-toast .qr-toast-title");

async function main() {
  const exportDir = mkdtempSync(join(tmpdir(), "quillora-export-bench-"));
  const paths = Array.from({ length: RUNS + 1 }, (_, i) => join(exportDir, `register-${i}.csv`));
  const harnessDir = await buildRegisterHarness();
  const host = await startServe({ dialogAnswers: paths });
  let browser;
  let site;
  try {
    const t0 = performance.now();
    const [accountId] = await openFixtureLedger(host, [["Big", ROWS]]);
    console.log(`ledger: ${ROWS} rows written and opened in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
    const dbPath = join(host.dataDir, "quillora.db");
    const barePath = join(exportDir, "bare.db");
    execFileSync(fixtureTool, [barePath, "Big", String(ROWS)]);
    const pid = hostPid();
    site = await serveHarness(harnessDir, host);
    browser = await launchBenchBrowser();
    const filter = { accountId, search: null, sortBy: "date", sortDir: "desc" };

    const peaks = [];
    const starts = [];
    let run = 0;
    const exportRun = async () => {
      const path = paths[run++];
      let before = 0;
      const r = await appRun(browser, {
        url: site.pageUrl(accountId),
        prepare: (page) => page.locator('[data-testid="register-row"]').first().waitFor(),
        async act(page) {
          resetPeak(pid);
          before = peakMb(pid);
          await page.getByRole("button", { name: "Export CSV" }).click();
        },
        ready: toastShown,
        inspect: (page) =>
          page.evaluate(() => ({
            title: document.querySelector(".qr-toast .qr-toast-title").textContent,
            detail: document.querySelector(".qr-toast .qr-toast-detail")?.textContent ?? "",
          })),
      });
      const peak = peakMb(pid);
      if (r.title !== "Exported") throw new Error(`${r.title}: ${r.detail}`);
      const lines = readFileSync(path, "utf8").split("\r\n").length - 1;
      if (lines !== ROWS + 3) throw new Error(`export ${run} has ${lines} lines, not ${ROWS + 3}`);
      // Each export beside the bare query, in the same moment.
      const bare = bareQueryMs(barePath, accountId, 1)[0];
      if (process.env.QUILLORA_BENCH_VERBOSE) {
        console.log(`run ${run}: export ${r.span.toFixed(0)} ms (its calls ${r.calls.toFixed(0)} ms), bare ${bare.toFixed(0)} ms, RSS ${before.toFixed(0)} -> peak ${peak.toFixed(0)} MiB`);
      }
      peaks.push(peak);
      starts.push(before);
      return { ...r, bare };
    };
    await exportRun(); // warms the page cache, the statements and the harness
    peaks.length = 0;
    starts.length = 0;
    const pairs = await pairsOf(RUNS, browser, { origin: site.origin, token: host.token, fromReply: false }, exportRun);
    const whole = [];
    const times = pairs.map((p) => p.app.span);
    const bare = pairs.map((p) => p.app.bare);

    // The whole register in one call, for comparison, once the exports are measured: the
    // memory its 40 MB answer leaves with the allocator would count against the next export.
    for (let run = 0; run < RUNS; run++) {
      const w0 = performance.now();
      await ipc(host, "list_transactions", { filter });
      whole.push(performance.now() - w0);
    }

    const ledgerMb = (statSync(dbPath).size + (statSync(`${dbPath}-wal`, { throwIfNoEntry: false })?.size ?? 0)) / MB;
    const e = median(times);
    const b = median(bare);
    const ratio = median(times.map((t, i) => t / bare[i]));
    const peak = Math.max(...peaks);
    const bound = ledgerMb + RSS_MARGIN_MB;
    console.log(`register export of ${ROWS} rows, median of ${RUNS}:`);
    console.log(
      `export ${e.toFixed(1)} ms (its calls ${median(pairs.map((p) => p.app.calls)).toFixed(1)} ms) | bare query ${b.toFixed(1)} ms | whole register in one call ${median(whole).toFixed(1)} ms`,
    );
    console.log(`  ${ratioLine(`register export of ${ROWS} rows / bare query`, ratio, TIME_RATIO)}`);
    // The bound as a ratio too, so it reads like every other target.
    console.log(
      `peak RSS ${peak.toFixed(1)} MiB (${Math.min(...starts).toFixed(1)} MiB as the export began) | ledger ${ledgerMb.toFixed(1)} MiB | bound ${bound.toFixed(1)} MiB`,
    );
    console.log(`  ${ratioLine(`register export peak RSS / (ledger + ${RSS_MARGIN_MB} MiB)`, peak / bound, 1)}`);
    reportPairs(`register export of ${ROWS} rows`, pairs);
    endReport();
  } finally {
    await browser?.close();
    await site?.close();
    await host.stop();
    removeDir(harnessDir);
    rmSync(exportDir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
