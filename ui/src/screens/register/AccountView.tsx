// The screen of one account: the register, for an investment account the tabs "Holdings",
// "Activity" and "Cash" (the register), and for a loan "Loan" and "Transactions". A navigation
// with a search or a row to highlight opens the register tab.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo, useState } from "react";
import { ViewHeader } from "../../components/ViewHeader";
import { accountQueryOptions } from "../../api/accounts";
import { formatMoney } from "../../lib/format";
import type { RegisterScreenProps } from "../../components/screenProps";
import { ActivityView } from "../investments/ActivityView";
import { HoldingsSummaryStrip } from "../investments/HoldingsSummaryStrip";
import { HoldingsView } from "../investments/HoldingsView";
import { LoanPanel } from "../loan/LoanPanel";
import { RegisterView } from "./RegisterView";

type Tab = "holdings" | "activity" | "cash";
const TABS: ReadonlyArray<{ id: Tab; label: string }> = [
  { id: "holdings", label: "Holdings" },
  { id: "activity", label: "Activity" },
  { id: "cash", label: "Cash" },
];
// A loan's primary tab takes the holdings slot and its register the cash slot.
const LOAN_TABS: ReadonlyArray<{ id: Tab; label: string }> = [
  { id: "holdings", label: "Loan" },
  { id: "cash", label: "Transactions" },
];

export function AccountView({ accountId, initialSearch, highlightTxnId, navTs }: RegisterScreenProps) {
  const qc = useQueryClient();
  const opts = useMemo(() => accountQueryOptions(qc, accountId), [qc, accountId]);
  const account = useQuery(opts).data;
  const toRegister = !!initialSearch || highlightTxnId !== undefined;
  const [tab, setTab] = useState<Tab>(toRegister ? "cash" : "holdings");
  useEffect(() => {
    if (initialSearch || highlightTxnId !== undefined) setTab("cash");
  }, [navTs, initialSearch, highlightTxnId]);

  const register = <RegisterView accountId={accountId} initialSearch={initialSearch} highlightTxnId={highlightTxnId} navTs={navTs} />;
  if (!account || (account.accountType !== "investment" && account.accountType !== "loan")) return register;
  const loan = account.accountType === "loan";

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="account-view">
      <div role="tablist" aria-label="Account" className="flex gap-1 border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-4">
        {(loan ? LOAN_TABS : TABS).map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            onClick={() => setTab(t.id)}
            className={`border-b-2 px-3 py-2 text-[13px] ${
              tab === t.id ? "border-[var(--qv-accent)] font-medium text-[var(--qv-text-primary)]" : "border-transparent text-[var(--qv-text-secondary)] hover:text-[var(--qv-text-primary)]"
            }`}
          >
            {t.label}
          </button>
        ))}
      </div>
      {tab === "cash" ? (
        register
      ) : (
        <>
          <ViewHeader title={account.name} sub={`${account.institution || "—"} · Balance: ${formatMoney(account.balanceThroughToday)}`} />
          <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4">
            {loan ? (
              <LoanPanel account={account} />
            ) : tab === "holdings" ? (
              <>
                <HoldingsSummaryStrip accountId={accountId} />
                <HoldingsView accountId={accountId} accountName={account.name} />
              </>
            ) : (
              <ActivityView accountId={accountId} />
            )}
          </div>
        </>
      )}
    </div>
  );
}
