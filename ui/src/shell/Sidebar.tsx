// The fixed sidebar: the screen list, the accounts with balances, review dots and group
// subtotals, the totals, and the footer buttons.
import { useQueryClient } from "@tanstack/react-query";
import {
  ChevronDown,
  ChevronRight,
  CircleHelp,
  Lock,
  Moon,
  Settings as SettingsIcon,
  Sun,
} from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Tooltip } from "../components/Tooltip";
import { useClickOutside } from "../components/useClickOutside";
import { errorMessage, openUrl } from "../lib/command-client";
import { formatMoney, isNegativeAmount } from "../lib/format";
import { setTheme, useTheme } from "../lib/theme";
import { showToast } from "../lib/toast";
import { GUIDES_URL } from "../lib/buildSettings";
import { logFrontend } from "../api/log";
import { usePendingImportCounts } from "../api/pending-import-counts";
import {
  buildSidebar,
  readCollapseMap,
  sidebarTotals,
  toggleCollapse,
  type SidebarAccount,
} from "./sidebarModel";
import { NAV_ENTRIES } from "./navEntries";
import { whenSettled } from "./whenSettled";
import { GlobalSearch } from "./GlobalSearch";
import type { ViewState } from "./views";
import { useAccountGroups } from "../api/account-groups";
import { useAccounts } from "../api/accounts";
import { prefetchHoldingsTab } from "../screens/investments/api/cost-basis";
import { listingOptions } from "../screens/register/api/listing";
import { defaultFilter } from "../screens/register/registerLogic";

