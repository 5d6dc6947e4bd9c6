// Savings goals: one card per goal with its progress against the account's balance through
// today and the monthly saving it needs, and the dialog that creates and edits goals.
import { useQuery } from "@tanstack/react-query";
import { CheckCircle2, Pencil, Target, Trash2 } from "lucide-react";
import { useRef, useState } from "react";
import { accountsQueryOptions } from "../../api/accounts";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { EmptyState } from "../../components/EmptyState";
import { IconButton } from "../../components/IconButton";
import { ViewHeader } from "../../components/ViewHeader";
import { isValidIsoDate, SavedAsHint } from "../../components/pickers";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { Field, inputClass } from "../../components/ui/field";
import { errorMessage } from "../../lib/command-client";
import { formatDate, formatMoney } from "../../lib/format";
import { logFrontend } from "../../api/log";
import { readMoney } from "../../lib/money";
import { DATE_RANGE_TEXT, dateBounds, isDateInRange } from "../../lib/dates";
import { showToast } from "../../lib/toast";
import { AmountInput } from "../../components/ui/amount-input";
import type { Account, SavingsGoal } from "../../types/commands";
import { useDeleteSavingsGoal, useSaveSavingsGoal, useSavingsGoals } from "./api/savings-goals";
import { goalProgress, goalStatus, savingText } from "./budgetLogic";

export function GoalsScreen() {
  const goals = useSavingsGoals();
  const accounts = useQuery(accountsQueryOptions);
  const [dialog, setDialog] = useState<{ goal: SavingsGoal | null } | null>(null);
  const [deleting, setDeleting] = useState<SavingsGoal | null>(null);
  const remove = useDeleteSavingsGoal({
    onError: (e) => {
      logFrontend("error", "Failed to delete savings goal", errorMessage(e));
      showToast("Couldn't delete goal", errorMessage(e), "error");
    },
  });

  return (
    <div data-testid="goals-screen" className="flex min-h-0 flex-1 flex-col">
      <ViewHeader
        title="Savings Goals"
        sub="Track progress toward what you're saving for"
        actions={
          <Button variant="primary" onClick={() => setDialog({ goal: null })}>
            New Goal
          </Button>
        }
      />
      <div className="min-h-0 flex-1 overflow-auto px-5 py-4">
        {goals.isPending ? (
          <p className="text-[13px] text-[var(--qv-text-secondary)]">Loading goals…</p>
        ) : goals.isError ? (
          <p className="text-[13px] text-[var(--qv-status-danger)]">Could not load savings goals. {errorMessage(goals.error)}</p>
        ) : goals.data.length === 0 ? (
          <EmptyState
            icon={Target}
            title="No savings goals yet"
            description="Set a target for an account and track your progress toward it."
            action={{ label: "New Goal", onClick: () => setDialog({ goal: null }) }}
          />
        ) : (
          <ul className="grid grid-cols-1 gap-3 md:grid-cols-2 xl:grid-cols-3">
            {goals.data.map((g) => (
              <GoalCard key={g.id} goal={g} onEdit={() => setDialog({ goal: g })} onDelete={() => setDeleting(g)} />
            ))}
          </ul>
        )}
      </div>
      {dialog ? <GoalDialog key={dialog.goal?.id ?? "new"} goal={dialog.goal} accounts={accounts.data ?? []} onClose={() => setDialog(null)} /> : null}
      <ConfirmDialog
        open={deleting !== null}
        title="Delete goal?"
        message={deleting ? `Delete goal "${deleting.name}"? This only removes the goal, not any money or transactions.` : ""}
        confirmLabel="Delete"
        tone="danger"
        irreversible
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          if (deleting) remove.mutate(deleting);
          setDeleting(null);
        }}
      />
    </div>
  );
}

