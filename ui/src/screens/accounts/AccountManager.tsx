// The account manager: accounts and account groups are created, edited, hidden, deleted and put
// in order here. The order set here is the order of every account list, since the backend lists
// accounts and groups by their sort order.
import { useQueries } from "@tanstack/react-query";
import { ChevronDown, ChevronRight, Loader2, Plus, Wallet } from "lucide-react";
import { lazy, Suspense, useMemo, useState, type ReactNode } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { EmptyState } from "../../components/EmptyState";
import { showToast } from "../../lib/toast";
import { ViewHeader } from "../../components/ViewHeader";
import { errorMessage } from "../../lib/command-client";
import { useAccountGroups, useDeleteAccountGroup } from "../../api/account-groups";
import { useAccounts, useDeleteAccount, useSetAccountActive } from "../../api/accounts";
import { EditAccountDialog, GroupDialog, NewAccountDialog, UpdateBalanceDialog } from "./AccountDialogs";
import { AccountRow, DragLabel, type RowProps } from "./AccountRow";
import { displayOrder, effectiveGroup, groupCounts, splitActive } from "./accountOrder";
import { GroupsSection } from "./GroupsSection";
import { holdingsQueryOptions } from "../../api/holdings";
import { LoanDialog } from "../loan/LoanPanel";
import { logFailure } from "./log";
import { Button } from "../../components/ui/button";
import { countLabel, type Account, type AccountGroup } from "./types";
import { useAccountDrag } from "./useAccountDrag";

// Loaded the first time the tab is shown.
const BankConnectionsScreen = lazy(() => import("../bank/BankConnectionsScreen"));

export interface AccountManagerProps {
  /** "accounts" (the default) or "connections". */
  initialTab?: string;
  onOpenRegister?: (accountId: number) => void;
}

type ManagerTab = "accounts" | "connections";

export function AccountManager({ initialTab, onOpenRegister }: AccountManagerProps) {
  const [tab, setTab] = useState<ManagerTab>(initialTab === "connections" ? "connections" : "accounts");
  const tabs: Array<[ManagerTab, string]> = [
    ["accounts", "Accounts"],
    ["connections", "Bank Connections"],
  ];
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="account-manager">
      <ViewHeader title="Accounts" sub="Manage your accounts and bank connections" />
      <div role="tablist" className="flex gap-1 overflow-x-auto border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-5">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={`shrink-0 whitespace-nowrap border-b-2 px-3 py-2 text-[13px] ${
              tab === id
                ? "border-[var(--qv-accent)] font-medium text-[var(--qv-text-primary)]"
                : "border-transparent text-[var(--qv-text-secondary)] hover:text-[var(--qv-text-primary)]"
            }`}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-6 pb-6">
        {tab === "accounts" ? (
          <AccountsTab onOpenAccount={onOpenRegister} />
        ) : (
          <Suspense fallback={<Loader2 className="mt-4 animate-spin" size={16} aria-label="Loading" />}>
            <BankConnectionsScreen embedded onOpenRegister={onOpenRegister} onShowAccounts={() => setTab("accounts")} />
          </Suspense>
        )}
      </div>
    </div>
  );
}

type DialogState =
  | { kind: "new-account" }
  | { kind: "edit"; account: Account }
  | { kind: "balance"; account: Account }
  | { kind: "loan"; account: Account }
  | { kind: "new-group" }
  | { kind: "rename-group"; group: AccountGroup }
  | { kind: "delete-account"; account: Account }
  | { kind: "delete-group"; group: AccountGroup }
  | null;