/** Text cut off with an ellipsis; its full form is offered as a tooltip only when cut. */
function Clipped({ text, className = "" }: { text: string; className?: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  const [cut, setCut] = useState(false);
  return (
    <Tooltip content={cut ? text : null} side="right">
      <span
        ref={ref}
        className={`min-w-0 truncate ${className}`}
        onPointerEnter={() => {
          const el = ref.current;
          setCut(!!el && el.scrollWidth > el.clientWidth);
        }}
      >
        {text}
      </span>
    </Tooltip>
  );
}

function ReviewDot() {
  return (
    <Tooltip content="New transactions to review">
      <span data-testid="review-dot" className="inline-block h-2 w-2 shrink-0 rounded-full bg-[var(--qv-status-warning)]">
        <span className="sr-only">, transactions to review</span>
      </span>
    </Tooltip>
  );
}

function Amount({ value }: { value: number }) {
  return (
    <span className={`shrink-0 tabular-nums ${isNegativeAmount(value) ? "text-[var(--qv-amount-negative-sidebar)]" : ""}`}>
      {formatMoney(value)}
    </span>
  );
}

function FooterButton({
  label,
  tip,
  onClick,
  active,
  children,
  buttonRef,
}: {
  label: string;
  tip: string;
  onClick: () => void;
  active?: boolean;
  children: ReactNode;
  buttonRef?: React.Ref<HTMLButtonElement>;
}) {
  return (
    <Tooltip content={tip}>
      <button
        ref={buttonRef}
        type="button"
        aria-label={label}
        onClick={onClick}
        className={`flex h-8 w-8 items-center justify-center rounded-[6px] hover:bg-[var(--qv-bg-sidebar-hover)] hover:text-[var(--qv-text-sidebar)] ${
          active ? "bg-[var(--qv-bg-sidebar-hover)] text-[var(--qv-text-sidebar)]" : "text-[var(--qv-text-sidebar-secondary)]"
        }`}
      >
        {children}
      </button>
    </Tooltip>
  );
}

function HelpMenu({ onReportIssue, onFeedback }: { onReportIssue: () => void; onFeedback: () => void }) {
  const [open, setOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  useClickOutside([menuRef, buttonRef], open, () => setOpen(false));
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);
  const choose = (fn: () => void) => () => {
    setOpen(false);
    fn();
  };
  const openGuides = () => {
    openUrl(GUIDES_URL).catch((e) => showToast("Couldn't open your browser", `Visit ${GUIDES_URL} (${errorMessage(e)})`, "error"));
  };
  const item = "block w-full px-3 py-1.5 text-left text-[13px] text-[var(--qv-text-primary)] hover:bg-[var(--qv-bg-sunken)]";
  return (
    <div className="relative">
      <FooterButton label="Help" tip="Help" onClick={() => setOpen((o) => !o)} buttonRef={buttonRef}>
        <CircleHelp size={16} aria-hidden />
      </FooterButton>
      {open ? (
        <div
          ref={menuRef}
          role="menu"
          className="absolute bottom-10 left-0 z-50 w-48 overflow-hidden rounded-[6px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] py-1 shadow-md"
        >
          <button type="button" role="menuitem" className={item} onClick={choose(openGuides)}>
            How-to guides
          </button>
          <button type="button" role="menuitem" className={item} onClick={choose(onReportIssue)}>
            Report an issue
          </button>
          <button type="button" role="menuitem" className={item} onClick={choose(onFeedback)}>
            Send feedback
          </button>
        </div>
      ) : null}
    </div>
  );
}

export interface SidebarProps {
  view: ViewState;
  onNavigate: (view: ViewState) => void;
  onLock: () => void;
  onReportIssue: () => void;
  onFeedback: () => void;
}

export function useSidebarData() {
  const accounts = useAccounts();
  const groups = useAccountGroups();
  const counts = usePendingImportCounts();
  return { accounts, groups, counts };
}

export function Sidebar({ view, onNavigate, onLock, onReportIssue, onFeedback }: SidebarProps) {
  const { accounts, groups, counts } = useSidebarData();
  const qc = useQueryClient();
  const theme = useTheme();
  const [collapse, setCollapse] = useState(readCollapseMap);

  // One warning per distinct failure of the counts.
  const loggedCountsError = useRef<string | null>(null);
  useEffect(() => {
    if (!counts.error) return;
    const text = errorMessage(counts.error);
    if (loggedCountsError.current === text) return;
    loggedCountsError.current = text;
    logFrontend("warn", `list_pending_import_counts failed; sidebar review dots suppressed: ${text}`);
  }, [counts.error]);

  const list = accounts.data ?? [];
  const model = useMemo(
    () => buildSidebar(list, groups.isError ? [] : (groups.data ?? []), collapse, counts.isError ? null : (counts.data ?? [])),
    [list, groups.data, groups.isError, collapse, counts.data, counts.isError],
  );
  const totals = useMemo(() => sidebarTotals(list), [list]);
  const openAccount = view.kind === "ledger" ? view.accountId : null;
  const nothing = model.ungrouped.length === 0 && model.groups.length === 0;

  const accountRow = (r: (typeof model.ungrouped)[number], indent: boolean) => (
    <li key={r.account.id}>
      <button
        type="button"
        data-testid="sidebar-account"
        onClick={() => {
          // Its holdings are read as the click lands rather than once the screen has first drawn.
          if (r.account.accountType === "investment") prefetchHoldingsTab(qc, r.account.id);
          onNavigate({ kind: "ledger", accountId: r.account.id });
        }}
        aria-current={openAccount === r.account.id ? "page" : undefined}
        className={`flex w-full items-center gap-2 rounded-[5px] py-1 pr-2 text-left text-[13px] text-[var(--qv-text-sidebar)] hover:bg-[var(--qv-bg-sidebar-hover)] ${
          indent ? "pl-6" : "pl-2"
        } ${openAccount === r.account.id ? "bg-[var(--qv-bg-sidebar-hover)] font-medium" : ""}`}
      >
        <Clipped text={r.displayName} className="flex-1" />
        {r.needsReview ? <ReviewDot /> : null}
        <Amount value={r.account.balanceThroughToday} />
      </button>
    </li>
  );

  return (
    <nav
      aria-label="Sidebar"
      className="flex w-56 shrink-0 flex-col overflow-y-auto border-r border-[var(--qv-border-subtle)] bg-[var(--qv-bg-sidebar)] xl:w-64 text-[var(--qv-text-sidebar)]"
    >
      <GlobalSearch onNavigate={onNavigate} />
      <ul className="flex flex-col gap-0.5 px-2 pt-3">
        {NAV_ENTRIES.map((s) => (
          <li key={s.label}>
            <button
              type="button"
              onClick={() => onNavigate(s.view)}
              aria-current={view.kind === s.view.kind ? "page" : undefined}
              className={`flex w-full items-center gap-2 rounded-[5px] border-l-2 px-2 py-1.5 text-[13px] hover:bg-[var(--qv-bg-sidebar-hover)] ${
                view.kind === s.view.kind ? "border-[var(--qv-accent)] bg-[var(--qv-bg-sidebar-hover)] font-medium" : "border-transparent"
              }`}
            >
              <s.icon size={15} aria-hidden />
              {s.label}
            </button>
          </li>
        ))}
      </ul>
      <div className="flex items-center justify-between px-4 pb-1 pt-4">
        <h2 className="text-[11px] font-semibold uppercase tracking-wide text-[var(--qv-text-sidebar-tertiary)]">Accounts</h2>
        <Tooltip content="Manage accounts & bank connections">
          <button
            type="button"
            aria-label="Manage accounts & bank connections"
            onClick={() => onNavigate({ kind: "account-manager" })}
            className="flex h-6 w-6 items-center justify-center rounded-[4px] text-[var(--qv-text-sidebar-tertiary)] hover:bg-[var(--qv-bg-sidebar-hover)] hover:text-[var(--qv-text-sidebar)]"
          >
            <SettingsIcon size={13} aria-hidden />
          </button>
        </Tooltip>
      </div>
      {/* In a short window the account list keeps a few rows and the whole sidebar scrolls,
          rather than the list shrinking to nothing under the totals. */}
      <div className="min-h-[7.5rem] flex-1 overflow-y-auto px-2" data-testid="sidebar-accounts">
        {nothing && !accounts.isPending ? (
          <p className="px-2 py-1 text-[12px] italic text-[var(--qv-text-sidebar-tertiary)]">No accounts yet</p>
        ) : null}
        <ul className="flex flex-col gap-0.5">{model.ungrouped.map((r) => accountRow(r, false))}</ul>
        {model.groups.map((g) => (
          <div key={g.group.id} className="mt-1">
            <button
              type="button"
              data-testid="sidebar-group"
              aria-expanded={!g.collapsed}
              onClick={() => setCollapse((m) => toggleCollapse(m, g.group.id))}
              className="flex w-full items-center gap-1 rounded-[5px] px-1 py-1 text-left text-[12px] font-semibold text-[var(--qv-text-sidebar-secondary)] hover:bg-[var(--qv-bg-sidebar-hover)]"
            >
              {g.collapsed ? <ChevronRight size={13} aria-hidden /> : <ChevronDown size={13} aria-hidden />}
              <Clipped text={g.group.name} className="flex-1" />
              {g.needsReview ? <ReviewDot /> : null}
              <Amount value={g.subtotal} />
            </button>
            {!g.collapsed ? <ul className="flex flex-col gap-0.5">{g.members.map((r) => accountRow(r, true))}</ul> : null}
          </div>
        ))}
      </div>
      <dl className="border-t border-[var(--qv-border-subtle)] px-4 py-2 text-[12px] text-[var(--qv-text-sidebar-secondary)]" data-testid="sidebar-totals">
        <div className="flex justify-between gap-2">
          <dt>Checking+Savings:</dt>
          <dd><Amount value={totals.checkingSavings} /></dd>
        </div>
        <div className="flex justify-between gap-2">
          <dt>Credit Cards:</dt>
          <dd><Amount value={totals.creditCards} /></dd>
        </div>
        {totals.investments !== null ? (
          <div className="flex justify-between gap-2">
            <dt>Investments:</dt>
            <dd><Amount value={totals.investments} /></dd>
          </div>
        ) : null}
        {totals.loans !== null ? (
          <div className="flex justify-between gap-2">
            <dt>Loans:</dt>
            <dd><Amount value={totals.loans} /></dd>
          </div>
        ) : null}
      </dl>
      <div className="flex items-center gap-1 border-t border-[var(--qv-border-subtle)] px-2 py-2">
        <FooterButton label="Lock" tip="Lock: requires password to re-open" onClick={onLock}>
          <Lock size={16} aria-hidden />
        </FooterButton>
        <FooterButton
          label="Toggle dark mode"
          tip={theme === "dark" ? "Switch to light mode" : "Switch to dark mode"}
          onClick={() => setTheme(theme === "dark" ? "light" : "dark")}
        >
          {theme === "dark" ? <Sun size={16} aria-hidden /> : <Moon size={16} aria-hidden />}
        </FooterButton>
        <FooterButton label="Settings" tip="Settings" active={view.kind === "settings"} onClick={() => onNavigate({ kind: "settings" })}>
          <SettingsIcon size={16} aria-hidden />
        </FooterButton>
        <HelpMenu onReportIssue={onReportIssue} onFeedback={onFeedback} />
      </div>
    </nav>
  );
}

/** Fills the query cache with the first page of every account's register. */
export function usePrefetchRegisters(accounts: readonly SidebarAccount[] | undefined) {
  const qc = useQueryClient();
  useEffect(() => {
    if (!accounts) return;
    const prefetch = () => {
      for (const a of accounts) {
        void qc.prefetchInfiniteQuery(listingOptions(defaultFilter(a.id)));
      }
    };
    return whenSettled(qc, prefetch);
  }, [accounts, qc]);
}
