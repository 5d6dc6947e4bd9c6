// The Reports screen: six report tabs, each with its own period (or month), the account filter
// of the two spending tabs, and the CSV export of whatever the current tab has loaded.
import { useQueryClient } from "@tanstack/react-query";
import { Download } from "lucide-react";
import { useMemo, useState } from "react";
import { ViewHeader } from "../../components/ViewHeader";
import { useAccounts } from "../../api/accounts";
import { exportFileName, saveCsvExport } from "../../lib/csv";
import type { CashFlowGrid, CategorySpendRow, CategoryTreeNode, InvestmentReport, MonthInReview, NetWorthSummary } from "../../types/commands";
import { reportKeys } from "./api/reports";
import { CashFlowGridReport } from "./CashFlowGridReport";
import { InvestmentsReport } from "./InvestmentsReport";
import { MonthInReviewReport, NetWorthReport, TaxReport } from "./MonthNetTaxReports";
import {
  accountFileSuffix,
  accountFilterOptions,
  cashFlowCsv,
  cashFlowFrom,
  gridWindow,
  investmentCsv,
  monthInReviewCsv,
  netWorthCsv,
  presetWindow,
  previousMonth,
  spendingCsv,
  TABS,
  taxCsv,
  type Period,
  type SpendingFocus,
  type TabId,
} from "./reportLogic";
import { SpendingReport } from "./SpendingReport";
import { AccountFilter, MonthPicker, PeriodPicker } from "./widgets";
import { IconButton } from "../../components/IconButton";

type PeriodTab = Exclude<TabId, "month_in_review">;

export interface ReportsScreenProps {
  spendingFocus?: SpendingFocus;
  reviewMonth?: string;
}

function initialPeriods(focus: SpendingFocus | undefined): Record<PeriodTab, Period> {
  const today = new Date();
  return {
    spending: focus ? { preset: "last_30", from: focus.from, to: focus.to } : presetWindow("last_90", today),
    cash_flow_grid: presetWindow("last_12mo", today),
    net_worth: presetWindow("last_12mo", today),
    tax: presetWindow("ytd", today),
    investments: presetWindow("ytd", today),
  };
}

