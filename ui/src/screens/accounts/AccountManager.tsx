// The account manager: accounts and account groups are created, edited, hidden, deleted and put
// in order here. The order set here is the order of every account list, since the backend lists
// accounts and groups by their sort order.
import { useQueries } from "@tanstack/react-query";
import {
  Landmark,
  ChevronDown,
  ChevronRight,
  CircleDollarSign,
  Eye,
  EyeOff,
  GripVertical,
  Loader2,
  Pencil,
  Plus,
  Trash2,
  Wallet,
  Zap,
} from "lucide-react";
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type DragEvent, type ReactNode } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { EmptyState } from "../../components/EmptyState";
import { IconButton } from "../../components/IconButton";
import { showToast } from "../../lib/toast";
import { Tooltip } from "../../components/Tooltip";
import { ViewHeader } from "../../components/ViewHeader";
import { errorMessage } from "../../lib/command-client";
import { formatMoney, isNegativeAmount } from "../../lib/format";
import { runGuarded } from "../../lib/guard";
import { useAccountGroups, useDeleteAccountGroup, useReorderAccountGroups } from "../../api/account-groups";
import { useAccounts, useDeleteAccount, useMoveAccountToGroup, useReorderAccounts, useSetAccountActive } from "../../api/accounts";
import { EditAccountDialog, GroupDialog, NewAccountDialog, UpdateBalanceDialog } from "./AccountDialogs";
import { displayOrder, effectiveGroup, groupCounts, moveIntoGroup, reorderGroups, reorderWithinList, splitActive, type GroupDropTarget } from "./accountOrder";
import { holdingsQueryOptions } from "../../api/holdings";
import { LoanDialog } from "../loan/LoanPanel";
import { logFailure } from "./log";
import { Button } from "../../components/ui/button";
import { accountTypeLabel } from "../../api/account-types";
import { countLabel, type Account, type AccountGroup } from "./types";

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

type Dragged = { kind: "account"; id: number; hidden: boolean; name: string } | { kind: "group"; id: number; name: string };

