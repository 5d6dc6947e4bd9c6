// The work that follows an unlock: the one-time reports at once, the automatic sync and backup
// after 400 ms, the price refresh after 5 s, the outcome of the last update at once and, when
// due, an update check after 3 s. Each step is independent; the returned function cancels the
// timers that have not fired yet.
import { errorMessage } from "../lib/command-client";
import { formatMoney, plural } from "../lib/format";
import type { ToastKind } from "../lib/toast";
import { DOWNLOAD_URL } from "../lib/buildSettings";
import type { LogLevel } from "../api/log";
import type { UpdateCheck, UpdateOutcome } from "../lib/updates";

const SYNC_DELAY_MS = 400;
const BACKUP_DELAY_MS = 400;
const QUOTES_DELAY_MS = 5000;
const UPDATE_CHECK_DELAY_MS = 3000;

export interface AutoEnterReport {
  entered?: Array<{ payee: string; amount: number }> | null;
  held?: Array<{ payee: string; reason: string }> | null;
}

export interface AutoSyncSummary {
  synced: number;
  newTransactions: number;
  failed?: Array<{ accountName: string }> | null;
  warnings?: Array<{ accountName: string; warningCount: number }> | null;
}

export interface QuoteRefreshSummary {
  updated: number;
  failed: number;
  rateLimited: boolean;
  stalled?: string | null;
}

export type SyncBanner =
  | { kind: "not-run"; error: string }
  | { kind: "summary"; failed: Array<{ accountName: string }>; warnings: Array<{ accountName: string; warningCount: number }> };

export interface AfterUnlockDeps {
  takeAutoEnterResult: () => Promise<AutoEnterReport | null>;
  takeForwardSkewWarning: () => Promise<string[] | null>;
  autoSyncOnUnlock: () => Promise<AutoSyncSummary | null>;
  autoBackupOnUnlock: () => Promise<unknown>;
  autoRefreshQuotesOnUnlock: () => Promise<QuoteRefreshSummary | null>;
  toast: (title: string, detail?: string, kind?: ToastKind, duration?: number) => void;
  log: (level: LogLevel, message: string, context?: string | null) => void;
  showSyncBanner: (banner: SyncBanner) => void;
  transactionsChanged: () => void;
  bankConnectionsChanged: () => void;
  backupsChanged: () => void;
  holdingsChanged: () => void;
  takeUpdateOutcome: () => UpdateOutcome;
  isUpdateCheckDue: () => boolean;
  checkForUpdate: () => Promise<UpdateCheck>;
  updateAvailable: (update: Extract<UpdateCheck, { available: true }>) => void;
}


function autoEnterToasts(report: AutoEnterReport | null, toast: AfterUnlockDeps["toast"]): void {
  const entered = report?.entered ?? [];
  const held = report?.held ?? [];
  if (entered.length > 0) {
    const n = entered.length;
    const total = entered.reduce((s, b) => s + (Number(b.amount) || 0), 0);
    let detail = entered
      .slice(0, 5)
      .map((b) => `${b.payee} ${formatMoney(b.amount)}`)
      .join(" · ");
    if (n > 5) detail += ` · +${n - 5} more`;
    toast(`Auto-entered ${n} ${plural(n, "bill", "bills")} (${formatMoney(total)})`, detail, "success");
  }
  if (held.length > 0) {
    const n = held.length;
    let detail = `${held[0].payee}: ${held[0].reason}`;
    if (n > 1) detail += ` · +${n - 1} more`;
    toast(`${n} ${plural(n, "bill", "bills")} could not be entered automatically`, detail, "error");
  }
}

function handleSyncSummary(summary: AutoSyncSummary | null, deps: AfterUnlockDeps): void {
  if (!summary) return;
  const failed = summary.failed ?? [];
  const warnings = summary.warnings ?? [];
  const fresh = summary.newTransactions ?? 0;
  const synced = summary.synced ?? 0;
  const accountsLine = `${synced} ${plural(synced, "account", "accounts")} synced`;
  if (failed.length > 0 || warnings.length > 0) {
    deps.showSyncBanner({ kind: "summary", failed, warnings });
  } else if (fresh > 0) {
    deps.toast(`Bank sync: ${fresh} new ${plural(fresh, "transaction", "transactions")} to review`, accountsLine, "info");
  } else if (synced > 0) {
    deps.toast("Bank sync: nothing new", accountsLine, "info");
  }
  if (fresh > 0) {
    deps.transactionsChanged();
    deps.bankConnectionsChanged();
  }
}