export function ReportsScreen({ spendingFocus, reviewMonth }: ReportsScreenProps) {
  const qc = useQueryClient();
  const [tab, setTab] = useState<TabId>(reviewMonth ? "month_in_review" : "spending");
  const [periods, setPeriods] = useState(() => initialPeriods(spendingFocus));
  const [month, setMonth] = useState(() => reviewMonth ?? previousMonth(new Date()));
  const [chosenAccount, setChosenAccount] = useState<number | null>(null);
  // The dashboard's focus applies once per opening, not again when the tab is shown anew.
  const [focus, setFocus] = useState(spendingFocus ? { category: spendingFocus.category } : undefined);
  const accounts = useAccounts();
  const list = useMemo(() => accounts.data ?? [], [accounts.data]);
  const options = useMemo(() => accountFilterOptions(list), [list]);
  const account = chosenAccount !== null && options.some((o) => o.id === chosenAccount) ? chosenAccount : null;
  const accountName = account !== null ? (list.find((a) => a.id === account)?.name ?? null) : null;
  const spendingTab = tab === "spending" || tab === "cash_flow_grid";
  const current = TABS.find((t) => t.id === tab)!;
  const period = tab === "month_in_review" ? null : periods[tab];
  const maxMonth = previousMonth(new Date());

  const exportCsv = () => {
    if (tab === "month_in_review") {
      const m = qc.getQueryData<MonthInReview>(reportKeys.monthInReview(month));
      if (!m) return;
      void saveCsvExport(exportFileName("Month-in-Review", month), monthInReviewCsv(m));
      return;
    }
    const { from, to } = periods[tab];
    switch (tab) {
      case "spending": {
        const rows = qc.getQueryData<CategoryTreeNode[]>(reportKeys.spending(from, to, account));
        if (!rows?.length) return;
        void saveCsvExport(exportFileName(`Spending-by-Category${accountFileSuffix(accountName)}`, from, to), spendingCsv(rows, from, to));
        return;
      }
      case "cash_flow_grid": {
        const g = qc.getQueryData<CashFlowGrid>(reportKeys.cashFlow(gridWindow(cashFlowFrom(periods.cash_flow_grid), to).from, to, account));
        if (!g?.periods.length) return;
        void saveCsvExport(exportFileName(`Cash-Flow${accountFileSuffix(accountName)}`, from, to), cashFlowCsv(g));
        return;
      }
      case "net_worth": {
        const s = qc.getQueryData<NetWorthSummary>(reportKeys.netWorth(from, to));
        if (!s) return;
        void saveCsvExport(exportFileName("Net-Worth", from, to), netWorthCsv(s));
        return;
      }
      case "tax": {
        const rows = qc.getQueryData<CategorySpendRow[]>(reportKeys.tax(from, to));
        if (!rows?.length) return;
        void saveCsvExport(exportFileName("Tax-Report", from, to), taxCsv(rows, from, to));
        return;
      }
      case "investments": {
        const r = qc.getQueryData<InvestmentReport>(reportKeys.investment(from, to));
        if (!r || (r.realizedGains.length === 0 && r.income.length === 0)) return;
        void saveCsvExport(exportFileName("Investment-Report", from, to), investmentCsv(r, from, to));
        return;
      }
    }
  };

  const onTabKey = (e: React.KeyboardEvent, i: number) => {
    if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
    e.preventDefault();
    const next = TABS[(i + (e.key === "ArrowRight" ? 1 : TABS.length - 1)) % TABS.length];
    setTab(next.id);
    document.getElementById(`report-tab-${next.id}`)?.focus();
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="reports-screen">
      <ViewHeader
        title="Reports"
        sub={current.subtitle}
        actions={
          <>
            {spendingTab && options.length > 0 ? <AccountFilter options={options} value={account} onChange={setChosenAccount} /> : null}
            {period ? (
              <PeriodPicker value={period} onChange={(p) => setPeriods((all) => ({ ...all, [tab]: p }))} />
            ) : (
              <MonthPicker value={month} max={maxMonth} onChange={setMonth} />
            )}
            <IconButton icon={Download} label="Export CSV" onClick={exportCsv} />
          </>
        }
      />
      <div role="tablist" aria-label="Reports" className="flex flex-wrap gap-x-1 border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-4">
        {TABS.map((t, i) => (
          <button
            key={t.id}
            id={`report-tab-${t.id}`}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            tabIndex={tab === t.id ? 0 : -1}
            onClick={() => setTab(t.id)}
            onKeyDown={(e) => onTabKey(e, i)}
            className={`shrink-0 whitespace-nowrap border-b-2 px-3 py-2 text-[13px] ${
              tab === t.id
                ? "border-[var(--qv-accent)] font-medium text-[var(--qv-text-primary)]"
                : "border-transparent text-[var(--qv-text-secondary)] hover:text-[var(--qv-text-primary)]"
            }`}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-labelledby={`report-tab-${tab}`} className="min-h-0 flex-1 overflow-y-auto p-4">
        {tab === "spending" ? (
          <SpendingReport
            from={periods.spending.from}
            to={periods.spending.to}
            accountId={account}
            focus={focus?.category}
            onFocusApplied={() => setFocus(undefined)}
          />
        ) : tab === "cash_flow_grid" ? (
          <CashFlowGridReport from={cashFlowFrom(periods.cash_flow_grid)} to={periods.cash_flow_grid.to} accountId={account} />
        ) : tab === "month_in_review" ? (
          <MonthInReviewReport month={month} />
        ) : tab === "net_worth" ? (
          <NetWorthReport from={periods.net_worth.from} to={periods.net_worth.to} />
        ) : tab === "tax" ? (
          <TaxReport from={periods.tax.from} to={periods.tax.to} />
        ) : (
          <InvestmentsReport from={periods.investments.from} to={periods.investments.to} />
        )}
      </div>
    </div>
  );
}
