// "Connect Bank": the choice between SimpleFIN Bridge and OFX Direct Connect, then either the OFX
// form or the SimpleFIN setup token and the mapping of the accounts it shares onto ledger
// accounts. A claim stays in the backend between those two steps; saving or cancelling ends it.
import { useRef, useState, type ReactNode } from "react";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { Field, inputClass } from "../../components/ui/field";
import { cancelSimplefinSession, useClaimSimplefin, useSaveSimplefinConnections } from "../../api/bank-connections";
import { errorMessage } from "../../lib/command-client";
import type { Account, ClaimedAccount, SimpleFinClaim } from "../../types/commands";
import { ACCOUNT_TYPES, accountTypeLabel } from "../../api/account-types";
import { OfxConnectionDialog } from "./OfxConnectionDialog";
import type { OfxFields } from "./ofxForm";
import { ErrorBox } from "../../components/ErrorBox";
import { BridgeLink } from "./SimplefinRelink";
import {
  choose,
  claimedAccountLine,
  formatClaimBalance,
  initialChoices,
  mappingsPayload,
  saveBlocker,
  selectValue,
  typeWarning,
  usesSeveralCurrencies,
  CREATE_NEW,
  type RowChoice,
} from "./simplefinRules";

export interface ConnectBankDialogProps {
  /** Active accounts without an active connection. */
  eligible: Account[];
  onClose: () => void;
  /** Saves a new OFX connection; rejects with the backend's refusal. */
  onSaveOfx: (fields: OfxFields) => Promise<void>;
  /** After the SimpleFIN mapping is saved: the new connections, and whether accounts were made. */
  onSavedSimplefin: (connectionIds: number[], createdAccounts: boolean) => void;
}

type Step = { kind: "choose" } | { kind: "ofx" } | { kind: "token" } | { kind: "map"; claim: SimpleFinClaim };

export function ConnectBankDialog({ eligible, onClose, onSaveOfx, onSavedSimplefin }: ConnectBankDialogProps) {
  const [step, setStep] = useState<Step>({ kind: "choose" });
  // The token stays typed when the person steps back to the choice.
  const [token, setToken] = useState("");
  if (step.kind === "ofx") return <OfxConnectionDialog editing={null} choices={eligible} onClose={onClose} onSave={onSaveOfx} onBack={() => setStep({ kind: "choose" })} />;
  if (step.kind === "token")
    return (
      <PasteTokenStep token={token} setToken={setToken} onBack={() => setStep({ kind: "choose" })} onClose={onClose} onClaimed={(claim) => setStep({ kind: "map", claim })} />
    );
  if (step.kind === "map") return <MapAccountsStep claim={step.claim} locals={eligible} onClose={onClose} onSaved={onSavedSimplefin} />;
  return <ChooseProviderStep ofxAvailable={eligible.some((a) => a.accountType !== "investment")} onClose={onClose} onContinue={(kind) => setStep({ kind })} />;
}

