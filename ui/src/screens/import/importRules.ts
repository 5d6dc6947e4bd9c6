// The pure rules of the import screen: which parser reads a file, the choices a preview starts
// with, the card-sign warning, the progress estimate and the texts with counts.
import type { Account, Category, ImportPreview, ImportPreviewAccount } from "../../types/commands";

export const CREATE_NEW = "__create_new__";

export interface ImportAccountChoice {
  /** A ledger account id as text, CREATE_NEW, or "" for no choice yet. */
  target: string;
  include: boolean;
  newName: string;
}

export type ParseCommand = "parse_qif_bytes" | "parse_csv_bytes" | "parse_ofx_file_bytes";

/** The part of a path after its last separator. */
export function fileNameOf(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/** The parser by the file name's extension; anything unknown is read as QIF. */
export function parserFor(fileName: string): ParseCommand {
  const dot = fileName.lastIndexOf(".");
  const ext = (dot < 0 ? fileName : fileName.slice(dot + 1)).toLowerCase();
  if (ext === "csv") return "parse_csv_bytes";
  if (ext === "ofx" || ext === "ofc" || ext === "qfx") return "parse_ofx_file_bytes";
  return "parse_qif_bytes";
}

export function isInvestmentQifType(type: string | null | undefined): boolean {
  const t = (type ?? "").trim().toLowerCase();
  return t.includes("invst") || t.includes("port") || t.includes("401");
}

export function accountTypeForQifType(type: string | null | undefined): string {
  if (isInvestmentQifType(type)) return "investment";
  return (type ?? "").trim().toLowerCase() === "ccard" ? "credit_card" : "checking";
}

export function displayName(account: Pick<ImportPreviewAccount, "qifName">, index: number): string {
  return account.qifName ? account.qifName : `Account ${index + 1}`;
}

/**
 * One choice per file account: a ledger account of the same name (ignoring case), else a new
 * account for a named one. Nameless accounts (CSV) and OFX statements start with no choice: a
 * downloaded statement goes where the person says; its id is only the proposed name.
 */
export function initialChoices(preview: { accounts: readonly Pick<ImportPreviewAccount, "qifName">[] }, accounts: readonly Pick<Account, "id" | "name">[], fromOfx: boolean): ImportAccountChoice[] {
  return preview.accounts.map((a, i) => {
    const name = a.qifName ?? "";
    const match = name && !fromOfx ? accounts.find((l) => l.name.toLowerCase() === name.toLowerCase()) : undefined;
    const target = match ? String(match.id) : name && !fromOfx ? CREATE_NEW : "";
    return { target, include: true, newName: name || `Account ${i + 1}` };
  });
}

/** Every distinct category text on the file's rows and their splits, in the order first met. */
export function categoryTextsOf(preview: Pick<ImportPreview, "accounts">): string[] {
  const texts = new Set<string>();
  const add = (text: string | null | undefined) => {
    if (typeof text === "string") texts.add(text);
  };
  for (const account of preview.accounts) {
    for (const t of account.transactions) {
      add(t.category);
      for (const s of t.splits) add(s.category);
    }
  }
  return [...texts];
}

/** The file's category texts (transfers left out) mapped to the ledger's category of that path. */
export function initialMapping(texts: Iterable<string>, categories: readonly Pick<Category, "id" | "fullPath">[]): Record<string, number | null> {
  const byPath = new Map(categories.map((c) => [c.fullPath.toLowerCase(), c.id]));
  // No prototype: a category named "constructor" or "__proto__" is a key like any other.
  const mapping: Record<string, number | null> = Object.create(null);
  for (const text of texts) {
    if (!text || text.startsWith("[") || Object.hasOwn(mapping, text)) continue;
    mapping[text] = byPath.get(text.toLowerCase()) ?? null;
  }
  return mapping;
}

/** Positive-looking amounts written as they are, going into an existing credit card account. */
export function needsCardSignWarning(
  preview: Pick<ImportPreview, "amountColumnShape">,
  choices: readonly ImportAccountChoice[],
  accounts: readonly Pick<Account, "id" | "accountType">[],
): boolean {
  const shape = preview.amountColumnShape;
  if (!shape || !shape.signsAsWritten || !shape.majorityNonNegative) return false;
  return choices.some((c) => {
    if (!c.include || c.target === "" || c.target === CREATE_NEW) return false;
    return accounts.find((a) => String(a.id) === c.target)?.accountType === "credit_card";
  });
}

/** The file's categories a category-list file marks tax relevant that it does not also create. */
export function categoryListTaxCount(preview: Pick<ImportPreview, "newCategories" | "taxRelevantCategories">): number {
  const created = new Set(preview.newCategories.map((c) => c.path.trim().toLowerCase()));
  return preview.taxRelevantCategories.filter((p) => !created.has(p.trim().toLowerCase())).length;
}

export interface ImportProgress {
  current: number;
  total: number;
  name: string;
  doneTxns: number;
  totalTxns: number;
  segSize: number;
  /** ms since the epoch when this account started. */
  segT0: number;
  /** transactions per second. */
  rate: number;
}

export const INITIAL_RATE = 150;

/** Transactions estimated done at `now` (ms). */
export function progressEstimate(p: ImportProgress | null, now: number): number {
  if (!p) return 0;
  if (p.segSize === 0 || p.rate === 0) return p.doneTxns;
  const seconds = Math.max(0, (now - p.segT0) / 1000);
  return p.doneTxns + Math.min(p.segSize * 0.95, seconds * p.rate);
}

export function progressPercent(estimate: number, totalTxns: number): number {
  return Math.min(100, Math.round((estimate / Math.max(1, totalTxns)) * 100));
}

const grouped = (n: number) => n.toLocaleString();

/** "{n} {noun}" with digit grouping, the plural for every count but 1. */
export function countOf(n: number, singular: string, plural = `${singular}s`): string {
  return `${grouped(n)} ${n === 1 ? singular : plural}`;
}

/**
 * How many categories making `paths` creates: each path and every parent on its way that the
 * ledger lacks, once each (paths compared trimmed and case-insensitively, as the import does).
 */
export function categoriesToCreate(paths: readonly string[], ledgerPaths: readonly string[]): number {
  const key = (parts: readonly string[]) => parts.map((p) => p.trim().toLowerCase()).join(":");
  const have = new Set(ledgerPaths.map((p) => key(p.split(":"))));
  const made = new Set<string>();
  for (const path of paths) {
    const parts = path.split(":");
    for (let depth = 1; depth <= parts.length; depth++) {
      const k = key(parts.slice(0, depth));
      if (k !== "" && !have.has(k)) made.add(k);
    }
  }
  return made.size;
}

export function categoryListSummary(newCount: number, existing: number): string {
  let text = `${countOf(newCount, "category", "categories")} will be created`;
  if (existing > 0) text += `, and ${grouped(existing)} ${existing === 1 ? "already exists" : "already exist"} and will be left alone`;
  return `${text}.`;
}