// A transparent 1 × 1 image replaces the browser's drag picture; the floating label shows instead.
const BLANK_DRAG_IMAGE =
  typeof Image !== "undefined"
    ? Object.assign(new Image(1, 1), { src: "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7" })
    : null;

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
  // One drop of each kind at a time; a drop while its write runs is ignored.
  const reorderRef = useRef(false);
  const moveRef = useRef(false);
  const groupsRef = useRef(false);
  const reorderAccounts = useReorderAccounts();
  const moveAccount = useMoveAccountToGroup();
  const reorderGroupsM = useReorderAccountGroups();
  const setActiveM = useSetAccountActive();
  const deleteAccountM = useDeleteAccount();
  const deleteGroupM = useDeleteAccountGroup();

  const [dragged, setDragged] = useState<Dragged | null>(null);
  const [overRow, setOverRow] = useState<number | null>(null);
  const [overHeader, setOverHeader] = useState<string | null>(null);
  const [overGroup, setOverGroup] = useState<number | null>(null);
  const [labelPos, setLabelPos] = useState<{ x: number; y: number } | null>(null);

  const { active, hidden } = splitActive(accounts);
  const shown = displayOrder(active, groups);
  const counts = groupCounts(accounts, groups);

  useEffect(() => {
    if (!dragged) return;
    const onOver = (e: globalThis.DragEvent) => setLabelPos({ x: e.clientX, y: e.clientY });
    window.addEventListener("dragover", onOver);
    return () => window.removeEventListener("dragover", onOver);
  }, [dragged]);

  const endDrag = () => {
    setDragged(null);
    setOverRow(null);
    setOverHeader(null);
    setOverGroup(null);
    setLabelPos(null);
  };

  const startDrag = (e: DragEvent, item: Dragged) => {
    e.dataTransfer.setData("text/plain", String(item.id));
    e.dataTransfer.effectAllowed = "move";
    if (BLANK_DRAG_IMAGE) e.dataTransfer.setDragImage(BLANK_DRAG_IMAGE, 0, 0);
    setDragged(item);
    setLabelPos({ x: e.clientX, y: e.clientY });
  };


  const dropOnAccount = (target: Account) => {
    const d = dragged;
    endDrag();
    if (!d || d.kind !== "account" || d.id === target.id) return;
    if (d.hidden !== !target.isActive) return;
    if (d.hidden || groups.length === 0) {
      if (reorderRef.current) return;
      const order = reorderWithinList(accounts, d.id, target.id);
      if (!order) return;
      void runGuarded(reorderRef, () =>
        reorderAccounts.mutateAsync(order).catch((err) => {
          logFailure("reorderAccounts failed", err);
          showToast("Couldn't reorder accounts", errorMessage(err), "error");
        }),
      );
      return;
    }
    dropIntoGroup(d.id, { kind: "row", accountId: target.id });
  };

  const dropIntoGroup = (accountId: number, target: GroupDropTarget) => {
    if (moveRef.current) return;
    const r = moveIntoGroup(accounts, groups, accountId, target);
    if (!r) return;
    void runGuarded(moveRef, () =>
      moveAccount.mutateAsync({ accountId, groupId: r.groupId, order: r.order }).catch((err) => {
        logFailure("moveAccountToGroup failed", err);
        showToast("Couldn't move account", errorMessage(err), "error");
      }),
    );
  };

  const dropOnHeader = (groupId: number | null) => {
    const d = dragged;
    endDrag();
    if (!d || d.kind !== "account" || d.hidden) return;
    dropIntoGroup(d.id, { kind: "header", groupId });
  };

  const dropOnGroupLine = (target: AccountGroup) => {
    const d = dragged;
    endDrag();
    if (!d || d.kind !== "group" || groupsRef.current) return;
    const order = reorderGroups(groups, d.id, target.id);
    if (!order) return;
    void runGuarded(groupsRef, () =>
      reorderGroupsM.mutateAsync(order).catch((err) => {
        logFailure("reorderAccountGroups failed", err);
        showToast("Couldn't reorder groups", errorMessage(err), "error");
      }),
    );
  };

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
    dragging: dragged?.kind === "account" && dragged.id === account.id,
    dropLine: overRow === account.id,
    canUpdateBalance: account.accountType === "investment" && !holdingsValued.has(account.id),
    hideBusy: hiding.has(account.id),
    onOpen: () => onOpenAccount?.(account.id),
    onEdit: () => setDialog({ kind: "edit", account }),
    onBalance: () => setDialog({ kind: "balance", account }),
    onLoan: () => setDialog({ kind: "loan", account }),
    onHide: () => void setActive(account, !account.isActive),
    onDelete: () => setDialog({ kind: "delete-account", account }),
    onDragStart: (e) => startDrag(e, { kind: "account", id: account.id, hidden: !account.isActive, name: account.name }),
    onDragEnd: endDrag,
    onDragOver: (e) => {
      if (dragged?.kind !== "account") return;
      e.preventDefault();
      setOverHeader(null);
      setOverRow(dragged.id === account.id ? null : account.id);
    },
    onDrop: (e) => {
      e.preventDefault();
      dropOnAccount(account);
    },
  });

  const headerRow = (key: string, groupId: number | null, name: string) => (
    <tr
      key={`h-${key}`}
      data-testid={`group-header-${key}`}
      className={`bg-[var(--qv-bg-sunken)] ${overHeader === key ? "outline outline-2 -outline-offset-2 outline-[var(--qv-border-focus)]" : ""}`}
      onDragOver={(e) => {
        if (dragged?.kind !== "account" || dragged.hidden) return;
        e.preventDefault();
        setOverRow(null);
        setOverHeader(key);
      }}
      onDrop={(e) => {
        e.preventDefault();
        dropOnHeader(groupId);
      }}
    >
      <td colSpan={6} className="px-2 py-1 text-[12px] font-semibold text-[var(--qv-text-secondary)]">
        {name} <span className="ml-1 font-normal text-[var(--qv-text-tertiary)]">{countLabel(counts.get(groupId) ?? 0)}</span>
      </td>
    </tr>
  );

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
          <section className="mb-4 rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-3" aria-label="Groups">
            <div className="mb-2 flex items-center justify-between">
              <h2 className="text-[14px] font-semibold text-[var(--qv-text-primary)]">Groups</h2>
              <button type="button" className="text-[12px] font-medium text-[var(--qv-text-link)] hover:underline" onClick={() => setDialog({ kind: "new-group" })}>
                New group
              </button>
            </div>
            {groupsQ.isError ? (
              <p className="text-[12px] text-[var(--qv-text-tertiary)]">Couldn't load groups.</p>
            ) : groups.length === 0 ? (
              <p className="text-[12px] text-[var(--qv-text-tertiary)]">Group accounts to organize your sidebar.</p>
            ) : (
              <ul>
                {groups.map((g) => (
                  <li
                    key={g.id}
                    data-testid={`group-line-${g.id}`}
                    draggable
                    onDragStart={(e) => startDrag(e, { kind: "group", id: g.id, name: g.name })}
                    onDragEnd={endDrag}
                    onDragOver={(e) => {
                      if (dragged?.kind !== "group") return;
                      e.preventDefault();
                      setOverGroup(dragged.id === g.id ? null : g.id);
                    }}
                    onDrop={(e) => {
                      e.preventDefault();
                      dropOnGroupLine(g);
                    }}
                    className={`group flex items-center gap-2 rounded-[3px] px-1 py-1 text-[13px] ${
                      overGroup === g.id ? "shadow-[inset_0_2px_0_var(--qv-accent)]" : ""
                    } ${dragged?.kind === "group" && dragged.id === g.id ? "opacity-50" : ""}`}
                  >
                    <DragHandle />
                    <span className="flex-1 truncate text-[var(--qv-text-primary)]">{g.name}</span>
                    <span className="text-[12px] text-[var(--qv-text-tertiary)]">{countLabel(counts.get(g.id) ?? 0)}</span>
                    <IconButton icon={Pencil} label="Rename group" onClick={() => setDialog({ kind: "rename-group", group: g })} />
                    <IconButton icon={Trash2} label="Delete group" tone="danger" onClick={() => setDialog({ kind: "delete-group", group: g })} />
                  </li>
                ))}
              </ul>
            )}
          </section>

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

      {dragged && labelPos && (
        <div
          aria-hidden
          data-testid="drag-label"
          className="pointer-events-none fixed z-[1300] flex max-w-[24rem] items-center gap-1 truncate whitespace-nowrap rounded-[5px] bg-[var(--qv-bg-surface)] px-2 py-1 text-[12px] text-[var(--qv-text-primary)] shadow-md"
          style={{ left: labelPos.x + 14, top: labelPos.y + 12 }}
        >
          <GripVertical size={12} aria-hidden />
          <span className="truncate">{dragged.name}</span>
        </div>
      )}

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

