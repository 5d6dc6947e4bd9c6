// The OFX Direct Connect form, for a new connection or to edit a stored one. Stored secrets
// never come back to the page: in edit mode a blank field keeps what is stored.
import { useState } from "react";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { Field, inputClass } from "../../components/ui/field";
import { errorMessage } from "../../lib/command-client";
import type { Account, BankConnection } from "../../types/commands";
import { ErrorBox } from "../../components/ErrorBox";
import { OFX_ACCOUNT_TYPES, accountTypeLabel, canSubmitOfx, heldAcctType, initialOfxFields, type OfxFields } from "./ofxForm";

export interface OfxConnectionDialogProps {
  /** The connection to edit, or null for a new one. */
  editing: BankConnection | null;
  /** The accounts a new connection may link to. */
  choices: Account[];
  onClose: () => void;
  /** Saves; rejects with the backend's refusal. */
  onSave: (fields: OfxFields) => Promise<void>;
  /** Back to the choice of connection kind (new connections only). */
  onBack?: () => void;
}

export function OfxConnectionDialog({ editing, choices, onClose, onSave, onBack }: OfxConnectionDialogProps) {
  const isNew = editing === null;
  const linkable = choices.filter((a) => a.accountType !== "investment");
  const [f, setF] = useState<OfxFields>(() => initialOfxFields(editing, linkable));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const accountType = linkable.find((a) => a.id === f.accountId)?.accountType;
  const set = (change: Partial<OfxFields>) => setF((old) => ({ ...old, ...change }));
  const canSubmit = canSubmitOfx(f, isNew, saving);

  const submit = async () => {
    if (!canSubmit) return;
    setSaving(true);
    setError(null);
    try {
      await onSave(f);
    } catch (err) {
      setError(errorMessage(err));
      setSaving(false);
    }
  };

  const keep = (stored: boolean) => (!isNew && stored ? "(stored, hidden)" : undefined);
  const input = (id: string, value: string, onChange: (v: string) => void, extra: Record<string, unknown> = {}) => (
    <input id={id} className={`${inputClass} w-full`} value={value} disabled={saving} onChange={(e) => onChange(e.target.value)} autoComplete="off" {...extra} />
  );

  return (
    <Dialog
      title={isNew ? "OFX Direct Connect setup" : "Edit bank connection"}
      subtitle={
        isNew
          ? "Enter your bank's OFX endpoint and your direct-connect credentials. Stored encrypted with your master password."
          : "Leave password and account-id fields blank to keep the existing values."
      }
      onClose={onClose}
      busy={saving}
      size="lg"
      footer={
        <>
          {isNew && onBack && (
            <Button variant="secondary" className="mr-auto" disabled={saving} onClick={onBack}>
              ← Back
            </Button>
          )}
          <Button variant="secondary" disabled={saving} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!canSubmit} onClick={() => void submit()}>
            {saving ? "Saving..." : isNew ? "Connect" : "Save changes"}
          </Button>
        </>
      }
    >
      <form
        className="space-y-3"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <Field label="Local Account" htmlFor="ofx-account">
          <select
            id="ofx-account"
            className={`${inputClass} w-full`}
            value={f.accountId ?? ""}
            disabled={!isNew || saving}
            onChange={(e) => {
              const id = Number(e.target.value);
              const type = linkable.find((a) => a.id === id)?.accountType;
              set({ accountId: id, acctType: type === "credit_card" ? "CREDITLINE" : f.acctType });
            }}
          >
            {isNew ? (
              linkable.length === 0 ? (
                <option value="">No eligible accounts</option>
              ) : (
                linkable.map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.name} ({accountTypeLabel(a.accountType)})
                  </option>
                ))
              )
            ) : (
              <option value={editing.accountId}>{editing.accountName ?? `Account ${editing.accountId}`}</option>
            )}
          </select>
        </Field>
        <fieldset className="space-y-2">
          <legend className="text-[12px] font-semibold text-[var(--qv-text-primary)]">Bank endpoint</legend>
          <Field label="OFX URL" htmlFor="ofx-url">
            {input("ofx-url", f.url, (url) => set({ url }), { type: "url" })}
          </Field>
          <div className="grid grid-cols-2 gap-2">
            <Field label="ORG" htmlFor="ofx-org">
              {input("ofx-org", f.org, (org) => set({ org }))}
            </Field>
            <Field label="FID" htmlFor="ofx-fid">
              {input("ofx-fid", f.fid, (fid) => set({ fid }))}
            </Field>
          </div>
        </fieldset>
        <fieldset className="space-y-2">
          <legend className="text-[12px] font-semibold text-[var(--qv-text-primary)]">This account</legend>
          <div className="grid grid-cols-3 gap-2">
            <Field label="Account type" htmlFor="ofx-type">
              <select
                id="ofx-type"
                className={`${inputClass} w-full`}
                value={f.acctType}
                disabled={saving}
                onChange={(e) => set({ acctType: heldAcctType(e.target.value, isNew, accountType) })}
              >
                {OFX_ACCOUNT_TYPES.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="Bank ID" optional={f.acctType === "CREDITLINE"} htmlFor="ofx-bank-id">
              {input("ofx-bank-id", f.bankId, (bankId) => set({ bankId }), { placeholder: "Routing #" })}
            </Field>
            <Field label={isNew ? "Account #" : "Account # (blank = keep)"} htmlFor="ofx-acct-id">
              {input("ofx-acct-id", f.acctId, (acctId) => set({ acctId }), { placeholder: keep(editing?.hasOfxAcctId ?? false) })}
            </Field>
          </div>
        </fieldset>
        <fieldset className="space-y-2">
          <legend className="text-[12px] font-semibold text-[var(--qv-text-primary)]">Credentials</legend>
          <div className="grid grid-cols-2 gap-2">
            <Field label={isNew ? "Username" : "Username (blank = keep)"} htmlFor="ofx-user">
              {input("ofx-user", f.username, (username) => set({ username }), { placeholder: keep(editing?.hasOfxUsername ?? false) })}
            </Field>
            <Field label={isNew ? "Password" : "Password (blank = keep)"} htmlFor="ofx-password">
              {input("ofx-password", f.password, (password) => set({ password }), { type: "password", placeholder: keep(editing?.hasOfxPassword ?? false) })}
            </Field>
          </div>
        </fieldset>
        <ErrorBox text={error} variant="line" />
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}