function ChooseProviderStep({ ofxAvailable, onClose, onContinue }: { ofxAvailable: boolean; onClose: () => void; onContinue: (kind: "token" | "ofx") => void }) {
  const [choice, setChoice] = useState<"token" | "ofx">("token");
  const [details, setDetails] = useState(false);
  const option = (value: "token" | "ofx", disabled: boolean, title: ReactNode, text: ReactNode) => (
    <label
      className={`flex gap-3 rounded-[6px] border p-3 text-[13px] ${
        choice === value ? "border-[var(--qv-border-focus)] bg-[var(--qv-bg-sunken)]" : "border-[var(--qv-border-subtle)]"
      } ${disabled ? "cursor-not-allowed opacity-60" : "cursor-pointer"}`}
    >
      <input type="radio" name="bank-provider" className="mt-0.5 self-start" value={value} checked={choice === value} disabled={disabled} onChange={() => setChoice(value)} />
      <span className="min-w-0">
        <span className="block font-semibold text-[var(--qv-text-primary)]">{title}</span>
        <span className="mt-0.5 block text-[12px] text-[var(--qv-text-secondary)]">{text}</span>
      </span>
    </label>
  );
  return (
    <Dialog
      title="Connect a bank"
      subtitle="Pick how you want to connect. SimpleFIN is the easiest option for most users: $15/year flat for any number of banks."
      onClose={onClose}
      size="lg"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" onClick={() => onContinue(choice)}>
            Continue
          </Button>
        </>
      }
    >
      <form
        className="space-y-2"
        onSubmit={(e) => {
          e.preventDefault();
          onContinue(choice);
        }}
      >
        <fieldset className="space-y-2">
          <legend className="sr-only">Connection kind</legend>
          {option(
            "token",
            false,
            <>
              SimpleFIN Bridge <span className="ml-1 rounded-full bg-green-100 px-2 py-0.5 text-[11px] font-medium text-green-800">recommended</span>
            </>,
            "$15/year for any number of banks. Sign up at the SimpleFIN Bridge site, link your banks there and paste a setup token here; then pick which of its accounts to bring in, and Quillora can create them for you. No bank credentials ever touch Quillora.",
          )}
          {option(
            "ofx",
            !ofxAvailable,
            "OFX Direct Connect",
            ofxAvailable
              ? "Free for many banks (Chase, BoA, Wells); some smaller banks charge a monthly fee. You need your bank's OFX URL, ORG and FID, from a public directory of OFX servers or your bank's direct-connect setup page."
              : "Needs an existing checking, savings, credit card or loan account to link to. Use SimpleFIN to create accounts from your bank, or add one in the Accounts tab.",
          )}
        </fieldset>
        <Button variant="link" aria-expanded={details} onClick={() => setDetails((d) => !d)}>
          {details ? "Hide details" : "What's the difference? How does this work?"}
        </Button>
        {details && (
          <div className="space-y-2 text-[12px] text-[var(--qv-text-secondary)]">
            <p>
              SimpleFIN Bridge is an independent paid service that holds the connection to your bank. You log into your banks through its hosted page and copy a setup
              token here; Quillora only ever sees an opaque access URL that it uses to pull transactions. Tokens occasionally need refreshing: then use "Re-link" on
              the failed connection's banner.
            </p>
            <p>
              OFX Direct Connect is the older protocol. Quillora stores your bank's endpoint and your direct-connect login, encrypted with your master password, and
              posts them to the bank itself. It is free at most large banks; some community banks charge a monthly fee.
            </p>
            <p>
              Either way: credentials live in this database, encrypted with your master password using AES-256-GCM. Lock the database when you're done and they're
              inaccessible without the password.
            </p>
          </div>
        )}
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}

function PasteTokenStep({
  token,
  setToken,
  onBack,
  onClose,
  onClaimed,
}: {
  token: string;
  setToken: (t: string) => void;
  onBack: () => void;
  onClose: () => void;
  onClaimed: (claim: SimpleFinClaim) => void;
}) {
  const field = useRef<HTMLTextAreaElement>(null);
  const [claiming, setClaiming] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const canClaim = token.trim() !== "" && !claiming;
  const claimToken = useClaimSimplefin();
  const claim = async () => {
    if (!canClaim) return;
    setClaiming(true);
    setError(null);
    try {
      const result = await claimToken.mutateAsync(token.trim());
      setToken("");
      onClaimed(result);
    } catch (err) {
      setError(errorMessage(err));
      setClaiming(false);
    }
  };
  return (
    <Dialog
      title="Paste your SimpleFIN setup token"
      subtitle={
        <>
          Sign up at <BridgeLink />, link your banks there, then paste the setup token it gives you below.
        </>
      }
      onClose={onClose}
      busy={claiming}
      initialFocus={field}
      size="lg"
      footer={
        <>
          <Button variant="secondary" className="mr-auto" disabled={claiming} onClick={onBack}>
            ← Back
          </Button>
          <Button variant="secondary" disabled={claiming} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!canClaim} onClick={() => void claim()}>
            {claiming ? "Claiming..." : "Claim & continue"}
          </Button>
        </>
      }
    >
      <div className="space-y-3 text-[13px]">
        <ol className="list-decimal space-y-1 pl-5 text-[var(--qv-text-primary)]">
          <li>
            Sign up or log in at <BridgeLink /> and pay the subscription ($1.50/month or $15/year).
          </li>
          <li>Click "Add a bank" and link your banks through SimpleFIN's portal.</li>
          <li>On the SimpleFIN dashboard, click "Reveal Token" for this app, copy the long base64 string and paste it below.</li>
        </ol>
        <Field label="Setup Token" htmlFor="simplefin-setup-token">
          <textarea
            id="simplefin-setup-token"
            ref={field}
            rows={4}
            className={`${inputClass} w-full font-mono text-[12px]`}
            value={token}
            disabled={claiming}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => setToken(e.target.value)}
          />
        </Field>
        <p className="text-[12px] text-[var(--qv-text-secondary)]">Setup tokens are single-use. Once claimed, the token can't be reused.</p>
        <ErrorBox text={error} variant="line" />
      </div>
    </Dialog>
  );
}

