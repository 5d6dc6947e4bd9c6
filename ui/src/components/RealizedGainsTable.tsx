// Realized sales, a row each: the sale's date, shares, proceeds, cost basis, gain and term. A
// position's detail shows one symbol's; the investments report leads each with its account
// and symbol. Each screen keeps its own cell look and number formats.
import type { ReactNode } from "react";
import { formatMoney } from "../lib/format";
import type { RealizedGainRow, RealizedSale } from "../types/commands";

/** A position's sale, or the report's with its account and symbol. */
type RealizedGain = RealizedSale & Partial<Pick<RealizedGainRow, "accountName" | "symbol">>;

export interface GainsLook {
  th: string;
  td: string;
  /** Added to the number cells. */
  numbers?: string;
  table?: string;
  /** The headings of the date and the cost basis column. */
  soldHeading: string;
  costHeading: string;
  /** Leads each row with its account and symbol. */
  withSymbol?: boolean;
  date: (iso: string) => string;
  shares: (n: number) => string;
  gain: (n: number) => { text: string; tone: string };
  term: (longTerm: boolean) => ReactNode;
}

export function RealizedGainsTable({ rows, look, testId }: { rows: readonly RealizedGain[]; look: GainsLook; testId: string }) {
  const { th, td } = look;
  const num = `${td} text-right${look.numbers ? ` ${look.numbers}` : ""}`;
  const left = [...(look.withSymbol ? ["Account", "Symbol"] : []), look.soldHeading];
  return (
    <table className={look.table ?? "w-full"} data-testid={testId}>
      <thead>
        <tr>
          {left.map((h) => (
            <th key={h} className={th}>
              {h}
            </th>
          ))}
          {["Shares", "Proceeds", look.costHeading, "Gain"].map((h) => (
            <th key={h} className={`${th} text-right`}>
              {h}
            </th>
          ))}
          <th className={th}>Term</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((r, i) => {
          const gain = look.gain(r.gain);
          return (
            <tr key={i} className="border-t border-[var(--qv-border-subtle)]">
              {look.withSymbol ? (
                <>
                  <td className={td}>{r.accountName}</td>
                  <td className={`${td} font-medium`}>{r.symbol}</td>
                </>
              ) : null}
              <td className={td}>{look.date(r.sellDate)}</td>
              <td className={num}>{look.shares(r.shares)}</td>
              <td className={num}>{formatMoney(r.proceeds)}</td>
              <td className={num}>{formatMoney(r.costBasis)}</td>
              <td className={gain.tone ? `${num} ${gain.tone}` : num}>{gain.text}</td>
              <td className={td}>{look.term(r.longTerm)}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
