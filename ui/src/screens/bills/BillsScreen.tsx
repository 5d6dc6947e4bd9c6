// Bills & Projections: what is due and overdue, a month calendar, the balance projection and
// what is left before the next income, for one account or all of them; plus Manage Bills.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { HelpCircle } from "lucide-react";
import { useCallback, useMemo, useState } from "react";
import { accountsQueryOptions } from "../../api/accounts";
import { forecastPrefsOptions, useSetForecastPrefs } from "../../api/budget-forecast-prefs";
import { upcomingOptions, useEditOccurrence, useEnterOccurrence, useSkipOccurrence } from "../../api/occurrences";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { IconButton } from "../../components/IconButton";
import { ViewHeader } from "../../components/ViewHeader";
import { inputClass } from "../../components/ui/field";
import { GUIDES_URL } from "../../lib/buildSettings";
import { errorMessage, openUrl } from "../../lib/command-client";
import { formatAmountAbs, formatDate, formatMoney, todayIso } from "../../lib/format";
import { showToast } from "../../lib/toast";
import type { Account, UpcomingOccurrence } from "../../types/commands";
import { projectionOptions, whatsLeftOptions } from "./api/forecast";
import { recurringBillsOptions } from "./api/recurring-bills";
import { addDays, defaultAccountId, offeredAccounts, splitOccurrences, WINDOWS, type OccurrenceActions, type WindowDays } from "./billsLogic";
import { CalendarTab } from "./CalendarTab";
import { ManageBills } from "./ManageBills";
import { EditOccurrenceDialog, EnterOccurrenceDialog } from "../../components/OccurrenceDialogs";
import { ProjectionChart } from "../../components/ProjectionChart";
import { UpcomingTab } from "./UpcomingTab";

export type BillsTab = "upcoming" | "calendar" | "chart" | "manage";

export interface BillsScreenProps {
  initialTab?: string;
}

const NO_ACCOUNTS: Account[] = [];
const neg = "text-[var(--qv-amount-negative)]";
const pos = "text-[var(--qv-amount-positive)]";

function Card({ label, value, hint, className, large }: { label: string; value: string; hint?: string; className?: string; large?: boolean }) {
  return (
    // A flex item is never narrower than its unbroken figure: a large balance widens its card
    // rather than spilling out of it.
    <div className="flex-1 basis-[115px] rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-2.5 py-1.5">
      <div className="text-[11px] font-medium uppercase tracking-wide text-[var(--qv-text-tertiary)]">{label}</div>
      <div className={`whitespace-nowrap tabular-nums ${large ? "text-[18px] font-semibold" : "text-[14px] font-medium"} ${className ?? ""}`}>{value}</div>
      {hint ? <div className="text-[11px] text-[var(--qv-text-secondary)]">{hint}</div> : null}
    </div>
  );
}