function MapAccountsStep({
  claim,
  locals,
  onClose,
  onSaved,
}: {
  claim: SimpleFinClaim;
  locals: Account[];
  onClose: () => void;
  onSaved: (connectionIds: number[], createdAccounts: boolean) => void;
}) {
  const saveConnections = useSaveSimplefinConnections();
  const [rows, setRows] = useState<RowChoice[]>(() => initialChoices(claim.accounts, locals));
  const [running, setRunning] = useState<"save" | "cancel" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const blocker = saveBlocker(rows);
  const setRow = (i: number, row: RowChoice) => setRows((old) => old.map((r, j) => (j === i ? row : r)));

  const save = async () => {
    if (blocker !== null || running) return;
    setRunning("save");
    setError(null);
    try {
      const ids = await saveConnections.mutateAsync({ sessionId: claim.sessionId, mappings: mappingsPayload(claim.accounts, rows) });
      onSaved(ids, rows.some((r) => r.target === "create"));
    } catch (err) {
      setError(errorMessage(err));
      setRunning(null);
    }
  };
  const cancel = async () => {
    if (running) return;
    setRunning("cancel");
    // The claim is dropped either way once the person leaves.
    await cancelSimplefinSession(claim.sessionId);
    onClose();
  };

  return (
    <Dialog
      title="Map SimpleFIN accounts"
      subtitle="Match each SimpleFIN account to one of your accounts, create a new account for it, or skip any you don't want to sync."
      onClose={onClose}
      busy={running !== null}
      size="2xl"
      footer={
        <>
          {blocker !== null && <p className="mr-auto text-[12px] text-[var(--qv-text-secondary)]">{blocker}</p>}
          <Button variant="secondary" disabled={running !== null} onClick={() => void cancel()}>
            Cancel
          </Button>
          <Button variant="primary" disabled={blocker !== null || running !== null} onClick={() => void save()}>
            {running === "save" ? "Saving..." : "Save connections"}
          </Button>
        </>
      }
    >
      <div className="space-y-3 text-[13px]">
        {claim.warnings.length > 0 && (
          <div data-testid="claim-warnings" className="rounded-[6px] border border-amber-300 bg-amber-50 p-2 text-[12px] text-amber-900">
            <p>SimpleFIN flagged some of your bank links (your accounts still came through, you can continue):</p>
            <ul className="my-1 list-disc pl-5">
              {claim.warnings.map((w, i) => (
                <li key={i}>{w}</li>
              ))}
            </ul>
            <p>
              Re-authenticate that bank at <BridgeLink /> and sync again later; you don't need a new token.
            </p>
          </div>
        )}
        {usesSeveralCurrencies(claim.accounts) && (
          <p className="rounded-[6px] border border-[var(--qv-border-subtle)] p-2 text-[12px] text-[var(--qv-text-secondary)]">
            Your bank shared accounts in more than one currency. Quillora does not convert between currencies: totals add the numbers as they are.
          </p>
        )}
        <table className="w-full text-left">
          <thead className="text-[12px] text-[var(--qv-text-secondary)]">
            <tr>
              <th className="py-1.5 pr-2 font-medium">Remote account</th>
              <th className="py-1.5 pr-2 text-right font-medium">Balance</th>
              <th className="py-1.5 font-medium">Maps to local account</th>
            </tr>
          </thead>
          <tbody>
            {claim.accounts.map((c, i) => (
              <MappingRow
                key={c.remoteId}
                index={i}
                claimed={c}
                row={rows[i]}
                rows={rows}
                locals={locals}
                disabled={running !== null}
                onChange={(row) => setRow(i, row)}
              />
            ))}
          </tbody>
        </table>
        <ErrorBox text={error} variant="line" />
      </div>
    </Dialog>
  );
}

