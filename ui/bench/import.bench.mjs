#!/usr/bin/env node
// The import screen in headless Chromium: QIF files of 100,000 and 200,000 rows (some 4 and 8
// MB) from the file picker to the painted preview (its accounts table and summary), beside the
// page's own backend calls for it (read_file_bytes and parse_qif_bytes), from the preview's last
// reply to the frame, against the reference page sending the same requests and drawing as many
// elements, in alternating fresh contexts. Target: the median of the per-pair ratios at most
// 1.5, and for the larger file also the longest task after its data.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PASSWORD } from "../tests/browser/app-support.mjs";
import { ipc } from "../tests/browser/register-support.mjs";
import { startServe } from "../tests/browser/support.mjs";
import { launchBenchBrowser, settled } from "./page-timing.mjs";
import { appRun, endReport, pairsOf, reportPairs } from "./reference.mjs";

const SIZES = process.env.QUILLORA_BENCH_ROWS ? [Number(process.env.QUILLORA_BENCH_ROWS)] : [100000, 200000];
const PAIRS = Number(process.env.QUILLORA_BENCH_RUNS || 5);

/** A two-account QIF file of `rows` transactions over several years. */
function qifText(rows) {
  const out = [];
  const half = Math.floor(rows / 2);
  for (const [name, count] of [
    ["Checking", half],
    ["Savings", rows - half],
  ]) {
    out.push("!Account", `N${name}`, "TBank", "^", "!Type:Bank");
    for (let i = 0; i < count; i++) {
      const day = new Date(Date.UTC(2015, 0, 1) + (i % 3650) * 86400000);
      const d = `${day.getUTCMonth() + 1}/${day.getUTCDate()}/${day.getUTCFullYear()}`;
      out.push(`D${d}`, `T${i % 7 === 0 ? "" : "-"}${(i % 997) + 1}.${String(i % 100).padStart(2, "0")}`, `PPayee ${i % 500}`, `L${["Food", "Rent", "Fuel", "Salary"][i % 4]}`, "^");
    }
  }
  return out.join("\n") + "\n";
}

const scratch = mkdtempSync(join(tmpdir(), "quillora-import-bench-"));
const files = SIZES.map((rows) => {
  const file = join(scratch, `${rows}.qif`);
  writeFileSync(file, qifText(rows));
  return file;
});
// Every run of the screen picks its file once: a warming run and the pairs' runs of each size.
const host = await startServe({ dialogAnswers: files.flatMap((file) => Array(PAIRS + 1).fill(file)) });
let browser;
try {
  await ipc(host, "initialize_database", { password: PASSWORD, path: null });
  browser = await launchBenchBrowser();
  const run = () =>
    appRun(browser, {
      url: host.url,
      async prepare(page) {
        await page.getByTestId("main-layout").waitFor({ timeout: 60000 });
        await settled(page);
        await page.getByRole("button", { name: "Settings" }).first().click();
        await page.getByRole("tab", { name: "Import / Export" }).click();
        await page.getByRole("button", { name: "Choose File..." }).waitFor();
      },
      act: (page) => page.getByRole("button", { name: "Choose File..." }).click(),
      ready: ['[data-testid="import-account-row"]', '[data-testid="import-summary"]'],
      fromReply: true,
    });
  for (const [i, rows] of SIZES.entries()) {
    await run(); // warm the host's caches
    const pairs = await pairsOf(PAIRS, browser, { origin: host.origin, token: host.token, fromReply: true }, run);
    reportPairs(`import preview of ${rows} rows`, pairs, { longestTask: i > 0 });
  }
  endReport();
} finally {
  await browser?.close();
  await host.stop();
  rmSync(scratch, { recursive: true, force: true });
}
