// Pure rules of the register: row flags, sorting, the future divider, filter presets.
import { toIsoDate, trimToCents } from "../../lib/format";
import { readMoney } from "../../lib/money";
import { isTransfer } from "./form";
import type { Category, SortDir, SortKey, Transaction, TransactionFilter } from "./types";

export const PAGE_SIZE = 500;
export const OVERSCAN = 12;
export const ROW_HEIGHT_GRID = 32;
export const ROW_HEIGHT_COMPACT = 64;
export const PREFETCH_ROWS = 100;
export const PULSE_MS = 3000;
export const WATCHDOG_MS = 15000;

export function rowFlags(t: Transaction, isInvestment: boolean, linkedTrade: boolean) {
  const transfer = isTransfer(t);
  return {
    isTransfer: transfer,
    touchesOtherAccounts: transfer || t.hasSplits,
    canEditSplits: !transfer,
    canRemoveTransferLink: transfer,
    isLinkedTrade: isInvestment && linkedTrade,
    canDuplicate: !transfer && !(isInvestment && linkedTrade),
    /** A bank-fed cash row of an investment account that no trade carries yet. */
    canRecordAsTrade: isInvestment && t.bankTransactionId !== null && t.transferTransactionId === null && !linkedTrade,
  };
}

export function defaultFilter(accountId: number, search: string | null = null): TransactionFilter {
  return { accountId, search, sortBy: "date", sortDir: "desc" };
}

/** Clicking a header: the same key flips; a new key starts in its first direction. */
export function nextSort(
  current: { sortBy: SortKey; sortDir: SortDir },
  key: SortKey,
  firstDir?: SortDir,
): { sortBy: SortKey; sortDir: SortDir } {
  if (current.sortBy === key) return { sortBy: key, sortDir: current.sortDir === "desc" ? "asc" : "desc" };
  return { sortBy: key, sortDir: firstDir ?? (key === "date" ? "desc" : "asc") };
}

/** Index of the row above which "Future" stands, or -1. */
export function futureDividerIndex(rows: readonly Pick<Transaction, "date">[], sort: { sortBy: SortKey; sortDir: SortDir }, today: string): number {
  if (sort.sortBy !== "date") return -1;
  if (sort.sortDir === "asc") return rows.findIndex((r) => r.date > today);
  const i = rows.findIndex((r) => r.date <= today);
  return i <= 0 ? -1 : i;
}

export function categoryPaths(categories: readonly Category[] | undefined): Map<number, string> {
  const byId = new Map<number, Category>();
  for (const c of categories ?? []) byId.set(c.id, c);
  const out = new Map<number, string>();
  for (const c of categories ?? []) {
    if (c.fullPath) {
      out.set(c.id, c.fullPath);
      continue;
    }
    const parts: string[] = [];
    let cur: Category | undefined = c;
    const seen = new Set<number>();
    while (cur && !seen.has(cur.id)) {
      seen.add(cur.id);
      parts.unshift(cur.name);
      cur = cur.parentId !== null ? byId.get(cur.parentId) : undefined;
    }
    out.set(c.id, parts.join(":"));
  }
  return out;
}

export type CategoryCell =
  | { kind: "split" }
  | { kind: "transfer"; text: string }
  | { kind: "category"; text: string }
  | { kind: "none"; text: string };

export function categoryCell(t: Transaction, paths: Map<number, string>, isInvestment: boolean): CategoryCell {
  if (t.hasSplits) return { kind: "split" };
  if (t.transferAccountName) return { kind: "transfer", text: `[${t.transferAccountName}]` };
  if (t.categoryId !== null) return { kind: "category", text: paths.get(t.categoryId) ?? t.categoryName ?? "" };
  if (isInvestment) return { kind: "none", text: "—" };
  return { kind: "none", text: "Uncategorized" };
}

export function categoryText(t: Transaction, paths: Map<number, string>, isInvestment: boolean): string {
  const c = categoryCell(t, paths, isInvestment);
  return c.kind === "split" ? "--SPLIT--" : c.text;
}

