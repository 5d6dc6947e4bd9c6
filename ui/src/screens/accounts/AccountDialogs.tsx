// The account manager's dialogs: new account, edit account, update balance, new or rename group.
import { useRef, useState, type FormEvent, type ReactNode } from "react";
import { useEditAccount, useSaveAccountGroup, type AccountEdit } from "../../api/account-groups";
import { useCreateAccount, useSetAccountBalance } from "../../api/accounts";
import { errorMessage } from "../../lib/command-client";
import { ErrorBox } from "../../components/ErrorBox";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { Field, inputClass } from "../../components/ui/field";
import { showToast } from "../../lib/toast";
import { formatMoney } from "../../lib/format";
import { readMoney } from "../../lib/money";
import { AmountInput } from "../../components/ui/amount-input";
import { runGuarded } from "../../lib/guard";
import { useAccountTypeLock } from "./api/account-type-lock";
import { logFailure } from "./log";
import { ACCOUNT_TYPES, type AccountType } from "../../api/account-types";
import type { Account, AccountGroup } from "./types";

const BALANCE_NOTE = "This will be set as the current balance. Transactions you add or import will adjust it from here.";
const LOAN_NOTE = "Loans and credit cards carry a negative balance. Enter the amount you owe as a negative number.";
const INVESTMENT_NOTE = "Enter the account's current market value. You can update it any time with Update Balance.";

function Buttons({ onCancel, busy, disabled, label, busyLabel }: { onCancel: () => void; busy: boolean; disabled: boolean; label: string; busyLabel: string }) {
  return (
    <div className="mt-4 flex justify-end gap-2">
      <Button variant="secondary" onClick={onCancel}>
        Cancel
      </Button>
      <Button type="submit" variant="primary" disabled={disabled || busy}>
        {busy ? busyLabel : label}
      </Button>
    </div>
  );
}

const controlClass = `${inputClass} w-full`;

function Note({ children }: { children: ReactNode }) {
  return <p className="mt-1 text-[11px] text-[var(--qv-text-tertiary)]">{children}</p>;
}

const TYPE_OPTIONS = ACCOUNT_TYPES.map((t) => (
  <option key={t.value} value={t.value}>
    {t.label}
  </option>
));

export function NewAccountDialog({ onClose }: { onClose: () => void }) {
  const nameRef = useRef<HTMLInputElement>(null);
  const [name, setName] = useState("");
  const [type, setType] = useState<AccountType>("checking");
  const [institution, setInstitution] = useState("");
  const [balance, setBalance] = useState("0.00");
  const create = useCreateAccount();
  const busyRef = useRef(false);
  const busy = create.isPending;
  const [error, setError] = useState<string | null>(null);

  const parsed = readMoney(balance, { signed: true });

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (name.trim() === "" || parsed === null) return;
    void runGuarded(busyRef, async () => {
      setError(null);
      try {
        await create.mutateAsync({
          name: name.trim(),
          accountType: type,
          institution: institution.trim() === "" ? null : institution.trim(),
          currentBalance: parsed,
        });
        onClose();
      } catch (err) {
        setError(String(err));
      }
    });
  };

  return (
    <Dialog title="New Account" onClose={onClose} initialFocus={nameRef}>
      <form onSubmit={submit} className="space-y-3">
        <Field htmlFor="new-account-name" label="Name">
          <input id="new-account-name" ref={nameRef} required className={controlClass} placeholder="e.g. Household Checking" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field htmlFor="new-account-type" label="Type">
          <select id="new-account-type" className={controlClass} value={type} onChange={(e) => setType(e.target.value as AccountType)}>
            {TYPE_OPTIONS}
          </select>
        </Field>
        <Field htmlFor="new-account-institution" label="Institution" optional>
          <input id="new-account-institution" className={controlClass} placeholder="e.g. Community Bank" value={institution} onChange={(e) => setInstitution(e.target.value)} />
        </Field>
        <Field htmlFor="new-account-balance" label="Starting Balance">
          <AmountInput id="new-account-balance" signed className={controlClass} value={balance} onChange={setBalance} />
          <Note>{BALANCE_NOTE}</Note>
          {type === "loan" && <Note>{LOAN_NOTE}</Note>}
          {type === "investment" && <Note>{INVESTMENT_NOTE}</Note>}
        </Field>
        <ErrorBox text={error} variant="form" />
        <Buttons onCancel={onClose} busy={busy} disabled={name.trim() === "" || parsed === null} label="Create" busyLabel="Creating..." />
      </form>
    </Dialog>
  );
}

const TYPE_LOCK_FAILED = "Couldn't check whether the type can be changed, so it stays locked for now.";