function handleQuoteSummary(summary: QuoteRefreshSummary | null, deps: AfterUnlockDeps): void {
  if (!summary) return;
  if (summary.updated > 0) {
    deps.toast(`Prices refreshed: ${summary.updated} updated`, summary.stalled ?? undefined, "info");
    deps.transactionsChanged();
    deps.holdingsChanged();
  } else if (summary.rateLimited) {
    deps.toast(
      "Price refresh paused",
      "Your quote provider's daily request limit was reached. Prices update oldest-first, so run Refresh again tomorrow to continue.",
      "info",
    );
  } else if (summary.stalled) {
    deps.toast("Price refresh stopped", summary.stalled, "error");
  } else if (summary.failed > 0) {
    const n = summary.failed;
    deps.toast("Price refresh: some symbols failed", `${n} ${plural(n, "symbol", "symbols")} couldn't be fetched.`, "error");
  }
}

function showUpdateOutcome(outcome: UpdateOutcome, deps: AfterUnlockDeps): void {
  if (outcome.kind === "updated") {
    deps.toast(`Updated to v${outcome.current} (was v${outcome.previous})`, undefined, "success");
  } else if (outcome.kind === "unfinished") {
    deps.toast(
      "An update to Quillora didn't finish installing.",
      `It's still on v${outcome.version}. Try updating again in a few minutes, or reinstall from ${DOWNLOAD_URL}.`,
      "warning",
      12000,
    );
    deps.log("warn", `Update install did not complete; still on v${outcome.version}`);
  }
}

export function startAfterUnlock(deps: AfterUnlockDeps): () => void {
  const timers: Array<ReturnType<typeof setTimeout>> = [];
  const later = (ms: number, fn: () => void) => timers.push(setTimeout(fn, ms));
  const guard = (p: () => Promise<unknown>, onError: (e: unknown) => void) => {
    try {
      p().catch(onError);
    } catch (e) {
      onError(e);
    }
  };

  guard(
    () => deps.takeAutoEnterResult().then((r) => autoEnterToasts(r, deps.toast)),
    (e) => deps.log("error", `take_auto_enter_result failed: ${errorMessage(e)}`),
  );
  guard(
    () =>
      deps.takeForwardSkewWarning().then((names) => {
        if (Array.isArray(names) && names.length > 0) {
          deps.toast(
            "This ledger has also been used by a newer version of Quillora.",
            `You can keep working here, but this computer should be updated soon. Get the latest version from ${DOWNLOAD_URL}.`,
            "warning",
            12000,
          );
        }
      }),
    (e) => deps.log("error", `take_forward_skew_warning failed: ${errorMessage(e)}`),
  );
  later(SYNC_DELAY_MS, () =>
    guard(
      () => deps.autoSyncOnUnlock().then((s) => handleSyncSummary(s, deps)),
      (e) => {
        const text = errorMessage(e);
        deps.log("error", `auto_sync_on_unlock failed: ${text}`);
        deps.showSyncBanner({ kind: "not-run", error: text });
      },
    ),
  );
  later(BACKUP_DELAY_MS, () =>
    guard(
      () => deps.autoBackupOnUnlock().then(() => deps.backupsChanged()),
      (e) => deps.log("warn", `auto_backup_on_unlock failed: ${errorMessage(e)}`),
    ),
  );
  later(QUOTES_DELAY_MS, () =>
    guard(
      () => deps.autoRefreshQuotesOnUnlock().then((s) => handleQuoteSummary(s, deps)),
      (e) => {
        const text = errorMessage(e);
        deps.log("warn", `auto_refresh_quotes_on_unlock failed: ${text}`);
        deps.toast("Couldn't auto-refresh prices", text, "error");
      },
    ),
  );
  try {
    showUpdateOutcome(deps.takeUpdateOutcome(), deps);
  } catch {
    // Storage trouble: no outcome to report.
  }
  if (deps.isUpdateCheckDue()) {
    later(UPDATE_CHECK_DELAY_MS, () =>
      guard(
        () =>
          deps.checkForUpdate().then((u) => {
            if (u.available) deps.updateAvailable(u);
          }),
        (e) => deps.log("warn", `Update check failed: ${errorMessage(e)}`),
      ),
    );
  }
  return () => {
    for (const t of timers) clearTimeout(t);
    timers.length = 0;
  };
}