export function BillsScreen({ initialTab }: BillsScreenProps) {
  const qc = useQueryClient();
  const [today] = useState(todayIso);
  const accounts = useQuery(accountsQueryOptions);
  const [picked, setPicked] = useState<number | "all" | null>(null);
  const [days, setDays] = useState<WindowDays>(30);
  const [tab, setTab] = useState<BillsTab>(initialTab === "manage" || initialTab === "calendar" || initialTab === "chart" ? initialTab : "upcoming");
  const [entering, setEntering] = useState<UpcomingOccurrence | null>(null);
  const [editing, setEditing] = useState<UpcomingOccurrence | null>(null);
  const [skipping, setSkipping] = useState<UpcomingOccurrence | null>(null);
  const [dialogError, setDialogError] = useState<string | null>(null);

  const list = accounts.data ?? NO_ACCOUNTS;
  const allMode = picked === "all";
  const accountId = allMode ? null : picked ?? defaultAccountId(list);
  const offered = offeredAccounts(list, accountId);
  const windowStart = useMemo(() => addDays(today, -30), [today]);
  const listed = accountId !== null || allMode;
  const forecast = accountId !== null;
  const windowOptions = (d: number) => ({
    upcoming: upcomingOptions(accountId, windowStart, addDays(today, d)),
    projection: projectionOptions(accountId ?? 0, d),
    whatsLeft: whatsLeftOptions(accountId ?? 0, d),
  });
  const asked = windowOptions(days);
  // The lists are asked for while the screen renders, so the backend works on them while the
  // commit takes the previous screen or window down; the observers below would ask only after
  // it. A cached or running fetch is reused.
  const absent = (key: readonly unknown[]) => qc.getQueryState(key) === undefined;
  if (tab === "upcoming" && absent(recurringBillsOptions.queryKey)) void qc.prefetchQuery(recurringBillsOptions);
  if (listed && absent(asked.upcoming.queryKey)) void qc.prefetchQuery(asked.upcoming);
  if (forecast && absent(asked.projection.queryKey)) void qc.prefetchQuery(asked.projection);
  if (forecast && absent(asked.whatsLeft.queryKey)) void qc.prefetchQuery(asked.whatsLeft);
  const askedOccurrences = useQuery({ ...asked.upcoming, enabled: listed });
  const askedProjection = useQuery({ ...asked.projection, enabled: forecast });
  const askedWhatsLeft = useQuery({ ...asked.whatsLeft, enabled: forecast });
  // Another window of the same account keeps the drawn one until its three answers are all in,
  // then they replace it together: the rows both windows list stay drawn, where going through
  // "Loading…" would draw every one of them again.
  const scope = allMode ? "all" : accountId;
  const [drawn, setDrawn] = useState({ scope, days });
  const askedIn = (!listed || !askedOccurrences.isPending) && (!forecast || (!askedProjection.isPending && !askedWhatsLeft.isPending));
  const holding = drawn.scope === scope && drawn.days !== days && !askedIn;
  if (!holding && (drawn.scope !== scope || drawn.days !== days)) setDrawn({ scope, days });
  const shownDays = holding ? drawn.days : days;
  const shown = holding ? windowOptions(shownDays) : asked;
  const occurrences = useQuery({ ...shown.upcoming, enabled: listed });
  const split = useMemo(() => splitOccurrences(occurrences.data ?? [], today), [occurrences.data, today]);

  const projection = useQuery({ ...shown.projection, enabled: forecast });
  const whatsLeft = useQuery({ ...shown.whatsLeft, enabled: forecast });
  const prefs = useQuery(forecastPrefsOptions);
  if (prefs.isError) console.warn("get_budget_forecast_prefs failed", prefs.error);

  const skip = useSkipOccurrence({ onError: (e) => showToast("Couldn't skip this occurrence", errorMessage(e), "error") });
  const enter = useEnterOccurrence({ onSuccess: () => setEntering(null), onError: (e) => setDialogError(errorMessage(e)) });
  const edit = useEditOccurrence({ onSuccess: () => setEditing(null), onError: (e) => setDialogError(errorMessage(e)) });
  const setPrefs = useSetForecastPrefs({
    onSuccess: (p) => showToast(p.enabled ? "Budget items are now in your forecast" : "Budget items are no longer in your forecast"),
    onError: (e) => showToast("Couldn't change the budget items setting", errorMessage(e), "error"),
  });

  const actions: OccurrenceActions = useMemo(
    () => ({
      enter: (o) => {
        setDialogError(null);
        setEntering(o);
      },
      edit: (o) => {
        setDialogError(null);
        setEditing(o);
      },
      skip: (o) => setSkipping(o),
      editAll: () => setTab("manage"),
    }),
    [],
  );

  const showAll = useCallback(() => setPicked("all"), []);

  const showPicker = offered.length > 0 || allMode;
  const guide = tab === "chart" ? "/guides/forecast-bank-balance" : "/guides/recurring-bills";
  const budgetItemsOn = prefs.data?.enabled ?? false;

  const header = (
    <ViewHeader
      title="Bills & Projections"
      actions={
        <>
          {showPicker ? (
            <>
              <select
                aria-label="Account"
                className={inputClass}
                value={allMode ? "all" : accountId ?? ""}
                onChange={(e) => setPicked(e.target.value === "all" ? "all" : Number(e.target.value))}
              >
                <option value="all">All accounts</option>
                {offered.map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.name}
                  </option>
                ))}
              </select>
              {tab !== "calendar" ? (
                <div role="group" aria-label="Window" className="flex overflow-hidden rounded-[6px] border border-[var(--qv-border-strong)]">
                  {WINDOWS.map((d) => (
                    <button
                      key={d}
                      type="button"
                      aria-pressed={days === d}
                      onClick={() => setDays(d)}
                      className={`px-2.5 py-1 text-[12px] ${days === d ? "bg-[var(--qv-accent)] text-white" : "text-[var(--qv-text-primary)] hover:bg-[var(--qv-bg-sunken)]"}`}
                    >
                      {d}d
                    </button>
                  ))}
                </div>
              ) : null}
            </>
          ) : null}
          <IconButton icon={HelpCircle} label="Opens the guide for this screen" onClick={() => void openUrl(GUIDES_URL.replace(/\/guides$/, "") + guide)} />
        </>
      }
    />
  );

  const wl = whatsLeft.data;
  const cards =
    allMode && tab !== "chart" ? (
      <p className="px-5 pt-3 text-[12px] text-[var(--qv-text-secondary)]">Summary cards and running balances are per account. Pick an account above to see them.</p>
    ) : accountId !== null && wl ? (
      <div data-testid="summary-cards" className="flex flex-wrap gap-2 px-5 pt-3">
        <Card label="Current Balance" value={formatMoney(wl.currentBalance)} />
        <Card
          label="Upcoming Bills"
          value={formatMoney(-wl.upcomingBillsTotal)}
          hint={wl.nextIncomeDate ? `Through ${formatDate(wl.nextIncomeDate)} (next income)` : `Through end of ${shownDays}d window`}
        />
        {budgetItemsOn && wl.budgetSpendBeforeIncome !== 0 ? (
          <Card label="Budget Items" value={formatMoney(-wl.budgetSpendBeforeIncome)} hint="Budgeted, not yet spent" />
        ) : null}
        <Card label="Amount Left" value={formatMoney(wl.amountLeft)} hint="Before next income" large className={wl.amountLeft < 0 ? neg : pos} />
        <Card label="Next Income" value={wl.nextIncomeDate ? formatDate(wl.nextIncomeDate) : "None in window"} />
      </div>
    ) : null;

  const tabs: Array<{ id: BillsTab; label: string }> = [
    { id: "upcoming", label: `Upcoming (${split.upcoming.length})` },
    { id: "calendar", label: "Calendar" },
    { id: "chart", label: "Chart" },
    { id: "manage", label: "Manage Bills" },
  ];

  const p = prefs.data;
  let commitNote: string | null = null;
  if (p) {
    if (p.budgetCents > 0 && p.remainingCents === 0)
      commitNote =
        "All of this month's budget is already accounted for by spending, scheduled bills and entered transactions, so there is nothing extra to project until next month.";
    else if (p.committedCents > 0)
      commitNote = `${formatAmountAbs(p.committedCents / 100)} of your ${formatAmountAbs(p.budgetCents / 100)} budget this month is already committed to scheduled bills and entered transactions.`;
  }
  const accountNote = !p
    ? null
    : p.designatedAccountId === null
      ? "Add a checking account to use budget items"
      : accountId !== p.designatedAccountId
        ? `Budget items apply to ${p.designatedAccountName ?? "your checking account"}`
        : null;

  return (
    <div data-testid="bills-screen" className="flex flex-col">
      {header}
      {cards}
      <div role="tablist" aria-label="Bills views" className="flex gap-1 border-b border-[var(--qv-border-subtle)] px-5 pt-3">
        {tabs.map((t) => (
          <button
            key={t.id}
            role="tab"
            type="button"
            aria-selected={tab === t.id}
            onClick={() => setTab(t.id)}
            className={`-mb-px border-b-2 px-3 py-1.5 text-[13px] ${tab === t.id ? "border-[var(--qv-accent)] font-medium text-[var(--qv-text-primary)]" : "border-transparent text-[var(--qv-text-secondary)] hover:text-[var(--qv-text-primary)]"}`}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="px-5 py-3">
        {tab === "upcoming" ? (
          <UpcomingTab
            key={allMode ? "all" : String(accountId)}
            accountId={accountId}
            allMode={allMode}
            days={shownDays}
            today={today}
            pending={occurrences.isPending}
            error={occurrences.isError ? occurrences.error : null}
            overdue={split.overdue}
            upcoming={split.upcoming}
            projection={projection.data}
            accounts={list}
            actions={actions}
            onShowAll={showAll}
          />
        ) : null}
        {tab === "calendar" ? <CalendarTab accountId={accountId} allMode={allMode} today={today} accounts={list} actions={actions} /> : null}
        {tab === "chart" ? (
          <section>
            <h2 className="mb-2 text-[14px] font-semibold">{shownDays}-Day Balance Projection</h2>
            {allMode ? (
              <p className="text-[13px] text-[var(--qv-text-secondary)]">Balance projections are per account. Pick an account above to see one.</p>
            ) : projection.isPending && accountId !== null ? (
              <p className="text-[13px] text-[var(--qv-text-secondary)]">Loading…</p>
            ) : projection.isError ? (
              <p className="text-[13px] text-[var(--qv-status-danger)]">Failed to load projection: {String(projection.error)}</p>
            ) : projection.data && projection.data.length > 0 ? (
              <ProjectionChart points={projection.data} />
            ) : null}
            {accountId !== null && !allMode && p && (p.hasBudgets || p.enabled) ? (
              <div className="mt-3 space-y-1 text-[12px] text-[var(--qv-text-secondary)]">
                {commitNote ? <p>{commitNote}</p> : null}
                {accountNote ? <p>{accountNote}</p> : null}
                <label
                  className="inline-flex items-center gap-2 text-[13px] text-[var(--qv-text-primary)]"
                  title="Projects money you have budgeted but not yet spent, so the forecast shows planned spending as well as scheduled bills. Budgeted amounts are reduced by what you have already spent and by bills already scheduled in that category."
                >
                  <input
                    type="checkbox"
                    checked={p.enabled}
                    disabled={setPrefs.isPending || accountNote !== null}
                    onChange={(e) => setPrefs.mutate({ enabled: e.target.checked })}
                  />
                  Include budget items
                </label>
              </div>
            ) : null}
          </section>
        ) : null}
        {tab === "manage" ? <ManageBills accounts={list} /> : null}
      </div>
      {entering ? (
        <EnterOccurrenceDialog
          key={`enter-${entering.recurringBillId}-${entering.date}`}
          occurrence={entering}
          busy={enter.isPending}
          error={dialogError}
          onSubmit={(v) => {
            setDialogError(null);
            enter.mutate({ recurringBillId: entering.recurringBillId, occurrenceDate: entering.date, txnDate: v.txnDate, payee: v.payee, amount: v.amount, memo: v.memo });
          }}
          onCancel={() => {
            setDialogError(null);
            setEntering(null);
          }}
        />
      ) : null}
      {editing ? (
        <EditOccurrenceDialog
          key={`edit-${editing.recurringBillId}-${editing.date}`}
          occurrence={editing}
          busy={edit.isPending}
          error={dialogError}
          onSubmit={(v) => {
            setDialogError(null);
            edit.mutate({ recurringBillId: editing.recurringBillId, occurrenceDate: editing.date, ...v });
          }}
          onCancel={() => {
            setDialogError(null);
            setEditing(null);
          }}
        />
      ) : null}
      <ConfirmDialog
        open={skipping !== null}
        title="Skip this occurrence?"
        message={skipping ? `"${skipping.payee}" on ${formatDate(skipping.date)} will be skipped and removed from the list. This is permanent. There is no undo.` : ""}
        confirmLabel="Skip"
        tone="danger"
        irreversible
        onCancel={() => setSkipping(null)}
        onConfirm={() => {
          if (skipping) skip.mutate({ recurringBillId: skipping.recurringBillId, occurrenceDate: skipping.date });
          setSkipping(null);
        }}
      />
    </div>
  );
}