export function EditAccountDialog({ account, groups, onClose }: { account: Account; groups: readonly AccountGroup[]; onClose: () => void }) {
  const nameRef = useRef<HTMLInputElement>(null);
  const lock = useAccountTypeLock(account.id);
  const currentGroup = account.groupId != null && groups.some((g) => g.id === account.groupId) ? account.groupId : null;
  const [name, setName] = useState(account.name);
  const [institution, setInstitution] = useState(account.institution ?? "");
  const [groupId, setGroupId] = useState<number | null>(currentGroup);
  const [type, setType] = useState<string>(account.accountType);
  const [autoAdd, setAutoAdd] = useState(account.autoAddImports);
  const edit = useEditAccount();
  const busyRef = useRef(false);
  const busy = edit.isPending;
  const typeEnabled = lock.isSuccess && lock.data === null;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (name.trim() === "") return;
    void runGuarded(busyRef, async () => {
      const change: AccountEdit = { input: { id: account.id, name: name.trim(), institution: institution.trim() } };
      if (typeEnabled && type !== account.accountType) change.input.accountType = type;
      if (autoAdd !== account.autoAddImports) change.input.autoAddImports = autoAdd;
      if (groupId !== currentGroup) change.group = { groupId };
      try {
        await edit.mutateAsync(change);
        onClose();
      } catch (err) {
        logFailure("updateAccount (edit) failed", err);
        showToast("Couldn't update account", errorMessage(err), "error");
      }
    });
  };

  return (
    <Dialog title="Edit Account" onClose={onClose} initialFocus={nameRef}>
      <form onSubmit={submit} className="space-y-3">
        <Field htmlFor="edit-account-name" label="Name">
          <input id="edit-account-name" ref={nameRef} required className={controlClass} value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field htmlFor="edit-account-institution" label="Institution" optional>
          <input id="edit-account-institution" className={controlClass} value={institution} onChange={(e) => setInstitution(e.target.value)} />
        </Field>
        <Field htmlFor="edit-account-group" label="Group">
          <select
            id="edit-account-group"
            className={controlClass}
            value={groupId === null ? "" : String(groupId)}
            onChange={(e) => setGroupId(e.target.value === "" ? null : Number(e.target.value))}
          >
            <option value="">None</option>
            {groups.map((g) => (
              <option key={g.id} value={g.id}>
                {g.name}
              </option>
            ))}
          </select>
        </Field>
        <Field htmlFor="edit-account-type" label="Type">
          <select id="edit-account-type" className={controlClass} value={type} disabled={!typeEnabled} onChange={(e) => setType(e.target.value)}>
            {TYPE_OPTIONS}
          </select>
          {lock.isSuccess && lock.data !== null && <Note>{lock.data}</Note>}
          {lock.isError && <Note>{TYPE_LOCK_FAILED}</Note>}
        </Field>
        <div>
          <label className="flex items-start gap-2 text-[13px] text-[var(--qv-text-primary)]">
            <input type="checkbox" className="mt-0.5" checked={autoAdd} onChange={(e) => setAutoAdd(e.target.checked)} />
            <span>
              Automatically add downloaded transactions
              <span className="mt-0.5 block text-[11px] text-[var(--qv-text-tertiary)]">
                New bank transactions go straight into the register. Anything that might match an entry you typed yourself still waits for review.
              </span>
            </span>
          </label>
        </div>
        <Buttons onCancel={onClose} busy={busy} disabled={name.trim() === ""} label="Save" busyLabel="Saving..." />
      </form>
    </Dialog>
  );
}

export function UpdateBalanceDialog({ account, onClose }: { account: Account; onClose: () => void }) {
  const fieldRef = useRef<HTMLInputElement>(null);
  const [value, setValue] = useState(account.balanceThroughToday.toFixed(2));
  const setBalance = useSetAccountBalance();
  const busyRef = useRef(false);
  const busy = setBalance.isPending;
  const read = readMoney(value, { signed: true });
  const valid = value.trim() !== "" && read !== null;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!valid || read === null) return;
    const parsed = read;
    void runGuarded(busyRef, async () => {
      try {
        await setBalance.mutateAsync({ accountId: account.id, newBalance: parsed });
        if (Math.abs(parsed - account.balanceThroughToday) > 0.005) showToast("Balance updated", undefined, "success");
        else showToast("Balance already up to date", undefined, "info");
        onClose();
      } catch (err) {
        logFailure("setAccountBalance failed", err);
        showToast("Couldn't update balance", errorMessage(err), "error");
      }
    });
  };

  return (
    <Dialog title="Update Balance" onClose={onClose} initialFocus={fieldRef}>
      <form onSubmit={submit} className="space-y-3">
        <div className="text-[13px] font-medium text-[var(--qv-text-primary)]">{account.name}</div>
        <div className="flex justify-between text-[13px] text-[var(--qv-text-secondary)]">
          <span>Current balance</span>
          <span className="tabular-nums">{formatMoney(account.balanceThroughToday)}</span>
        </div>
        <Field htmlFor="update-balance-value" label="New balance as of today">
          <AmountInput id="update-balance-value" ref={fieldRef} signed className={controlClass} value={value} onChange={setValue} />
          <Note>Enter the account's current market value. Quillora records the difference as a balance adjustment.</Note>
        </Field>
        <Buttons onCancel={onClose} busy={busy} disabled={!valid} label="Update Balance" busyLabel="Updating..." />
      </form>
    </Dialog>
  );
}

export function GroupDialog({ group, onClose }: { group: AccountGroup | null; onClose: () => void }) {
  const nameRef = useRef<HTMLInputElement>(null);
  const [name, setName] = useState(group?.name ?? "");
  const save = useSaveAccountGroup();
  const busyRef = useRef(false);
  const busy = save.isPending;
  const [error, setError] = useState<string | null>(null);
  const renaming = group !== null;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (name.trim() === "") return;
    void runGuarded(busyRef, async () => {
      setError(null);
      try {
        await save.mutateAsync({ id: group?.id ?? null, name: name.trim() });
        onClose();
      } catch (err) {
        logFailure(renaming ? "renameAccountGroup failed" : "createAccountGroup failed", err);
        setError(errorMessage(err));
      }
    });
  };

  return (
    <Dialog title={renaming ? "Rename Group" : "New Group"} onClose={onClose} initialFocus={nameRef}>
      <form onSubmit={submit} className="space-y-3">
        <Field htmlFor="group-name" label="Name">
          <input id="group-name" ref={nameRef} required className={controlClass} placeholder="e.g. Banking" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <ErrorBox text={error} variant="form" />
        <Buttons onCancel={onClose} busy={busy} disabled={name.trim() === ""} label={renaming ? "Save" : "Create"} busyLabel={renaming ? "Saving..." : "Creating..."} />
      </form>
    </Dialog>
  );
}
