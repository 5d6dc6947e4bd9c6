// After a recovery-key unlock: a new master password must be chosen before anything else.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useResetPasswordAfterRecovery } from "../../api/ledger";
import { errorMessage } from "../../lib/command-client";
import { runGuarded } from "../../lib/guard";
import { Button } from "../../components/ui/button";
import { PasswordField } from "../../components/PasswordField";
import { ErrorBox } from "../../components/ErrorBox";
import { Card, FieldHint } from "./common";

export function ResetPasswordScreen({ onDone }: { onDone: () => void }) {
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const reset = useResetPasswordAfterRecovery();
  const savingRef = useRef(false);
  const saving = reset.isPending;
  const [error, setError] = useState<string | null>(null);
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);
  const valid = password.length >= 6 && confirm === password;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!valid) return;
    return runGuarded(savingRef, async () => {
      setError(null);
      try {
        await reset.mutateAsync(password);
        onDone();
      } catch (err) {
        setError(errorMessage(err));
      }
    });
  };

  return (
    <main data-testid="reset-password" className="theme-light-scope flex flex-1 items-center justify-center overflow-y-auto bg-[var(--qv-bg-app)] p-6">
      <Card>
        <h1 className="text-[18px] font-semibold text-[var(--qv-text-primary)]">Set a new master password</h1>
        <p className="mt-1 text-[13px] text-[var(--qv-text-secondary)]">
          Your recovery key opened this ledger. Choose a new master password now so you can unlock it normally next time.
        </p>
        <form className="mt-4" onSubmit={(e) => void submit(e)} noValidate>
          <PasswordField id="reset-password" label="New password" inputRef={first} autoComplete="new-password" value={password} onChange={setPassword} />
          {password.length >= 1 && password.length <= 5 ? <FieldHint>Password must be at least 6 characters</FieldHint> : null}
          <PasswordField id="reset-confirm" label="Confirm password" className="mt-3" autoComplete="new-password" value={confirm} onChange={setConfirm} />
          {confirm !== "" && confirm !== password ? <FieldHint>Passwords do not match</FieldHint> : null}
          <ErrorBox text={error} />
          <Button type="submit" variant="primary" size="lg" block className="mt-4" disabled={!valid || saving}>
            {saving ? "Saving..." : "Set password"}
          </Button>
        </form>
        <p className="mt-3 text-[12px] text-[var(--qv-text-tertiary)]">Your recovery key does not change, and still works.</p>
      </Card>
    </main>
  );
}