function AccountsTab({ onOpenAccount }: { onOpenAccount?: (id: number) => void }) {
  const accountsQ = useAccounts();
  const groupsQ = useAccountGroups();
  const accounts = useMemo(() => accountsQ.data ?? [], [accountsQ.data]);
  const groups = useMemo(() => groupsQ.data ?? [], [groupsQ.data]);
  const investments = accounts.filter((a) => a.accountType === "investment");
  const holdings = useQueries({ queries: investments.map((a) => holdingsQueryOptions(a.id)) });
  const holdingsValued = new Set(investments.filter((_, i) => (holdings[i]?.data?.length ?? 0) > 0).map((a) => a.id));

  const [dialog, setDialog] = useState<DialogState>(null);
  const [hiddenOpen, setHiddenOpen] = useState(false);
  const [hiding, setHiding] = useState<Set<number>>(new Set());
  const setActiveM = useSetAccountActive();
  const deleteAccountM = useDeleteAccount();
  const deleteGroupM = useDeleteAccountGroup();
  const drag = useAccountDrag(accounts, groups);
  const { dragged, labelPos } = drag;

  const { active, hidden } = splitActive(accounts);
  const shown = displayOrder(active, groups);
  const counts = groupCounts(accounts, groups);

  // Rows whose hide or unhide is running keep that button disabled.
  const setActive = async (account: Account, isActive: boolean) => {
    setHiding((s) => new Set(s).add(account.id));
    await setActiveM.mutateAsync({ id: account.id, isActive }).catch((err) => {
      logFailure("updateAccount (hide/unhide) failed", err);
      showToast("Couldn't update account", errorMessage(err), "error");
    });
    setHiding((s) => {
      const next = new Set(s);
      next.delete(account.id);
      return next;
    });
  };

  const deleteAccount = (account: Account) =>
    deleteAccountM.mutateAsync(account.id).catch((err) => {
      logFailure("deleteAccount failed", err);
      showToast("Couldn't delete account", errorMessage(err), "error");
    });

  const deleteGroup = (group: AccountGroup) =>
    deleteGroupM.mutateAsync(group.id).catch((err) => {
      logFailure("deleteAccountGroup failed", err);
      showToast("Couldn't delete group", errorMessage(err), "error");
    });

  const rowProps = (account: Account): RowProps => ({
    account,
    ...drag.accountRow(account),
    canUpdateBalance: account.accountType === "investment" && !holdingsValued.has(account.id),
    hideBusy: hiding.has(account.id),
    onOpen: () => onOpenAccount?.(account.id),
    onEdit: () => setDialog({ kind: "edit", account }),
    onBalance: () => setDialog({ kind: "balance", account }),
    onLoan: () => setDialog({ kind: "loan", account }),
    onHide: () => void setActive(account, !account.isActive),
    onDelete: () => setDialog({ kind: "delete-account", account }),
  });

  const headerRow = (key: string, groupId: number | null, name: string) => {
    const { over, ...handlers } = drag.groupHeader(key, groupId);
    return (
      <tr
        key={`h-${key}`}
        data-testid={`group-header-${key}`}
        className={`bg-[var(--qv-bg-sunken)] ${over ? "outline outline-2 -outline-offset-2 outline-[var(--qv-border-focus)]" : ""}`}
        {...handlers}
      >
        <td colSpan={6} className="px-2 py-1 text-[12px] font-semibold text-[var(--qv-text-secondary)]">
          {name} <span className="ml-1 font-normal text-[var(--qv-text-tertiary)]">{countLabel(counts.get(groupId) ?? 0)}</span>
        </td>
      </tr>
    );
  };

  const tableBody: ReactNode[] = [];
  if (groups.length === 0) {
    for (const a of shown) tableBody.push(<AccountRow key={a.id} {...rowProps(a)} />);
  } else {
    tableBody.push(headerRow("ungrouped", null, "Ungrouped"));
    for (const a of shown.filter((x) => effectiveGroup(x, groups) === null)) tableBody.push(<AccountRow key={a.id} {...rowProps(a)} />);
    for (const g of groups) {
      tableBody.push(headerRow(String(g.id), g.id, g.name));
      for (const a of shown.filter((x) => x.groupId === g.id)) tableBody.push(<AccountRow key={a.id} {...rowProps(a)} />);
    }
  }

  const loading = accountsQ.isPending;
  return (
    <div className="pt-2">
      <div className="mb-3 flex justify-end">
        <Button variant="primary" onClick={() => setDialog({ kind: "new-account" })}>
          <Plus size={14} aria-hidden />
          New Account
        </Button>
      </div>

      {accountsQ.isError && (
        <p role="alert" className="text-[13px] text-[var(--qv-status-danger)]">
          {errorMessage(accountsQ.error)}
        </p>
      )}

      {!loading && accountsQ.isSuccess && accounts.length === 0 && (
        <EmptyState
          icon={Wallet}
          title="No accounts yet"
          description="Create your first account to start tracking transactions."
          action={{ label: "New Account", onClick: () => setDialog({ kind: "new-account" }) }}
        />
      )}

      {accounts.length > 0 && (
        <>
          <GroupsSection
            groups={groups}
            failed={groupsQ.isError}
            counts={counts}
            drag={drag.groupLine}
            onNew={() => setDialog({ kind: "new-group" })}
            onRename={(group) => setDialog({ kind: "rename-group", group })}
            onDelete={(group) => setDialog({ kind: "delete-group", group })}
          />

          {active.length > 0 && (
            <div className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)]">
              <table className="w-full border-collapse text-[13px]" data-testid="accounts-table">
                <thead className="sticky top-0 z-10 bg-[var(--qv-bg-surface)]">
                  <tr className="border-b border-[var(--qv-border-subtle)] text-left text-[12px] text-[var(--qv-text-secondary)]">
                    <th className="w-6" aria-label="Order" />
                    <th className="px-2 py-1.5 font-medium">Name</th>
                    <th className="px-2 py-1.5 font-medium">Type</th>
                    <th className="px-2 py-1.5 font-medium">Institution</th>
                    <th className="px-2 py-1.5 text-right font-medium">Balance</th>
                    <th className="w-32" aria-label="Actions" />
                  </tr>
                </thead>
                <tbody>{tableBody}</tbody>
              </table>
            </div>
          )}

          {hidden.length > 0 && (
            <div className="mt-4">
              <button
                type="button"
                aria-expanded={hiddenOpen}
                onClick={() => setHiddenOpen((o) => !o)}
                className="flex items-center gap-1 text-[13px] font-medium text-[var(--qv-text-secondary)] hover:text-[var(--qv-text-primary)]"
              >
                {hiddenOpen ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
                Hidden accounts ({hidden.length})
              </button>
              {hiddenOpen && (
                <div className="mt-2 max-h-[40vh] overflow-y-auto rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)]">
                  <table className="w-full border-collapse text-[13px] text-[var(--qv-text-secondary)]" data-testid="hidden-accounts">
                    <tbody>
                      {hidden.map((a) => (
                        <AccountRow key={a.id} {...rowProps(a)} muted />
                      ))}
                    </tbody>
                  </table>
                </div>
              )}
            </div>
          )}
        </>
      )}

      {dragged && labelPos && <DragLabel name={dragged.name} x={labelPos.x} y={labelPos.y} />}

      {dialog?.kind === "new-account" && <NewAccountDialog onClose={() => setDialog(null)} />}
      {dialog?.kind === "edit" && <EditAccountDialog key={dialog.account.id} account={dialog.account} groups={groups} onClose={() => setDialog(null)} />}
      {dialog?.kind === "balance" && <UpdateBalanceDialog account={dialog.account} onClose={() => setDialog(null)} />}
      {dialog?.kind === "loan" && <LoanDialog account={dialog.account} onClose={() => setDialog(null)} />}
      {dialog?.kind === "new-group" && <GroupDialog group={null} onClose={() => setDialog(null)} />}
      {dialog?.kind === "rename-group" && <GroupDialog group={dialog.group} onClose={() => setDialog(null)} />}
      <ConfirmDialog
        open={dialog?.kind === "delete-account"}
        title="Delete account?"
        message={dialog?.kind === "delete-account" ? `"${dialog.account.name}" and ALL transactions in this account will be permanently deleted. This cannot be undone.` : ""}
        confirmLabel="Delete"
        tone="danger"
        irreversible
        onCancel={() => setDialog(null)}
        onConfirm={() => {
          if (dialog?.kind === "delete-account") void deleteAccount(dialog.account);
          setDialog(null);
        }}
      />
      <ConfirmDialog
        open={dialog?.kind === "delete-group"}
        title="Delete group?"
        message={
          dialog?.kind === "delete-group"
            ? `"${dialog.group.name}" will be deleted. Its accounts move back to the main account list. No accounts or transactions are deleted.`
            : ""
        }
        confirmLabel="Delete"
        tone="danger"
        onCancel={() => setDialog(null)}
        onConfirm={() => {
          if (dialog?.kind === "delete-group") void deleteGroup(dialog.group);
          setDialog(null);
        }}
      />
    </div>
  );
}
