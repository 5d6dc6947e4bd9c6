// "Investments": realized capital gains and investment income of a period, with the TXF export.
import { useQuery } from "@tanstack/react-query";
import { FileText } from "lucide-react";
import { RealizedGainsTable, type GainsLook } from "../../components/RealizedGainsTable";
import { Tooltip } from "../../components/Tooltip";
import { useAccounts } from "../../api/accounts";
import { bankConnectionsOptions } from "../../api/bank-connections";
import { errorMessage, saveFileDialog } from "../../lib/command-client";
import { formatDate, formatMoney } from "../../lib/format";
import { logFrontend } from "../../api/log";
import { showToast } from "../../lib/toast";
import { investmentQuery, writeTxf } from "./api/reports";
import { failureText, incomeTypeLabel } from "./reportLogic";
import { BLUE, Card, Money, NEG, Note, Panel, POS, td, th } from "./widgets";

const shares = new Intl.NumberFormat(undefined, { maximumFractionDigits: 6 });
const count = new Intl.NumberFormat();

const gainTone = (v: number) => (v > 0.005 ? POS : v < -0.005 ? NEG : "");

const GAINS: GainsLook = {
  th,
  td,
  numbers: "tabular-nums",
  table: "w-full border-collapse",
  withSymbol: true,
  soldHeading: "Sold",
  costHeading: "Cost Basis",
  date: formatDate,
  shares: (n) => shares.format(n),
  gain: (n) => ({ text: formatMoney(n), tone: gainTone(n) }),
  term: (long) => <span className="rounded-[4px] bg-[var(--qv-bg-sunken)] px-1.5 py-0.5 text-[11px] font-semibold">{long ? "LT" : "ST"}</span>,
};

async function exportTxf(from: string, to: string): Promise<void> {
  try {
    const path = await saveFileDialog({ defaultPath: `Quillora-gains-${from}-${to}.txf`, filters: [{ name: "TXF", extensions: ["txf"] }] });
    if (path === null || path === undefined) return;
    const r = await writeTxf(from, to, path);
    showToast("TXF exported", `${count.format(r.records)} ${r.records === 1 ? "realized gain" : "realized gains"}`, "success");
  } catch (e) {
    logFrontend("error", `TXF export failed: ${errorMessage(e)}`);
    showToast("Export failed", errorMessage(e), "error");
  }
}

function NoActivity() {
  const accounts = useAccounts();
  const conns = useQuery(bankConnectionsOptions);
  const invest = new Set((accounts.data ?? []).filter((a) => a.accountType === "investment").map((a) => a.id));
  const linked = (conns.data ?? []).some((c) => c.accountId !== null && invest.has(c.accountId));
  return linked ? (
    <Panel>
      <div className="px-6 py-8 text-center">
        <h2 className="text-[15px] font-semibold">No investment activity recorded yet</h2>
        <p className="mx-auto mt-1 max-w-lg text-[13px] text-[var(--qv-text-secondary)]">
          Bank sync brings in positions and cash, not individual trades. Record trades on an account's Activity tab, turn synced cash rows into trades
          from the Cash tab, or import a QIF file. Realized gains and income reporting build from recorded trades.
        </p>
      </div>
    </Panel>
  ) : (
    <Panel>
      <div className="px-6 py-8 text-center">
        <h2 className="text-[15px] font-semibold">No investment activity</h2>
        <p className="mx-auto mt-1 max-w-lg text-[13px] text-[var(--qv-text-secondary)]">
          Record trades on an account's Activity tab or import a QIF file to see realized gains and income here.
        </p>
      </div>
    </Panel>
  );
}

export function InvestmentsReport({ from, to }: { from: string; to: string }) {
  const q = useQuery(investmentQuery(from, to));
  if (q.isPending) return <Note>Loading…</Note>;
  if (q.isError) return <Note>Failed to load investment report: {failureText(q.error)}</Note>;
  const r = q.data;
  if (!r) return <Note>No investment data.</Note>;
  if (!r.hasAnyTransactions) return <NoActivity />;
  const t = r.totals;
  const hasGains = r.realizedGains.length > 0;
  return (
    <div className="flex flex-col gap-4" data-testid="investments-report">
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <Card label="Realized gain">
          <span className={`text-[22px] ${t.totalGain < -0.005 ? NEG : BLUE}`}>{formatMoney(t.totalGain)}</span>
        </Card>
        <Card label="Short-term">
          <span className={t.shortTermGain < -0.005 ? NEG : ""}>{formatMoney(t.shortTermGain)}</span>
        </Card>
        <Card label="Long-term">
          <span className={t.longTermGain < -0.005 ? NEG : ""}>{formatMoney(t.longTermGain)}</span>
        </Card>
        <Card label="Investment income">
          <Money value={t.totalIncome} tone="pos" />
        </Card>
      </div>
      <Panel
        title="Realized Capital Gains"
        right={
          <>
            <Tooltip content={hasGains ? "Export realized gains as TXF" : "No realized gains in this range"}>
              <button
                type="button"
                disabled={!hasGains}
                onClick={() => void exportTxf(from, to)}
                className="inline-flex items-center gap-1 rounded-[5px] border border-[var(--qv-border-strong)] px-2 py-1 text-[12px] text-[var(--qv-text-primary)] hover:bg-[var(--qv-bg-sunken)] disabled:opacity-50"
              >
                <FileText size={13} aria-hidden />
                TurboTax (TXF)
              </button>
            </Tooltip>
            <span>
              Gain: <span className={`font-semibold ${t.totalGain < -0.005 ? NEG : POS}`}>{formatMoney(t.totalGain)}</span>
            </span>
          </>
        }
      >
        {!hasGains ? (
          <Note>No sales in this range.</Note>
        ) : (
          <div className="max-h-[60vh] overflow-auto">
            <RealizedGainsTable rows={r.realizedGains} look={GAINS} testId="gains-table" />
          </div>
        )}
        <p className="border-t border-[var(--qv-border-subtle)] px-4 py-2 text-[11px] text-[var(--qv-text-secondary)]">
          Estimates for planning only. Verify against your brokerage 1099-B before filing. TXF imports into TurboTax Desktop and H&amp;R Block Desktop (not
          TurboTax Online); verify against your broker's 1099-B.
        </p>
      </Panel>
      <Panel
        title="Investment Income"
        right={
          <span>
            Total: <Money value={t.totalIncome} tone="pos" className="font-semibold" />
          </span>
        }
      >
        {r.income.length === 0 ? (
          <Note>No dividends or income in this range.</Note>
        ) : (
          <table className="w-full border-collapse">
            <thead>
              <tr>
                {["Date", "Account", "Symbol", "Type"].map((h) => (
                  <th key={h} className={th}>
                    {h}
                  </th>
                ))}
                <th className={`${th} text-right`}>Amount</th>
                <th className={th}>Memo</th>
              </tr>
            </thead>
            <tbody>
              {r.income.map((x, i) => (
                <tr key={i} className="border-t border-[var(--qv-border-subtle)]">
                  <td className={td}>{formatDate(x.date)}</td>
                  <td className={td}>{x.accountName}</td>
                  <td className={`${td} font-medium`}>{x.symbol}</td>
                  <td className={td}>
                    <span className="rounded-[4px] bg-[var(--qv-bg-sunken)] px-1.5 py-0.5 text-[11px] font-semibold">{incomeTypeLabel(x.txnType)}</span>
                  </td>
                  <td className={`${td} text-right`}>
                    <Money value={x.amount} tone="pos" />
                  </td>
                  <td className={td}>{x.memo ?? ""}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Panel>
    </div>
  );
}