function GoalCard({ goal: g, onEdit, onDelete }: { goal: SavingsGoal; onEdit: () => void; onDelete: () => void }) {
  const balance = g.accountBalanceThroughToday;
  const { fraction, percent } = goalProgress(balance, g.targetAmount);
  const status = goalStatus(balance, g.targetAmount, g.targetDate);
  const achieved = status.kind === "achieved";
  return (
    <li data-testid={`goal-${g.id}`} className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-4">
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <h2 className="truncate text-[14px] font-semibold">{g.name}</h2>
          <div className="truncate text-[12px] text-[var(--qv-text-secondary)]">{g.accountName}</div>
        </div>
        <div className="flex shrink-0 gap-0.5">
          <IconButton icon={Pencil} label="Edit goal" onClick={onEdit} />
          <IconButton icon={Trash2} label="Delete goal" tone="danger" onClick={onDelete} />
        </div>
      </div>
      <div
        role="progressbar"
        aria-label={`${g.name} progress`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
        className="mt-3 h-2 overflow-hidden rounded-full bg-[var(--qv-bg-sunken)]"
      >
        <div className={`h-full rounded-full ${achieved ? "bg-emerald-500" : "bg-blue-500"}`} style={{ width: `${fraction * 100}%` }} />
      </div>
      <div className="mt-1.5 flex justify-between text-[12px] tabular-nums">
        <span>
          {formatMoney(balance)} of {formatMoney(g.targetAmount)}
        </span>
        <span>{percent}%</span>
      </div>
      <div className="mt-1 text-[12px]" data-testid="goal-status">
        {status.kind === "achieved" ? (
          <span className="inline-flex items-center gap-1 text-[var(--qv-status-success)]">
            <CheckCircle2 size={13} aria-hidden /> Achieved
          </span>
        ) : status.kind === "no-date" ? (
          <span className="text-[var(--qv-text-secondary)]">No target date</span>
        ) : status.kind === "passed" ? (
          <span className="text-[var(--qv-status-warning)]">Target date passed</span>
        ) : (
          <span className="text-[var(--qv-text-secondary)]">{savingText(status, formatDate)}</span>
        )}
      </div>
    </li>
  );
}

function GoalDialog({ goal, accounts, onClose }: { goal: SavingsGoal | null; accounts: readonly Account[]; onClose: () => void }) {
  const saveGoal = useSaveSavingsGoal();
  const offered = accounts.filter((a) => a.isActive || a.id === goal?.accountId);
  const [name, setName] = useState(goal?.name ?? "");
  const [accountId, setAccountId] = useState<number | null>(goal?.accountId ?? offered[0]?.id ?? null);
  const [amount, setAmount] = useState(goal ? goal.targetAmount.toFixed(2) : "");
  const [date, setDate] = useState(goal?.targetDate && isValidIsoDate(goal.targetDate) ? goal.targetDate : "");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const parsed = amount.trim() === "" ? null : readMoney(amount);
  const dateOk = date === "" || isDateInRange(date);
  const amountBad = amount.trim() !== "" && parsed !== null && !(parsed > 0);

  const save = async () => {
    if (saving || name.trim() === "" || amount === "" || parsed === null || !dateOk || accountId === null) return;
    setError(null);
    setSaving(true);
    try {
      if (name.trim() === "") throw new Error("Goal name cannot be empty");
      if (parsed === null || !Number.isFinite(parsed) || !(parsed > 0)) throw new Error("Target amount must be greater than zero");
      const fields = { name: name.trim(), accountId, targetAmount: parsed, targetDate: date || null };
      await saveGoal.mutateAsync(goal ? { update: { id: goal.id, ...fields } } : { create: fields });
      onClose();
    } catch (e) {
      logFrontend("error", "Failed to save savings goal", errorMessage(e));
      setError(errorMessage(e));
      setSaving(false);
    }
  };

  return (
    <Dialog
      title={goal ? "Edit Goal" : "New Goal"}
      onClose={onClose}
      closeButton
      busy={saving}
      initialFocus={nameRef}
      footer={
        <>
          <Button onClick={onClose} disabled={saving}>
            Cancel
          </Button>
          <Button variant="primary" disabled={saving || name.trim() === "" || amount === "" || parsed === null || !dateOk || accountId === null} onClick={() => void save()}>
            {goal ? "Save" : "Create"}
          </Button>
        </>
      }
    >
      <form
        className="space-y-3"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <Field label="Name">
          <input ref={nameRef} className={`${inputClass} w-full`} placeholder="e.g., Emergency fund" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label="Account">
          <select className={`${inputClass} w-full`} value={accountId ?? ""} onChange={(e) => setAccountId(e.target.value === "" ? null : Number(e.target.value))}>
            {offered.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Target amount">
          <AmountInput placeholder="0.00" className={`${inputClass} w-full text-right`} value={amount} onChange={setAmount} />
          {amountBad ? <p className="mt-1 text-[11px] text-[var(--qv-status-danger)]">Target amount must be greater than zero.</p> : null}
        </Field>
        <Field label="Target date (optional)">
          <div className="flex gap-2">
            <input type="date" {...dateBounds} aria-invalid={dateOk ? undefined : true} className={`${inputClass} w-full`} value={date} onChange={(e) => setDate(e.target.value)} />
            {date ? <Button onClick={() => setDate("")}>Clear</Button> : null}
          </div>
          {dateOk ? null : <p className="mt-1 text-[11px] text-[var(--qv-status-danger)]">{DATE_RANGE_TEXT}</p>}
          <SavedAsHint raw={goal?.targetDate} />
        </Field>
        {error ? (
          <div role="alert" className="rounded-[6px] border border-[var(--qv-status-danger)] bg-[var(--qv-status-danger-bg)] px-3 py-2 text-[12px] text-[var(--qv-status-danger)]">
            {error}
          </div>
        ) : null}
        <button type="submit" hidden aria-hidden tabIndex={-1} />
      </form>
    </Dialog>
  );
}
