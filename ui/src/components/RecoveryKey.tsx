// The recovery key: generating one (with the master password when it replaces another), the
// one-time dialog that shows it, the nudge bar of the main layout and the Settings panel.
import { Check, Copy, KeyRound, Loader2, X } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { Button } from "./ui/button";
import { Dialog } from "./ui/dialog";
import { PasswordField } from "./PasswordField";
import { errorMessage } from "../lib/command-client";
import { runGuarded } from "../lib/guard";
import { useAcknowledgeRecoveryKey, useDismissRecoveryKeyNudge, useGenerateRecoveryKey } from "../api/recovery-key";
import type { RecoveryKeyState } from "../api/app-status";
import { ErrorBox } from "./ErrorBox";

export interface RecoveryKeySetup {
  generate: (password?: string | null) => Promise<void>;
  pending: boolean;
  error: string | null;
  dialog: ReactNode;
}

function useRecoveryKeySetup(): RecoveryKeySetup {
  const generateKey = useGenerateRecoveryKey();
  const ack = useAcknowledgeRecoveryKey();
  const generatingRef = useRef(false);
  const pending = generateKey.isPending;
  const ackPending = ack.isPending;
  const [error, setError] = useState<string | null>(null);
  const [shownKey, setShownKey] = useState<string | null>(null);
  const [ackError, setAckError] = useState<string | null>(null);

  const generate = (password?: string | null) =>
    runGuarded(generatingRef, async () => {
      try {
        const r = await generateKey.mutateAsync(password && password !== "" ? password : null);
        setError(null);
        setAckError(null);
        setShownKey(r.recoveryKey);
      } catch (e) {
        setError(errorMessage(e));
      }
    });

  const acknowledge = async () => {
    try {
      await ack.mutateAsync();
      setShownKey(null);
      setAckError(null);
      setError(null);
    } catch (e) {
      setAckError(errorMessage(e));
    }
  };

  const dialog = shownKey ? (
    <RecoveryKeyDialog recoveryKey={shownKey} onContinue={() => void acknowledge()} working={ackPending} error={ackError} />
  ) : null;
  return { generate, pending, error: shownKey ? null : error, dialog };
}

function RecoveryKeyDialog({
  recoveryKey,
  onContinue,
  working,
  error,
}: {
  recoveryKey: string;
  onContinue: () => void;
  working: boolean;
  error: string | null;
}) {
  const checkRef = useRef<HTMLInputElement>(null);
  const [saved, setSaved] = useState(false);
  const [copied, setCopied] = useState(false);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(recoveryKey);
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
    } catch {
      // A refused copy changes nothing.
    }
  };

  return (
    <Dialog
      title="Save your recovery key"
      icon={<KeyRound size={20} aria-hidden className="text-[#3eb489]" />}
      initialFocus={checkRef}
      size="lg"
      lightTheme
    >
      <p className="text-[13px] text-[var(--qv-text-secondary)]">
        If you ever forget your master password, this key is the only way back into Quillora. Print it or write it down and
        keep it somewhere safe and separate from your computer.
      </p>
      <div
        data-testid="recovery-key"
        className="mt-3 select-all break-all rounded-[6px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-sunken)] px-3 py-3 text-center font-mono text-[17px] tracking-wide text-[var(--qv-text-primary)]"
      >
        {recoveryKey}
      </div>
      <Button variant="secondary" className="mt-2" onClick={() => void copy()}>
        {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
        {copied ? "Copied" : "Copy to clipboard"}
      </Button>
      <div className="mt-3 rounded-[6px] border border-amber-300 bg-amber-50 px-3 py-2 text-[12px] text-amber-900">
        <strong>This is the only time it will be shown.</strong> Quillora cannot show it to you again, and cannot recover
        your data without it or your password.
      </div>
      {error ? (
        <div role="alert" className="mt-3 rounded-[6px] border border-red-300 bg-red-50 px-3 py-2 text-[12px] text-red-800">
          <div className="font-semibold">Save this key before you close Quillora.</div>
          <div className="mt-1 break-words">{error}</div>
          <div className="mt-1">
            The key above is live and it is the one to keep. Quillora just could not record that it showed it to you, so it
            may ask again.
          </div>
        </div>
      ) : null}
      <label className="mt-4 flex items-center gap-2 text-[13px] text-[var(--qv-text-primary)]">
        <input ref={checkRef} type="checkbox" checked={saved} onChange={(e) => setSaved(e.target.checked)} />
        I have saved my recovery key somewhere safe.
      </label>
      <Button variant="primary" size="lg" block className="mt-4" disabled={!saved || working} onClick={onContinue}>
        {working ? "Working…" : "Continue"}
      </Button>
    </Dialog>
  );
}

