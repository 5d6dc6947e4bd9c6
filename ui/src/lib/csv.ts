// CSV exports: quoting, money and percent text, file names, and the save dialog plus write.
// Every export builds its rows with these helpers; text cells go through `csvText`.
import { errorMessage, type JsonTextParts, saveFileDialog, writeExportFile } from "./command-client";
import { todayIso } from "./format";
import { showToast } from "./toast";

export type CsvValue = string | number | boolean | null | undefined;

function field(v: CsvValue): string {
  if (v === null || v === undefined) return "";
  const s = String(v);
  return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

/** One CSV line: fields joined by ",", quoted when needed, ended by CR LF. */
export function csvRow(...values: CsvValue[]): string {
  return values.map(field).join(",") + "\r\n";
}

/**
 * A free-text cell (payee, memo, category, check number, a name). Text that a spreadsheet
 * would read as a formula (leading =, +, -, @, tab or CR) gets a leading apostrophe.
 * Numbers from `csvMoney` are not text cells and never pass through here.
 */
export function csvText(v: string | null | undefined): string {
  if (v === null || v === undefined) return "";
  return /^[=+\-@\t\r]/.test(v) ? `'${v}` : v;
}

/** Two decimals, "." point, no grouping; negatives keep their "-". */
export function csvMoney(n: number): string {
  const s = n.toFixed(2);
  return s === "-0.00" ? "0.00" : s;
}

export function csvPercent(part: number, total: number): string {
  if (total === 0) return "0.0%";
  return `${((part / total) * 100).toFixed(1)}%`;
}

function cleanName(name: string): string {
  return name.replace(/[<>:"/\\|?*]/g, "").replace(/\s+/g, "-");
}

export function exportFileName(name: string, from?: string | null, to?: string | null): string {
  const n = cleanName(name);
  if (from && to) return `Quillora_${n}_${from}_to_${to}.csv`;
  if (from) return `Quillora_${n}_${from}.csv`;
  return `Quillora_${n}_${todayIso()}.csv`;
}

const DOUBLE_CLICK_GUARD_MS = 2000;
let lastAccepted = -Infinity;

/** Test hook: forgets the last accepted export. */
export function resetCsvExportGuard(): void {
  lastAccepted = -Infinity;
}

/**
 * Asks where to save and writes the text. Calls within 2 s of the previous accepted one are
 * ignored, across every screen. Resolves true when a file was written.
 */
export async function saveCsvExport(defaultName: string, content: string | JsonTextParts): Promise<boolean> {
  const now = Date.now();
  if (now - lastAccepted < DOUBLE_CLICK_GUARD_MS) return false;
  lastAccepted = now;
  try {
    const chosen = await saveFileDialog({
      defaultPath: defaultName,
      filters: [{ name: "CSV Files", extensions: ["csv"] }],
    });
    if (chosen === null || chosen === undefined) return false;
    await writeExportFile(chosen, content);
    const base = chosen.split(/[/\\]/).pop() ?? chosen;
    showToast("Exported", base, "success");
    return true;
  } catch (e) {
    showToast("Export failed", errorMessage(e), "error");
    return false;
  }
}