function MappingRow({
  index,
  claimed,
  row,
  rows,
  locals,
  disabled,
  onChange,
}: {
  index: number;
  claimed: ClaimedAccount;
  row: RowChoice;
  rows: RowChoice[];
  locals: Account[];
  disabled: boolean;
  onChange: (row: RowChoice) => void;
}) {
  const nameId = `sf-remote-${index}`;
  const warning = typeWarning(claimed, row, locals);
  const takenElsewhere = new Set(rows.filter((r, j) => j !== index && typeof r.target === "number").map((r) => r.target as number));
  return (
    <>
      <tr data-testid="simplefin-mapping-row" className="border-t border-[var(--qv-border-subtle)] align-top">
        <td className="py-2 pr-2">
          <div id={nameId} className="font-medium text-[var(--qv-text-primary)]">
            {claimed.accountName}
          </div>
          <div className="text-[12px] text-[var(--qv-text-secondary)]">{claimedAccountLine(claimed)}</div>
        </td>
        <td className="whitespace-nowrap py-2 pr-2 text-right tabular-nums">{formatClaimBalance(claimed.balance, claimed.currency)}</td>
        <td className="w-[45%] py-2">
          <select
            aria-label="Maps to local account"
            aria-describedby={nameId}
            className={`${inputClass} w-full`}
            value={selectValue(row)}
            disabled={disabled}
            onChange={(e) => onChange(choose(row, e.target.value, claimed))}
          >
            <option value="">— Skip —</option>
            <option value={CREATE_NEW}>+ Create new account</option>
            {locals.map((a) => {
              const taken = takenElsewhere.has(a.id);
              return (
                <option key={a.id} value={a.id} disabled={taken}>
                  {a.name} ({accountTypeLabel(a.accountType)}){taken ? " (already mapped)" : ""}
                </option>
              );
            })}
          </select>
          {row.target === "create" && row.planned && (
            <div className="mt-2 space-y-2">
              <div className="grid grid-cols-[1fr_auto] gap-2">
                <Field label="New account name" htmlFor={`sf-new-name-${index}`}>
                  <input
                    id={`sf-new-name-${index}`}
                    className={`${inputClass} w-full`}
                    value={row.planned.name}
                    disabled={disabled}
                    autoComplete="off"
                    onChange={(e) => onChange({ ...row, planned: { ...row.planned!, name: e.target.value } })}
                  />
                </Field>
                <Field label="Account type" htmlFor={`sf-new-type-${index}`}>
                  <select
                    id={`sf-new-type-${index}`}
                    className={inputClass}
                    value={row.planned.accountType}
                    disabled={disabled}
                    onChange={(e) => onChange({ ...row, planned: { ...row.planned!, accountType: e.target.value } })}
                  >
                    {ACCOUNT_TYPES.map((t) => (
                      <option key={t.value} value={t.value}>
                        {t.label}
                      </option>
                    ))}
                  </select>
                </Field>
              </div>
              <p className="text-[12px] text-[var(--qv-text-secondary)]">
                Pick the right type now, it cannot be changed once the account is created. The opening balance is worked out from what your bank reported and
                confirmed on the first successful sync.
              </p>
            </div>
          )}
        </td>
      </tr>
      {warning !== null && (
        <tr>
          <td colSpan={3} className="pb-2">
            <p role="note" className="rounded-[6px] bg-amber-50 px-2 py-1 text-[12px] text-amber-900">
              {warning}
            </p>
          </td>
        </tr>
      )}
    </>
  );
}
