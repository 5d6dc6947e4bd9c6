// The bank connections: every connection with its last sync and state, a banner for the ones
// in trouble, connecting a bank (SimpleFIN or OFX), "Sync now" (30 days back), deleting, and the
// switch for syncing when the ledger opens. Texts from banks and servers are shown as plain text.
import { useQuery } from "@tanstack/react-query";
import { AlertTriangle, Info, KeyRound, Landmark, Loader2, Plus, RefreshCw, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useAccounts } from "../../api/accounts";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { EmptyState } from "../../components/EmptyState";
import { IconButton } from "../../components/IconButton";
import { Tooltip } from "../../components/Tooltip";
import { Button } from "../../components/ui/button";
import { useAppStatus } from "../../api/app-status";
import {
  bankConnectionsOptions,
  useCreateBankConnection,
  useDeleteBankConnection,
  useSetAutoSync,
  useSyncBankConnection,
  useUpdateBankConnection,
} from "../../api/bank-connections";
import { errorMessage } from "../../lib/command-client";
import { showToast } from "../../lib/toast";
import { Panel } from "../../components/Panel";
import { ConnectBankDialog } from "./ConnectBankDialog";
import { OfxConnectionDialog } from "./OfxConnectionDialog";
import { SimplefinDetailsDialog } from "./SimplefinDetailsDialog";
import { RelinkDialog, openBridge } from "./SimplefinRelink";
import { simplefinConnections } from "./simplefinRules";
import { newConnectionPayload, updateConnectionPayload, type OfxFields } from "./ofxForm";
import {
  eligibleAccounts,
  notConnectedLine,
  providerLabel,
  relativeTime,
  severity,
  statusBadge,
  syncSummary,
  troubled,
  troubleAdvice,
  credentialsComplete,
  type BadgeTone,
  type BankConnection,
} from "./bankRules";


const BADGE: Record<BadgeTone, string> = {
  danger: "bg-red-100 text-red-800",
  warning: "bg-amber-100 text-amber-800",
  success: "bg-green-100 text-green-800",
  neutral: "bg-[var(--qv-bg-sunken)] text-[var(--qv-text-secondary)]",
};

export interface BankConnectionsScreenProps {
  embedded?: boolean;
  onOpenRegister?: (accountId: number) => void;
  onShowAccounts?: () => void;
}

