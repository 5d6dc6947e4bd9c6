// Find Recurring: the repeating payments the detector finds in the register, each of which can
// become a bill or be dismissed for good.
import { useRef, useState } from "react";
import { useRowFocusKeeper } from "../../components/useFocusReturn";
import { Tooltip } from "../../components/Tooltip";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { errorMessage } from "../../lib/command-client";
import { formatDate, formatMoney } from "../../lib/format";
import type { Category, RecurringSuggestion } from "../../types/commands";
import { useSaveRecurringBill } from "./api/recurring-bills";
import { useDismissRecurringSuggestion, useRecurringSuggestions } from "./api/recurring-suggestions";
import { cadenceLabel } from "./billsLogic";

const suggestionKey = (s: Pick<RecurringSuggestion, "accountId" | "payee">) => `${s.accountId}::${s.payee.toLowerCase()}`;

export function FindRecurringDialog({ categories, onClose }: { categories: readonly Category[]; onClose: () => void }) {
  const scan = useRecurringSuggestions();
  const saveBill = useSaveRecurringBill();
  const dismissSuggestion = useDismissRecurringSuggestion();
  const [added, setAdded] = useState<Set<string>>(new Set());
  const [dismissed, setDismissed] = useState<Set<string>>(new Set());
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<{ add: boolean; dismiss: boolean }>({ add: false, dismiss: false });

  const list = (scan.data ?? []).filter((s) => !dismissed.has(suggestionKey(s)));
  // A dismissed suggestion's row hands focus to the row that takes its place.
  const table = useRef<HTMLDivElement>(null);
  useRowFocusKeeper(table, "tbody tr", list.length);
  const categoryName = (id: number | null) => (id === null ? "—" : categories.find((c) => c.id === id)?.name ?? "—");
  const setError = (key: string, text: string | null) =>
    setErrors((e) => {
      const n = { ...e };
      if (text === null) delete n[key];
      else n[key] = text;
      return n;
    });

  const add = async (s: RecurringSuggestion) => {
    const key = suggestionKey(s);
    setError(key, null);
    setBusy((b) => ({ ...b, add: true }));
    try {
      await saveBill.mutateAsync({
        create: {
          accountId: s.accountId,
          payee: s.payee,
          categoryId: s.categoryId,
          amount: s.amount,
          frequency: s.frequency,
          intervalCount: 1,
          startDate: s.nextDueDate,
          dayOfMonth: s.dayOfMonth,
          dayOfWeek: s.dayOfWeek,
          autoEnter: false,
          remindDaysAhead: 3,
        },
      });
      setAdded((a) => new Set(a).add(key));
    } catch (e) {
      setError(key, errorMessage(e));
    } finally {
      setBusy((b) => ({ ...b, add: false }));
    }
  };

  const dismiss = async (s: RecurringSuggestion) => {
    const key = suggestionKey(s);
    setError(key, null);
    setBusy((b) => ({ ...b, dismiss: true }));
    try {
      await dismissSuggestion.mutateAsync({ accountId: s.accountId, payee: s.payee });
      setDismissed((d) => new Set(d).add(key));
    } catch (e) {
      setError(key, errorMessage(e));
    } finally {
      setBusy((b) => ({ ...b, dismiss: false }));
    }
  };

  return (
    <Dialog
      title="Find Recurring"
      subtitle="Suggested subscriptions, bills, and paychecks found in your register"
      onClose={onClose}
      closeButton
      size="2xl"
      footer={
        <>
          {scan.isSuccess ? (
            <span className="mr-auto text-[12px] text-[var(--qv-text-secondary)]">{list.length === 1 ? "1 suggestion" : `${list.length} suggestions`}</span>
          ) : null}
          <Button onClick={onClose}>Close</Button>
        </>
      }
    >
      {scan.isPending ? (
        <p className="text-[13px] text-[var(--qv-text-secondary)]">Scanning your register…</p>
      ) : scan.isError ? (
        <p className="text-[13px] text-[var(--qv-status-danger)]">Couldn't scan for recurring charges. {errorMessage(scan.error)}</p>
      ) : list.length === 0 ? (
        <p className="text-[13px] text-[var(--qv-text-secondary)]">
          No new recurring charges found. Charges you already track as bills, dismissed suggestions, and transfers are excluded.
        </p>
      ) : (
        <div ref={table} className="overflow-x-auto">
          <table className="w-full border-collapse text-[12px]">
            <thead>
              <tr className="border-b border-[var(--qv-border-subtle)] text-left text-[11px] uppercase tracking-wide text-[var(--qv-text-tertiary)]">
                <th className="py-1 pr-2">Payee</th>
                <th className="py-1 pr-2">Account</th>
                <th className="py-1 pr-2">Cadence</th>
                <th className="py-1 pr-2 text-right">Amount</th>
                <th className="py-1 pr-2">Last charged</th>
                <th className="py-1 pr-2">Seen</th>
                <th className="py-1 pr-2">Category</th>
                <th className="py-1" aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {list.map((s) => {
                const key = suggestionKey(s);
                return (
                  <tr key={key} data-testid={`suggestion-${key}`} className="border-b border-[var(--qv-border-subtle)] align-top">
                    <td className="py-1.5 pr-2 font-medium">{s.payee}</td>
                    <td className="py-1.5 pr-2">{s.accountName ?? "—"}</td>
                    <td className="py-1.5 pr-2">{cadenceLabel(s, true)}</td>
                    <td className={`whitespace-nowrap py-1.5 pr-2 text-right tabular-nums ${s.amount < 0 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-amount-positive)]"}`}>
                      {formatMoney(s.amount)}
                      {s.amountVaries ? (
                        <Tooltip content="Amount varies between charges">
                          <span tabIndex={0} className="ml-1 rounded bg-[var(--qv-bg-sunken)] px-1 text-[10px] text-[var(--qv-text-secondary)]">
                            varies
                          </span>
                        </Tooltip>
                      ) : null}
                    </td>
                    <td className="whitespace-nowrap py-1.5 pr-2">{formatDate(s.lastDate)}</td>
                    <td className="py-1.5 pr-2">x{s.occurrenceCount}</td>
                    <td className="py-1.5 pr-2">{categoryName(s.categoryId)}</td>
                    <td className="py-1.5">
                      {added.has(key) ? (
                        <span className="text-[var(--qv-status-success)]">Added ✓</span>
                      ) : (
                        <div className="flex flex-col items-end gap-1">
                          <Button variant="primary" disabled={busy.add} onClick={() => void add(s)}>
                            Add as recurring bill
                          </Button>
                          <Button variant="link" disabled={busy.dismiss} onClick={() => void dismiss(s)}>
                            Don't suggest this again (permanent for this payee)
                          </Button>
                        </div>
                      )}
                      {errors[key] ? <div className="mt-1 text-[11px] text-[var(--qv-status-danger)]">{errors[key]}</div> : null}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </Dialog>
  );
}
