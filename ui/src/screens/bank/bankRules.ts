// The pure rules of the bank connections screen: which connections are in trouble and how
// badly, each row's badge, the last-sync time and the texts after a sync.
import type { Account, BankConnection } from "../../types/commands";

export type { BankConnection };

const PROVIDERS: Record<string, string> = {
  ofx_direct: "OFX Direct Connect",
  simplefin: "SimpleFIN",
  teller: "Teller",
  plaid: "Plaid",
  manual_import: "Manual import",
};

export const providerLabel = (provider: string) => PROVIDERS[provider] ?? provider;

const ERROR_STATUSES = new Set(["error", "ofx_error", "parse_error", "simplefin_error", "missing_account"]);

export function credentialsComplete(c: BankConnection): boolean {
  if (c.provider !== "ofx_direct") return true;
  return c.hasOfxUsername && c.hasOfxPassword && c.hasOfxAcctId && (c.ofxUrl ?? "") !== "";
}

export type BadgeTone = "danger" | "warning" | "success" | "neutral";

export function statusBadge(c: BankConnection): { label: string; tone: BadgeTone; tip: string | null } {
  if (!credentialsComplete(c)) return { label: "Setup needed", tone: "warning", tip: null };
  if (!c.isActive) return { label: "Inactive", tone: "neutral", tip: null };
  const s = c.lastSyncStatus;
  if (s === "ok") return { label: "OK", tone: "success", tip: null };
  if (s === "warning") return { label: "Warning", tone: "warning", tip: c.lastSyncError ?? "Upstream warning; transactions still imported" };
  if (s && ERROR_STATUSES.has(s)) return { label: "Error", tone: "danger", tip: c.lastSyncError ?? s };
  return { label: "Ready", tone: "neutral", tip: null };
}

export function troubled(connections: readonly BankConnection[]): BankConnection[] {
  return connections.filter((c) => c.isActive && c.lastSyncStatus !== null && c.lastSyncStatus !== "" && c.lastSyncStatus !== "ok");
}

/** Red when something failed or one source keeps warning; amber for passing warnings. */
export function severity(trouble: readonly BankConnection[]): "red" | "amber" {
  return trouble.some((c) => c.lastSyncStatus !== "warning" || c.lastSyncWarningCount >= 3) ? "red" : "amber";
}

export function eligibleAccounts(accounts: readonly Account[], connections: readonly BankConnection[]): Account[] {
  const linked = new Set(connections.filter((c) => c.isActive).map((c) => c.accountId));
  return accounts.filter((a) => a.isActive && !linked.has(a.id));
}

/** A stored local "%Y-%m-%d %H:%M:%S" time relative to `now`; text that does not parse stays. */
export function relativeTime(text: string | null, now: Date = new Date()): string {
  if (text === null) return "never";
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})$/.exec(text);
  if (!m) return text;
  const at = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
  if (Number.isNaN(at.getTime())) return text;
  const minutes = (now.getTime() - at.getTime()) / 60000;
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${Math.floor(minutes)}m ago`;
  if (minutes < 24 * 60) return `${Math.floor(minutes / 60)}h ago`;
  if (minutes < 30 * 24 * 60) return `${Math.floor(minutes / (24 * 60))}d ago`;
  return at.toLocaleDateString();
}

export function syncSummary(inserted: number, accountCount: number): string {
  if (inserted === 0) return accountCount > 1 ? `No new transactions (${accountCount} accounts checked)` : "No new transactions";
  const base = `${inserted} new ${inserted === 1 ? "transaction" : "transactions"} imported`;
  return accountCount > 1 ? `${base} across ${accountCount} accounts` : base;
}

export function notConnectedLine(accounts: readonly Pick<Account, "name">[]): string {
  const n = accounts.length;
  return `${n} ${n === 1 ? "account" : "accounts"} not yet connected: ${accounts.map((a) => a.name).join(", ")}`;
}

/** The advice under the trouble banner's lines, or null when it has none. */
export function troubleAdvice(trouble: readonly BankConnection[]): string | null {
  const red = severity(trouble) === "red";
  if (trouble.every((c) => c.lastSyncStatus === "warning"))
    return red
      ? "Repeated upstream warnings usually mean the bank's connection to SimpleFIN has gone stale. Visit SimpleFIN to re-authenticate, or if the problem persists, re-link with a new setup token."
      : "Transactions were still imported. If this keeps happening, visit SimpleFIN and re-authenticate the affected bank connection.";
  if (trouble.some((c) => c.provider === "simplefin"))
    return "For SimpleFIN issues, visit SimpleFIN to re-authenticate the bank connection. For OFX failures, edit the connection's credentials.";
  return null;
}
