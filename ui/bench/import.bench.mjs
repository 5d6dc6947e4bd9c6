#!/usr/bin/env node
// The import screen in headless Chromium: a 100,000-row QIF file from the file picker to the
// painted preview (its accounts table and summary), beside the page's own backend calls for it
// (read_file_bytes and parse_qif_bytes, as the browser timed them). Target: the screen adds at
// most 100 ms after the preview's answer.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openApp } from "../tests/browser/app-support.mjs";
import { frameWhenDrawn } from "./page-timing.mjs";

const ROWS = Number(process.env.QUILLORA_BENCH_ROWS || 100000);
const RUNS = Number(process.env.QUILLORA_BENCH_RUNS || 5);
const TARGET_MS = 100;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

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

function probe() {
  window.__fetches = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      const m = /\/__ipc\/(?:invoke|plugin)\/([a-z_.]+)/.exec(e.name);
      if (m) window.__fetches.push({ cmd: m[1], start: e.startTime, end: e.responseEnd });
    }
  }).observe({ type: "resource", buffered: true });
}

const scratch = mkdtempSync(join(tmpdir(), "quillora-import-bench-"));
const file = join(scratch, "large.qif");
writeFileSync(file, qifText(ROWS));
const app = await openApp({ serve: { dialogAnswers: Array(RUNS + 1).fill(file) } });
try {
  const page = app.page;
  await page.addInitScript(probe);
  await page.reload();
  await page.getByTestId("main-layout").waitFor({ timeout: 60000 });
  await page.getByRole("button", { name: "Settings" }).first().click();
  await page.getByRole("tab", { name: "Import / Export" }).click();
  const run = async () => {
    const since = await page.evaluate(() => performance.now());
    await page.getByRole("button", { name: "Choose File..." }).click();
    const painted = await frameWhenDrawn(page, ['[data-testid="import-account-row"]', '[data-testid="import-summary"]']);
    const fetches = await page.evaluate((t) => window.__fetches.filter((f) => f.start >= t), since);
    await page.getByRole("button", { name: "Back" }).click();
    const read = fetches.find((f) => f.cmd === "read_file_bytes");
    const parse = fetches.find((f) => f.cmd === "parse_qif_bytes");
    if (!read || !parse) throw new Error("the page did not read and parse the file");
    return { calls: read.end - read.start + (parse.end - parse.start), added: painted - parse.end };
  };
  await run(); // warm the host's caches
  const results = [];
  for (let i = 0; i < RUNS; i++) results.push(await run());
  const calls = median(results.map((r) => r.calls));
  const added = median(results.map((r) => r.added));
  const pass = added <= TARGET_MS;
  console.log(`import preview of ${ROWS} rows: backend calls ${calls.toFixed(1)} ms, screen adds ${added.toFixed(1)} ms (target <= ${TARGET_MS} ms) ${pass ? "ok" : "OVER"}`);
  if (!pass) process.exitCode = 1;
} finally {
  await app.close();
  rmSync(scratch, { recursive: true, force: true });
}
