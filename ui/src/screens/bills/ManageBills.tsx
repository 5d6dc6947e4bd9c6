// The Manage Bills tab: every recurring bill, income and scheduled transfer, sortable, with
// activation, skipping the next occurrence, editing, deleting, and the Find Recurring scan.
import { useQuery } from "@tanstack/react-query";
import { CalendarClock, Pencil, Search, SkipForward, Trash2, Zap } from "lucide-react";
import { useRef, useState } from "react";
import { useRowFocusKeeper } from "../../components/useFocusReturn";
import { categoriesQueryOptions } from "../../api/categories";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { EmptyState } from "../../components/EmptyState";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { ContextMenu } from "../../components/pickers";
import { isMenuKey, useContextMenu } from "../../components/pickers/useContextMenu";
import { Button } from "../../components/ui/button";
import { errorMessage } from "../../lib/command-client";
import { formatDate, formatMoney } from "../../lib/format";
import { showToast } from "../../lib/toast";
import type { Account, RecurringBill } from "../../types/commands";
import { useSkipOccurrence } from "../../api/occurrences";
import { recurringBillsOptions, useDeleteRecurringBill, useSaveRecurringBill } from "./api/recurring-bills";
import { autoEnterText, cadenceLabel, sortBills, type BillSortKey } from "./billsLogic";
import { BillForm } from "./BillForm";
import { FindRecurringDialog } from "./FindRecurringDialog";

const COLUMNS: Array<{ key: BillSortKey; label: string; right?: boolean }> = [
  { key: "active", label: "Active" },
  { key: "payee", label: "Payee" },
  { key: "account", label: "Account" },
  { key: "category", label: "Category" },
  { key: "frequency", label: "Frequency" },
  { key: "nextDue", label: "Next Due" },
  { key: "amount", label: "Amount", right: true },
];