export default function BankConnectionsScreen({ onOpenRegister, onShowAccounts }: BankConnectionsScreenProps) {
  const connectionsQ = useQuery(bankConnectionsOptions);
  const syncConnection = useSyncBankConnection();
  const createConnection = useCreateBankConnection();
  const updateConnection = useUpdateBankConnection();
  const connections = connectionsQ.data ?? [];
  const accounts = useAccounts().data ?? [];
  const [syncing, setSyncing] = useState<number | null>(null);
  const [toDelete, setToDelete] = useState<BankConnection | null>(null);
  const trouble = troubled(connections);
  const eligible = eligibleAccounts(accounts, connections);
  const anyActive = accounts.some((a) => a.isActive);

  const simplefin = simplefinConnections(connections);
  const [editing, setEditing] = useState<BankConnection | null>(null);
  const [connecting, setConnecting] = useState(false);
  const [details, setDetails] = useState(false);
  const [relinkIds, setRelinkIds] = useState<number[] | null>(null);
  // Set when a first sync starts right after the mapping created accounts; cleared when it settles.
  const firstAfterCreate = useRef(false);

  const sync = async (id: number, afterCreate = false) => {
    setSyncing(id);
    firstAfterCreate.current = afterCreate;
    try {
      const r = await syncConnection.mutateAsync(id);
      const summary = syncSummary(r.groupInserted, r.groupAccountCount);
      if (r.warning) showToast("Sync completed with a warning", `${r.warning}. ${summary}.`, "warning");
      else if (firstAfterCreate.current && r.groupInserted > 0)
        showToast("Sync complete", `${summary}. They are waiting in Review: your new account balances update as you accept them.`, "success");
      else showToast("Sync complete", summary, r.groupInserted > 0 ? "success" : "info");
    } catch (err) {
      if (firstAfterCreate.current)
        showToast(
          "Accounts created, first sync failed",
          `${errorMessage(err)}. Your new accounts are here, but their opening balances are not confirmed until a sync succeeds. Use Sync now on the connection once the problem is fixed.`,
          "error",
        );
      else showToast("Sync failed", errorMessage(err), "error");
    } finally {
      setSyncing((s) => (s === id ? null : s));
      firstAfterCreate.current = false;
    }
  };

  const startFirstSync = (id: number, afterCreate: boolean) => {
    showToast("Connections saved", "Starting first sync...", "info");
    void sync(id, afterCreate);
  };

  const saveOfx = async (fields: OfxFields) => {
    if (editing) {
      await updateConnection.mutateAsync(updateConnectionPayload(editing.id, fields));
      setEditing(null);
      return;
    }
    const id = await createConnection.mutateAsync(newConnectionPayload(fields));
    setConnecting(false);
    startFirstSync(id, false);
  };

  const connectTip =
    eligible.length > 0
      ? "Connect a new bank"
      : anyActive
        ? "Connect another bank, or create accounts from what it shares"
        : "Connect your bank and create your accounts from it";

  const remove = useDeleteBankConnection({
    onError: (err) => showToast("Couldn't delete connection", errorMessage(err), "error"),
  });

  const nameOf = (c: BankConnection) => c.accountName ?? `Account ${c.accountId}`;

  return (
    <div data-testid="bank-connections" className="space-y-4 pt-2">
      {trouble.length > 0 && (
        <TroubleBanner
          trouble={trouble}
          onRelink={() => setRelinkIds(simplefin.map((c) => c.id))}
          onEditOfx={(c) => setEditing(c)}
        />
      )}
      <Panel title="Bank connections">
        <div className="mb-3 flex justify-end">
          <Tooltip content={connectTip}>
            <Button variant="primary" onClick={() => setConnecting(true)}>
              <Plus size={14} aria-hidden />
              Connect Bank
            </Button>
          </Tooltip>
        </div>
        {connectionsQ.isError && (
          <p role="alert" className="text-[13px] text-[var(--qv-status-danger)]">
            {errorMessage(connectionsQ.error)}
          </p>
        )}
        {connectionsQ.isSuccess && connections.length === 0 ? (
          <EmptyState
            icon={Landmark}
            title="No bank connections yet"
            description={
              anyActive
                ? "Connect a bank to sync transactions automatically. Your credentials are encrypted with your master password and never leave this device except to talk to the bank."
                : "Connect your bank first and pick which of its accounts to bring in: Quillora creates them for you, with their opening balances. Your credentials are encrypted with your master password and never leave this device except to talk to the bank."
            }
            action={!anyActive && onShowAccounts ? { label: "Or add an account by hand", onClick: onShowAccounts } : undefined}
          />
        ) : (
          <table className="w-full text-left text-[13px]">
            <thead className="text-[12px] text-[var(--qv-text-secondary)]">
              <tr>
                <th className="py-1.5 pr-3">Account</th>
                <th className="whitespace-nowrap py-1.5 pr-3">Provider</th>
                <th className="whitespace-nowrap py-1.5 pr-3">Last sync</th>
                <th className="py-1.5 pr-3">Status</th>
                <th className="py-1.5">
                  <span className="sr-only">Actions</span>
                </th>
              </tr>
            </thead>
            <tbody className="text-[var(--qv-text-primary)]">
              {connections.map((c) => {
                const badge = statusBadge(c);
                const running = syncing === c.id;
                const chip = <span className={`rounded-full px-2 py-0.5 text-[11px] font-medium ${BADGE[badge.tone]}`}>{badge.label}</span>;
                return (
                  <tr key={c.id} data-testid="bank-connection-row" className="border-t border-[var(--qv-border-subtle)]">
                    <td className="py-2 pr-3">
                      {c.accountName && onOpenRegister ? (
                        <button type="button" className="text-left text-[var(--qv-text-link)] hover:underline" onClick={() => onOpenRegister(c.accountId)}>
                          {c.accountName}
                        </button>
                      ) : (
                        nameOf(c)
                      )}
                    </td>
                    <td className="whitespace-nowrap py-2 pr-3">{providerLabel(c.provider)}</td>
                    <td className="whitespace-nowrap py-2 pr-3">{relativeTime(c.lastSync)}</td>
                    <td className="py-2 pr-3">
                      {badge.tip ? (
                        <Tooltip content={badge.tip}>
                          <span tabIndex={0}>{chip}</span>
                        </Tooltip>
                      ) : (
                        chip
                      )}
                    </td>
                    <td className="py-2 pl-2">
                      <div className="flex items-center justify-end gap-1">
                        <Button variant="secondary" disabled={!credentialsComplete(c) || running} onClick={() => void sync(c.id)}>
                          {running ? <Loader2 size={14} className="animate-spin" aria-hidden /> : <RefreshCw size={14} aria-hidden />}
                          {running ? "Syncing..." : "Sync now"}
                        </Button>
                        {c.provider === "simplefin" ? (
                          <IconButton icon={Info} label="Connection details" onClick={() => setDetails(true)} />
                        ) : (
                          <IconButton icon={KeyRound} label="Edit credentials" onClick={() => setEditing(c)} />
                        )}
                        <IconButton icon={Trash2} label="Delete connection" tone="danger" onClick={() => setToDelete(c)} />
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
        {eligible.length > 0 && connections.length > 0 && <p className="mt-3 text-[12px] text-[var(--qv-text-secondary)]">{notConnectedLine(eligible)}</p>}
      </Panel>
      <AutoSyncPanel />
      {connecting && (
        <ConnectBankDialog
          eligible={eligible}
          onClose={() => setConnecting(false)}
          onSaveOfx={saveOfx}
          onSavedSimplefin={(ids, created) => {
            setConnecting(false);
            if (ids.length > 0) startFirstSync(ids[0], created);
          }}
        />
      )}
      {editing && <OfxConnectionDialog editing={editing} choices={accounts} onClose={() => setEditing(null)} onSave={saveOfx} />}
      {details && <SimplefinDetailsDialog simplefin={simplefin} onClose={() => setDetails(false)} />}
      {relinkIds && <RelinkDialog connectionIds={relinkIds} onClose={() => setRelinkIds(null)} />}
      <ConfirmDialog
        open={toDelete !== null}
        title="Delete bank connection?"
        message={`The connection for ${toDelete?.accountName ? `"${toDelete.accountName}"` : "this account"} will be removed. Already-imported transactions stay in the ledger; future sync will stop. This cannot be undone.`}
        confirmLabel="Delete"
        tone="danger"
        irreversible
        onCancel={() => setToDelete(null)}
        onConfirm={() => {
          const c = toDelete;
          setToDelete(null);
          if (c) remove.mutate(c.id);
        }}
      />
    </div>
  );
}

function TroubleBanner({
  trouble,
  onRelink,
  onEditOfx,
}: {
  trouble: BankConnection[];
  onRelink: () => void;
  onEditOfx: (c: BankConnection) => void;
}) {
  const red = severity(trouble) === "red";
  const advice = troubleAdvice(trouble);
  const anySimplefin = trouble.some((c) => c.provider === "simplefin");
  const firstOfx = trouble.find((c) => c.provider === "ofx_direct");
  const allWarnings = trouble.every((c) => c.lastSyncStatus === "warning");
  const one = trouble.length === 1;
  const name = `"${trouble[0].accountName ?? "Account"}"`;
  const headline = allWarnings
    ? red
      ? one
        ? "1 connection has reported repeated upstream warnings"
        : `${trouble.length} connections have reported repeated upstream warnings`
      : one
        ? `${name} reported an upstream warning`
        : `${trouble.length} connections reported an upstream warning`
    : one
      ? `${name} failed to sync`
      : `${trouble.length} connections failed to sync`;
  return (
    <div
      role="status"
      data-testid="bank-trouble"
      className={`rounded-[6px] border p-3 text-[13px] ${red ? "border-red-300 bg-red-50 text-red-900" : "border-amber-300 bg-amber-50 text-amber-900"}`}
    >
      <p className="flex items-center gap-2 font-semibold">
        <Tooltip content={headline}>
          <span tabIndex={-1}>
            <AlertTriangle size={14} aria-hidden />
          </span>
        </Tooltip>
        {headline}
      </p>
      <ul className="mt-1 space-y-0.5">
        {trouble.map((c) => (
          <li key={c.id}>
            {c.accountName ?? "Account"}: {c.lastSyncError || c.lastSyncStatus || "unknown error"}
          </li>
        ))}
      </ul>
      {advice !== null && <p className="mt-2">{advice}</p>}
      {anySimplefin && red && (
        <Button variant="link" className="mt-1" onClick={onRelink}>
          Token expired? Re-link with a new setup token
        </Button>
      )}
      {(anySimplefin || firstOfx) && (
        <div className="mt-2 flex gap-2">
          {anySimplefin && (
            <Button variant={red ? "primary" : "secondary"} onClick={openBridge}>
              Re-authenticate
            </Button>
          )}
          {firstOfx && (
            <Button variant="secondary" onClick={() => onEditOfx(firstOfx)}>
              Edit OFX...
            </Button>
          )}
        </div>
      )}
    </div>
  );
}

function AutoSyncPanel() {
  const status = useAppStatus().data;
  const [enabled, setEnabled] = useState<boolean | null>(null);
  useEffect(() => {
    if (enabled === null && status) setEnabled(status.autoSyncEnabled ?? false);
  }, [status, enabled]);
  const save = useSetAutoSync({
    onError: (err) => showToast("Couldn't save the auto-sync setting", errorMessage(err), "error"),
  });
  return (
    <Panel title="Auto-Sync">
      <label className="flex items-center gap-2 text-[13px] text-[var(--qv-text-primary)]">
        <input type="checkbox" checked={enabled ?? false} disabled={enabled === null} onChange={(e) => setEnabled(e.target.checked)} />
        Sync active bank connections automatically when the app opens
      </label>
      <p className="mt-1 text-[12px] text-[var(--qv-text-secondary)]">
        Each connection is throttled to one sync per 10 minutes. New transactions surface in the match-review pane below the ledger.
      </p>
      <Button className="mt-2" variant="secondary" disabled={save.isPending || enabled === null} onClick={() => save.mutate(enabled ?? false)}>
        Save
      </Button>
    </Panel>
  );
}
