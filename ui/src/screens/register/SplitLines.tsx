// The split editor's lines (each a category or transfer target, a memo and an amount), the
// button that adds one, and the sums that show what is left to assign.
import { Check, Plus, Trash2 } from "lucide-react";
import type { Dispatch, RefObject, SetStateAction } from "react";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { AmountInput } from "../../components/ui/amount-input";
import { CategoryPicker } from "../../components/pickers";
import type { ExtraOption } from "../../components/pickers";
import { formatMoney } from "../../lib/format";
import { transferIdToKey, transferKeyToId } from "./form";
import { addSplitAmount, newLineKey, splitsTotal, type SplitLine } from "./splitMath";
import type { Category } from "./types";

export interface SplitLinesProps {
  lines: readonly SplitLine[];
  setLines: Dispatch<SetStateAction<SplitLine[]>>;
  categories: readonly Category[];
  /** The transfer targets offered beside the categories. */
  options: readonly ExtraOption[];
  amount: number;
  rem: number;
  balanced: boolean;
  /** Each line's amount input, by the line's key. */
  amountRefs: RefObject<Map<number, HTMLInputElement>>;
}

export function SplitLines({ lines, setLines, categories, options, amount, rem, balanced, amountRefs }: SplitLinesProps) {
  const update = (key: number, change: Partial<SplitLine>) => setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...change } : l)));
  return (
    <>
    <table className="w-full border-collapse text-[12px]">
      <thead>
        <tr className="text-left text-[11px] text-[var(--qv-text-secondary)]">
          <th className="pb-1 font-medium">Category</th>
          <th className="pb-1 font-medium">Memo</th>
          <th className="pb-1 text-right font-medium">Amount</th>
          <th className="w-8" />
        </tr>
      </thead>
      <tbody>
        {lines.map((l) => (
          <tr key={l.key} data-testid="split-line">
            <td className="py-1 pr-2">
              {l.orphanName !== null && l.transferToId === null ? (
                <Tooltip content="This leg isn't linked to a local account. Click to choose a category or transfer target instead.">
                  <button
                    type="button"
                    onClick={() => update(l.key, { orphanName: null })}
                    className="w-full truncate rounded-[3px] border border-dashed border-[var(--qv-border-strong)] px-1.5 py-0.5 text-left"
                  >
                    [{l.orphanName}]
                  </button>
                </Tooltip>
              ) : (
                <CategoryPicker
                  categories={categories}
                  value={l.transferToId === null ? l.categoryId : null}
                  onChange={(cid) => update(l.key, { categoryId: cid, transferToId: null })}
                  extraOptions={options}
                  extraValue={transferIdToKey(l.transferToId)}
                  onExtraSelect={(key) => update(l.key, { transferToId: transferKeyToId(key), categoryId: null, orphanName: null })}
                  extraGroupLabel="Transfer to account"
                  size="sm"
                  portalFixed
                  ariaLabel="Split category"
                  className="w-full"
                />
              )}
            </td>
            <td className="py-1 pr-2">
              <input
                type="text"
                aria-label="Split memo"
                value={l.memo}
                onChange={(e) => update(l.key, { memo: e.target.value })}
                className="w-full rounded-[3px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-1.5 py-0.5"
              />
            </td>
            <td className="py-1 pr-2">
              <AmountInput
                ref={(el) => {
                  if (el) amountRefs.current.set(l.key, el);
                  else amountRefs.current.delete(l.key);
                }}
                signed
                aria-label="Split amount"
                value={l.amount}
                onChange={(amount) => update(l.key, { amount })}
                className="w-28 rounded-[3px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-1.5 py-0.5 text-right tabular-nums"
              />
            </td>
            <td className="py-1">
              <IconButton
                icon={Trash2}
                label="Remove split"
                tone="danger"
                disabled={lines.length <= 1}
                onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}
              />
            </td>
          </tr>
        ))}
      </tbody>
    </table>
    <button
      type="button"
      onClick={() =>
        setLines((ls) => [
          ...ls,
          { key: newLineKey(), categoryId: null, amount: addSplitAmount(amount, ls), memo: "", transferToId: null, orphanName: null },
        ])
      }
      className="mt-2 inline-flex items-center gap-1 text-[12px] text-[var(--qv-text-link)]"
    >
      <Plus size={12} aria-hidden /> Add split
    </button>
    <dl className="mt-3 grid grid-cols-[1fr_auto] gap-x-4 gap-y-1 rounded-[5px] bg-[var(--qv-bg-sunken)] px-3 py-2 text-[12px]">
      <dt>Transaction amount</dt>
      <dd className="text-right tabular-nums" data-testid="split-total-amount">{formatMoney(Math.abs(amount))}</dd>
      <dt>Splits total</dt>
      <dd className="text-right tabular-nums" data-testid="split-lines-total">{formatMoney(splitsTotal(lines))}</dd>
      <dt>Remaining</dt>
      <dd
        data-testid="split-remaining"
        className={`text-right tabular-nums font-medium ${balanced ? "text-[var(--qv-status-success)]" : "text-[var(--qv-status-danger)]"}`}
      >
        {balanced ? <Check size={12} className="mr-1 inline" aria-label="Balanced" /> : null}
        {formatMoney(rem)}
      </dd>
    </dl>
    </>
  );
}