export function splitLabel(
  s: { transferAccountName: string | null; categoryId: number | null },
  paths: Map<number, string>,
): string {
  if (s.transferAccountName) return `[${s.transferAccountName}]`;
  if (s.categoryId !== null && paths.has(s.categoryId)) return paths.get(s.categoryId)!;
  return "Uncategorized";
}

export type DatePreset = "all" | "this_month" | "last_month" | "30d" | "60d" | "90d" | "this_year" | "last_year" | "custom";

export const DATE_PRESETS: Array<{ value: DatePreset; label: string }> = [
  { value: "all", label: "All Dates" },
  { value: "this_month", label: "This Month" },
  { value: "last_month", label: "Last Month" },
  { value: "30d", label: "Last 30 Days" },
  { value: "60d", label: "Last 60 Days" },
  { value: "90d", label: "Last 90 Days" },
  { value: "this_year", label: "This Year" },
  { value: "last_year", label: "Last Year" },
  { value: "custom", label: "Custom Range..." },
];

const DAY_MS = 86_400_000;

export function datePresetRange(preset: DatePreset, now: Date = new Date()): { dateFrom: string | null; dateTo: string | null } {
  const today = toIsoDate(now);
  const y = now.getFullYear();
  const m = now.getMonth();
  switch (preset) {
    case "all":
      return { dateFrom: null, dateTo: null };
    case "this_month":
      return { dateFrom: toIsoDate(new Date(y, m, 1)), dateTo: today };
    case "last_month":
      return { dateFrom: toIsoDate(new Date(y, m - 1, 1)), dateTo: toIsoDate(new Date(y, m, 0)) };
    case "30d":
    case "60d":
    case "90d": {
      const days = Number(preset.slice(0, 2));
      return { dateFrom: toIsoDate(new Date(now.getTime() - days * DAY_MS)), dateTo: today };
    }
    case "this_year":
      return { dateFrom: toIsoDate(new Date(y, 0, 1)), dateTo: today };
    case "last_year":
      return { dateFrom: toIsoDate(new Date(y - 1, 0, 1)), dateTo: toIsoDate(new Date(y - 1, 11, 31)) };
    case "custom":
      return { dateFrom: null, dateTo: today };
  }
}

export function activeFilterCount(f: TransactionFilter): number {
  let n = 0;
  if (f.dateFrom || f.dateTo) n++;
  if (f.status) n++;
  if (f.txnType) n++;
  if (f.categoryIds && f.categoryIds.length > 0) n++;
  if ((f.minAmount ?? null) !== null || (f.maxAmount ?? null) !== null) n++;
  if (f.search) n++;
  return n;
}

/** The amount filter text: cut to cents, then read as the editors read it; empty or unreadable is null. */
export function parseAmountFilter(text: string): number | null {
  const t = trimToCents(text.trim());
  if (t === "") return null;
  return readMoney(t, { signed: true });
}

export const toggledStatus = (status: string): "cleared" | "uncleared" => (status === "cleared" ? "uncleared" : "cleared");

export function deleteMessage(t: Transaction): string {
  const payee = `"${t.payee}"`;
  if (t.transferTransactionId !== null) {
    const withName = t.transferAccountName ? ` with [${t.transferAccountName}]` : "";
    return `${payee} is one side of a transfer${withName}. Deleting it deletes BOTH sides. This cannot be undone.`;
  }
  return `${payee} will be permanently deleted. This cannot be undone.`;
}

export function unlinkMessage(t: Transaction): string {
  if (t.transferTransactionId !== null) {
    const peer = t.transferAccountName ?? "the other account";
    return `This deletes the linked transaction in ${peer} and turns this row into a regular transaction. It keeps its date, payee, and amount, but has no category. This cannot be undone.`;
  }
  return `This clears the transfer name [${t.transferAccountName ?? "unknown"}]. No other transaction is deleted.`;
}