export function RecoveryKeyNudge() {
  const setup = useRecoveryKeySetup();
  const dismissNudge = useDismissRecoveryKeyNudge();
  const busy = setup.pending || dismissNudge.isPending;

  const dismiss = () =>
    dismissNudge.mutateAsync().catch(() => {
      // Whether it worked or not, the status tells.
    });

  return (
    <div data-testid="recovery-nudge" className="flex shrink-0 items-center gap-3 border-b border-green-200 bg-green-50 px-4 py-2 text-[13px] text-green-900">
      <KeyRound size={15} aria-hidden className="shrink-0" />
      <span className="min-w-0 flex-1">
        Set up a recovery key so you can get back in if you forget your password.
        {setup.error ? <span className="ml-2 text-red-700">{setup.error}</span> : null}
      </span>
      <button
        type="button"
        disabled={busy}
        onClick={() => void setup.generate(null)}
        className="inline-flex items-center gap-1 rounded-[5px] bg-green-700 px-2.5 py-1 text-[12px] font-medium text-green-50 hover:bg-green-800 disabled:opacity-60"
      >
        {setup.pending ? <Loader2 size={12} className="animate-spin" aria-hidden /> : null}
        Set up
      </button>
      <button
        type="button"
        aria-label="Dismiss"
        disabled={busy}
        onClick={() => void dismiss()}
        className="flex h-6 w-6 items-center justify-center rounded-[4px] text-green-800 hover:bg-green-100 disabled:opacity-50"
      >
        <X size={14} aria-hidden />
      </button>
      {setup.dialog}
    </div>
  );
}

export function RecoveryKeyPanel({ state }: { state: RecoveryKeyState | null | undefined }) {
  const setup = useRecoveryKeySetup();
  const [password, setPassword] = useState("");
  const replacing = state === "generated";
  const disabled = setup.pending || (replacing && password === "");

  const run = () => {
    if (disabled) return;
    void setup.generate(replacing ? password : null).then(() => setPassword(""));
  };

  return (
    <div>
      <p className="text-[13px] text-[var(--qv-text-secondary)]">
        A recovery key lets you get back into Quillora if you forget your master password. It is shown once and never stored,
        so keep it somewhere safe.
      </p>
      {replacing ? (
        <>
          <div className="mt-3 rounded-[6px] border border-amber-300 bg-amber-50 px-3 py-2 text-[12px] text-amber-900">
            You already have a recovery key for this ledger. Generating a new one replaces it, and the one you saved before will
            stop working.
          </div>
          <PasswordField
            id="recovery-panel-password"
            label="Enter your master password to continue"
            className="mt-3"
            width="w-full max-w-sm"
            value={password}
            onChange={setPassword}
            onEnter={run}
          />
        </>
      ) : null}
      <ErrorBox text={setup.error} />
      <Button variant="primary" className="mt-3" disabled={disabled} onClick={run}>
        {setup.pending ? <Loader2 size={13} className="animate-spin" aria-hidden /> : null}
        {replacing ? "Generate a new recovery key" : "Generate a recovery key"}
      </Button>
      {setup.dialog}
    </div>
  );
}