export function ManageBills({ accounts }: { accounts: readonly Account[] }) {
  const bills = useQuery(recurringBillsOptions);
  const categories = useQuery(categoriesQueryOptions);
  const [sort, setSort] = useState<{ key: BillSortKey; dir: "asc" | "desc" }>({ key: "payee", dir: "asc" });
  const [form, setForm] = useState<{ bill: RecurringBill | null } | null>(null);
  const [deleting, setDeleting] = useState<RecurringBill | null>(null);
  const [skipping, setSkipping] = useState<RecurringBill | null>(null);
  const { menu, open: openMenu, close: closeMenu, action } = useContextMenu<RecurringBill>();
  const [finding, setFinding] = useState(false);
  const [toggling, setToggling] = useState<Set<number>>(new Set());

  const accountName = (id: number | null) => accounts.find((a) => a.id === id)?.name;
  const saveBill = useSaveRecurringBill();

  const setActive = async (bill: RecurringBill, isActive: boolean) => {
    setToggling((s) => new Set(s).add(bill.id));
    try {
      await saveBill.mutateAsync({ update: { id: bill.id, isActive } });
    } catch (e) {
      showToast("Couldn't update bill", errorMessage(e), "error");
    } finally {
      setToggling((s) => {
        const n = new Set(s);
        n.delete(bill.id);
        return n;
      });
    }
  };
  const skip = useSkipOccurrence({ onError: (e) => showToast("Couldn't skip this occurrence", errorMessage(e), "error") });
  const remove = useDeleteRecurringBill({ onError: (e) => showToast("Couldn't delete bill", errorMessage(e), "error") });

  const rows = sortBills(bills.data ?? [], sort.key, sort.dir, (id) => accountName(id) ?? "");
  // A deleted bill's row hands focus to the row that takes its place.
  const list = useRef<HTMLElement>(null);
  useRowFocusKeeper(list, "tbody tr", bills.data);
  const onHeader = (key: BillSortKey) => setSort((s) => (s.key === key ? { key, dir: s.dir === "asc" ? "desc" : "asc" } : { key, dir: "asc" }));

  return (
    <section ref={list} aria-label="Recurring Bills" className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-3">
      <div className="mb-2 flex flex-wrap items-center justify-between gap-2">
        <h2 className="text-[14px] font-semibold">Recurring Bills</h2>
        <div className="flex gap-2">
          <Tooltip content="Scans your transactions for repeating payments you can turn into bills.">
            <Button onClick={() => setFinding(true)}>
              <Search size={13} aria-hidden /> Find Recurring
            </Button>
          </Tooltip>
          <Button variant="primary" onClick={() => setForm({ bill: null })}>
            New Bill
          </Button>
        </div>
      </div>
      {bills.isPending ? (
        <p className="text-[13px] text-[var(--qv-text-secondary)]">Loading…</p>
      ) : bills.isError ? (
        <p className="text-[13px] text-[var(--qv-status-danger)]">{errorMessage(bills.error)}</p>
      ) : rows.length === 0 ? (
        <EmptyState icon={CalendarClock} title="No recurring bills yet" description="Add bills like rent, subscriptions, or loan payments to see them in your projections." />
      ) : (
        <div className="qr-scroll-cue overflow-x-auto">
          <table data-testid="bills-table" className="w-full border-collapse text-[13px]">
            <thead>
              <tr className="border-b border-[var(--qv-border-subtle)] text-left text-[11px] uppercase tracking-wide text-[var(--qv-text-tertiary)]">
                {COLUMNS.map((c) => (
                  <th key={c.key} className={`py-1.5 pr-2 ${c.right ? "text-right" : ""}`} aria-sort={sort.key === c.key ? (sort.dir === "asc" ? "ascending" : "descending") : undefined}>
                    <button type="button" className="uppercase hover:text-[var(--qv-text-primary)]" onClick={() => onHeader(c.key)}>
                      {c.label}
                      {sort.key === c.key ? (sort.dir === "asc" ? " ▲" : " ▼") : ""}
                    </button>
                  </th>
                ))}
                <th aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {rows.map((b) => (
                <tr
                  key={b.id}
                  data-testid={`bill-row-${b.id}`}
                  className={`border-b border-[var(--qv-border-subtle)] hover:bg-[var(--qv-row-hover)] ${b.isActive ? "" : "opacity-50"}`}
                  onDoubleClick={(e) => {
                    if ((e.target as HTMLElement).closest("button, input, select, textarea, a, [role=button]")) return;
                    setForm({ bill: b });
                  }}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    openMenu(b, e.clientX, e.clientY);
                  }}
                  onKeyDown={(e) => {
                    if (!isMenuKey(e)) return;
                    e.preventDefault();
                    const r = e.currentTarget.getBoundingClientRect();
                    openMenu(b, r.left + 16, r.bottom, e.target as HTMLElement);
                  }}
                >
                  <td className="py-1.5 pr-2">
                    <input
                      type="checkbox"
                      aria-label={`Active: ${b.payee}`}
                      checked={b.isActive}
                      disabled={toggling.has(b.id)}
                      onChange={(e) => void setActive(b, e.target.checked)}
                    />
                  </td>
                  <td className="py-1.5 pr-2">
                    <span className="inline-flex items-center gap-1">
                      {b.payee}
                      {b.autoEnter ? (
                        <Tooltip content={autoEnterText(b.autoEnterDaysAhead)}>
                          <span tabIndex={0} aria-label={autoEnterText(b.autoEnterDaysAhead)} className="text-[var(--qv-text-link)]">
                            <Zap size={12} aria-hidden />
                          </span>
                        </Tooltip>
                      ) : null}
                    </span>
                  </td>
                  <td className="py-1.5 pr-2">{accountName(b.accountId) ?? "—"}</td>
                  <td className="py-1.5 pr-2">
                    {b.isTransfer ? (
                      `Transfer → ${accountName(b.transferToAccountId) ?? "—"}`
                    ) : b.categoryName ? (
                      b.categoryName
                    ) : (
                      <span className="italic text-[var(--qv-text-tertiary)]">Uncategorized</span>
                    )}
                  </td>
                  <td className="py-1.5 pr-2">{cadenceLabel(b)}</td>
                  <td className="whitespace-nowrap py-1.5 pr-2">{formatDate(b.nextDueDate)}</td>
                  <td className={`whitespace-nowrap py-1.5 pr-2 text-right tabular-nums ${b.amount < 0 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-amount-positive)]"}`}>
                    {formatMoney(b.amount)}
                  </td>
                  <td className="whitespace-nowrap py-1.5 text-right">
                    <IconButton icon={Pencil} label="Edit" onClick={() => setForm({ bill: b })} />
                    <IconButton icon={SkipForward} label={`Skip the ${formatDate(b.nextDueDate)} occurrence`} disabled={!b.isActive} onClick={() => setSkipping(b)} />
                    <IconButton icon={Trash2} label="Delete" tone="danger" onClick={() => setDeleting(b)} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {menu ? (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={closeMenu}
          items={[
            { label: "Edit…", action: action(() => setForm({ bill: menu.target })) },
            { label: `Skip Next (${formatDate(menu.target.nextDueDate)})`, disabled: !menu.target.isActive, action: action(() => setSkipping(menu.target)) },
            {
              label: menu.target.isActive ? "Deactivate" : "Activate",
              disabled: toggling.has(menu.target.id),
              action: () => void setActive(menu.target, !menu.target.isActive),
            },
            { separator: true },
            { label: "Delete", danger: true, action: action(() => setDeleting(menu.target)) },
          ]}
        />
      ) : null}
      {form ? (
        <BillForm
          key={form.bill?.id ?? "new"}
          bill={form.bill}
          accounts={accounts}
          categories={categories.data ?? []}
          onClose={() => setForm(null)}
          onSaved={() => setForm(null)}
        />
      ) : null}
      {finding ? <FindRecurringDialog categories={categories.data ?? []} onClose={() => setFinding(false)} /> : null}
      <ConfirmDialog
        open={skipping !== null}
        title="Skip next occurrence?"
        message={skipping ? `"${skipping.payee}" on ${formatDate(skipping.nextDueDate)} will be skipped. This is permanent. There is no undo.` : ""}
        confirmLabel="Skip"
        tone="danger"
        irreversible
        onCancel={() => setSkipping(null)}
        onConfirm={() => {
          if (skipping) skip.mutate({ recurringBillId: skipping.id, occurrenceDate: skipping.nextDueDate });
          setSkipping(null);
        }}
      />
      <ConfirmDialog
        open={deleting !== null}
        title="Delete recurring bill?"
        message={deleting ? `"${deleting.payee}" will be permanently deleted. This cannot be undone.` : ""}
        confirmLabel="Delete"
        tone="danger"
        irreversible
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          if (deleting) remove.mutate(deleting);
          setDeleting(null);
        }}
      />
    </section>
  );
}