function DragHandle() {
  return (
    <Tooltip content="Drag to reorder">
      <span role="img" aria-label="Drag to reorder" tabIndex={-1} className="inline-flex cursor-grab text-[var(--qv-text-tertiary)]">
        <GripVertical size={14} aria-hidden />
      </span>
    </Tooltip>
  );
}

interface RowProps {
  account: Account;
  muted?: boolean;
  dragging: boolean;
  dropLine: boolean;
  canUpdateBalance: boolean;
  hideBusy: boolean;
  onOpen: () => void;
  onEdit: () => void;
  onBalance: () => void;
  onLoan: () => void;
  onHide: () => void;
  onDelete: () => void;
  onDragStart: (e: DragEvent) => void;
  onDragEnd: () => void;
  onDragOver: (e: DragEvent) => void;
  onDrop: (e: DragEvent) => void;
}

function AccountRow(p: RowProps) {
  const a = p.account;
  return (
    <tr
      data-testid={`account-row-${a.id}`}
      draggable
      onDragStart={p.onDragStart}
      onDragEnd={p.onDragEnd}
      onDragOver={p.onDragOver}
      onDrop={p.onDrop}
      className={`border-b border-[var(--qv-border-subtle)] last:border-b-0 hover:bg-[var(--qv-row-hover)] ${p.dragging ? "opacity-50" : ""} ${
        p.dropLine ? "shadow-[inset_0_2px_0_var(--qv-accent)]" : ""
      } ${p.muted ? "text-[var(--qv-text-tertiary)]" : ""}`}
    >
      <td className="w-6 pl-2">
        <DragHandle />
      </td>
      <td className="px-2 py-1.5">
        <button type="button" className="text-left font-medium text-[var(--qv-text-link)] hover:underline" onClick={p.onOpen}>
          {a.name}
        </button>
      </td>
      <td className="px-2 py-1.5">
        <span className="inline-flex items-center gap-1">
          {accountTypeLabel(a.accountType)}
          {a.autoAddImports && (
            <Tooltip content="Downloaded transactions are added to the register automatically">
              <span role="img" aria-label="Auto-add" tabIndex={0} className="inline-flex text-[var(--qv-text-tertiary)]">
                <Zap size={12} aria-hidden />
              </span>
            </Tooltip>
          )}
        </span>
      </td>
      <td className="px-2 py-1.5">{a.institution ?? "—"}</td>
      <td className={`px-2 py-1.5 text-right tabular-nums ${isNegativeAmount(a.balanceThroughToday) ? "text-[var(--qv-amount-negative)]" : ""}`}>
        {formatMoney(a.balanceThroughToday)}
      </td>
      <td className="px-2 py-1.5">
        <div className="flex justify-end gap-0.5">
          {p.canUpdateBalance && <IconButton icon={CircleDollarSign} label="Update balance" onClick={p.onBalance} />}
          {a.accountType === "loan" && <IconButton icon={Landmark} label="Loan terms & schedule" onClick={p.onLoan} />}
          <IconButton icon={Pencil} label="Edit account" onClick={p.onEdit} />
          {a.isActive ? (
            <IconButton icon={EyeOff} label="Hide account" disabled={p.hideBusy} onClick={p.onHide} />
          ) : (
            <IconButton icon={Eye} label="Unhide account" disabled={p.hideBusy} onClick={p.onHide} />
          )}
          {a.isActive && <IconButton icon={Trash2} label="Delete account" tone="danger" onClick={p.onDelete} />}
        </div>
      </td>
    </tr>
  );
}
