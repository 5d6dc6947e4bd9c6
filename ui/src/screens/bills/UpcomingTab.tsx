// The Upcoming tab: the overdue and the upcoming occurrences, each panel with its own
// selection and batch entry, and per row enter, skip and more actions.
import { useQuery } from "@tanstack/react-query";
import { MoreHorizontal, Check, SkipForward, Zap } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { IconButton } from "../../components/IconButton";
import { TableRowsInView } from "../../components/TableRowsInView";
import { useRowFocusKeeper } from "../../components/useFocusReturn";
import { Tooltip } from "../../components/Tooltip";
import { ContextMenu } from "../../components/pickers";
import { useContextMenu } from "../../components/pickers/useContextMenu";
import { Button } from "../../components/ui/button";
import { errorMessage } from "../../lib/command-client";
import { formatDate, formatMoney } from "../../lib/format";
import { logFrontend } from "../../api/log";
import { showToast } from "../../lib/toast";
import type { Account, ProjectionPoint, UpcomingOccurrence } from "../../types/commands";
import { useEnterOccurrences } from "../../api/occurrences";
import { recurringBillsOptions } from "./api/recurring-bills";
import { batchMessage, batchTitle, batchToast, billsElsewhere, daysAgo, occurrenceKey, scopeNoteTail, transferLabel, type OccurrenceActions } from "./billsLogic";

type Panel = "overdue" | "upcoming";

export interface UpcomingTabProps {
  accountId: number | null;
  allMode: boolean;
  days: number;
  today: string;
  /** The occurrences are loading; `error` is their failure, null without one. */
  pending: boolean;
  error: unknown;
  overdue: UpcomingOccurrence[];
  upcoming: UpcomingOccurrence[];
  projection: ProjectionPoint[] | undefined;
  accounts: readonly Account[];
  actions: OccurrenceActions;
  onShowAll: () => void;
}

const neg = "text-[var(--qv-amount-negative)]";
const pos = "text-[var(--qv-amount-positive)]";

export function categoryText(o: UpcomingOccurrence, accountName: (id: number | null) => string | undefined): string {
  if (o.isTransfer) return transferLabel(o.amount, accountName(o.transferToAccountId));
  return o.categoryName ?? "—";
}

// A row's height with its icon buttons; the rows are measured once drawn.
const ROW_PX = 38;
// Rows drawn past the view's edge: each carries three icon buttons with their tips, so the
// first draw of the screen pays for every one; three cover a wheel step while the page catches up.
const OVERSCAN = 3;

interface RowProps {
  o: UpcomingOccurrence;
  index: number;
  panel: Panel;
  checked: boolean;
  today: string;
  allMode: boolean;
  accountLabel: string;
  categoryLabel: string;
  after: number | undefined;
  actions: OccurrenceActions;
  onCheck: (panel: Panel, key: string, checked: boolean) => void;
  onMore: (o: UpcomingOccurrence, from: HTMLElement) => void;
}

// A row draws again only when what it shows changes: the answers landing one by one (the bills,
// the projection, the cards' figures) leave the others as they are.
const OccurrenceRow = memo(function OccurrenceRow({ o, index, panel, checked, today, allMode, accountLabel, categoryLabel, after, actions, onCheck, onMore }: RowProps) {
  const key = occurrenceKey(o);
  const late = o.date < today;
  return (
    <tr data-index={index} data-testid={`occurrence-${key}`} className="border-b border-[var(--qv-border-subtle)] hover:bg-[var(--qv-row-hover)]">
      <td className="py-1.5 pr-2">
        <input type="checkbox" aria-label={`Select ${o.payee} on ${formatDate(o.date)}`} checked={checked} onChange={(e) => onCheck(panel, key, e.target.checked)} />
      </td>
      <td className={`whitespace-nowrap py-1.5 pr-2 ${late ? neg : ""}`}>
        {formatDate(o.date)}
        {late ? <span className="ml-1 text-[11px]">({daysAgo(o.date, today)}d ago)</span> : null}
      </td>
      {allMode ? <td className="py-1.5 pr-2">{accountLabel}</td> : null}
      <td className="py-1.5 pr-2">
        <span className="inline-flex items-center gap-1">
          {o.payee}
          {o.autoEnter ? (
            <Tooltip content="Entered into the ledger automatically">
              <span tabIndex={0} aria-label="Entered into the ledger automatically" className="text-[var(--qv-text-link)]">
                <Zap size={12} aria-hidden />
              </span>
            </Tooltip>
          ) : null}
        </span>
      </td>
      <td className="py-1.5 pr-2 text-[var(--qv-text-secondary)]">{categoryLabel}</td>
      <td className={`whitespace-nowrap py-1.5 pr-2 text-right tabular-nums ${o.amount < 0 ? neg : pos}`}>{formatMoney(o.amount)}</td>
      <td className={`whitespace-nowrap py-1.5 pr-2 text-right tabular-nums ${after !== undefined && after < 0 ? neg : ""}`}>{after === undefined ? "—" : formatMoney(after)}</td>
      <RowActions o={o} actions={actions} onMore={onMore} />
    </tr>
  );
});

// The action buttons depend on the occurrence alone, so a new balance leaves them be.
const RowActions = memo(function RowActions({ o, actions, onMore }: Pick<RowProps, "o" | "actions" | "onMore">) {
  return (
    <td className="whitespace-nowrap py-1.5 text-right">
      <IconButton icon={Check} label="Enter into ledger" tone="success" onClick={() => actions.enter(o)} />
      <IconButton icon={SkipForward} label="Skip this one (won't count in projection)" onClick={() => actions.skip(o)} />
      <IconButton icon={MoreHorizontal} label="More actions" onClick={(e) => onMore(o, e.currentTarget as HTMLElement)} />
    </td>
  );
});

export const UpcomingTab = memo(function UpcomingTab(props: UpcomingTabProps) {
  const { accountId, allMode, days, today, pending, error, overdue, upcoming, projection, accounts, actions, onShowAll } = props;
  const [selected, setSelected] = useState<Record<Panel, Set<string>>>({ overdue: new Set(), upcoming: new Set() });
  const [confirm, setConfirm] = useState<Panel | null>(null);
  const { menu, open: openMenu, close: closeMenu, action } = useContextMenu<UpcomingOccurrence>();
  // Another window starts with nothing selected; the tab stays mounted, so the rows both windows
  // list are not drawn again.
  const [selectedFor, setSelectedFor] = useState(days);
  if (selectedFor !== days) {
    setSelectedFor(days);
    setSelected({ overdue: new Set(), upcoming: new Set() });
    setConfirm(null);
  }
  const bills = useQuery(recurringBillsOptions);
  const loggedFailure = useRef(false);
  useEffect(() => {
    if (bills.isError && !loggedFailure.current) {
      loggedFailure.current = true;
      logFrontend("warn", "list_recurring_bills (bill scope note) failed", errorMessage(bills.error));
    }
  }, [bills.isError, bills.error]);

  const onCheck = useCallback((panel: Panel, key: string, checked: boolean) => {
    setSelected((s) => {
      const next = new Set(s[panel]);
      if (checked) next.add(key);
      else next.delete(key);
      return { ...s, [panel]: next };
    });
  }, []);
  const onMore = useCallback((o: UpcomingOccurrence, from: HTMLElement) => {
    const r = from.getBoundingClientRect();
    openMenu(o, r.right - 4, r.bottom + 2, from);
  }, [openMenu]);

  const accountName = (id: number | null) => accounts.find((a) => a.id === id)?.name;
  const balanceOn = new Map((projection ?? []).map((p) => [p.date, p.balance]));
  const rowsOf = (panel: Panel) => (panel === "overdue" ? overdue : upcoming);
  // An entered or skipped row hands focus to the row that takes its place.
  const panels = useRef<HTMLDivElement>(null);
  useRowFocusKeeper(panels, "tbody tr[data-index]", overdue.length + upcoming.length);

  const batch = useEnterOccurrences({
    onSuccess: (r) => {
      const t = batchToast(r.entered.length, r.skipped);
      showToast(t.title, t.detail, t.kind);
    },
    onError: (e) => showToast("Couldn't enter those bills", errorMessage(e), "error"),
  });

  const selectedRows = (panel: Panel) => rowsOf(panel).filter((o) => selected[panel].has(occurrenceKey(o)));
  const setPanel = (panel: Panel, next: Set<string>) => setSelected((s) => ({ ...s, [panel]: next }));

  if (accountId === null && !allMode) {
    return <p className="text-[13px] text-[var(--qv-text-secondary)]">Add an account to see your bills.</p>;
  }
  if (pending) return <p className="text-[13px] text-[var(--qv-text-secondary)]">Loading…</p>;
  if (error) return <p className="text-[13px] text-[var(--qv-status-danger)]">Failed to load bills: {String(error)}</p>;

  const elsewhere = bills.isError ? null : accountId !== null && bills.data ? billsElsewhere(bills.data, accountId) : 0;
  const scope = allMode ? (
    "Showing bills for all accounts."
  ) : (
    <>
      Showing bills for {accountName(accountId) ?? "this account"}
      {scopeNoteTail(elsewhere)}
      {elsewhere !== null && elsewhere > 0 ? (
        <>
          {" "}
          <Button variant="link" onClick={onShowAll}>
            Show all accounts
          </Button>
        </>
      ) : null}
    </>
  );

  const table = (panel: Panel) => {
    const rows = rowsOf(panel);
    const sel = selected[panel];
    const all = rows.length > 0 && rows.every((o) => sel.has(occurrenceKey(o)));
    const some = rows.some((o) => sel.has(occurrenceKey(o)));
    return (
      <table className="w-full border-collapse text-[13px]">
        <thead>
          <tr className="border-b border-[var(--qv-border-subtle)] text-left text-[11px] uppercase tracking-wide text-[var(--qv-text-tertiary)]">
            <th className="w-8 py-1.5 pr-2">
              <input
                type="checkbox"
                aria-label={panel === "overdue" ? "Select all overdue" : "Select all upcoming"}
                checked={all}
                ref={(el) => {
                  if (el) el.indeterminate = some && !all;
                }}
                onChange={() => setPanel(panel, all ? new Set() : new Set(rows.map(occurrenceKey)))}
              />
            </th>
            <th className="py-1.5 pr-2">Date</th>
            {allMode ? <th className="py-1.5 pr-2">Account</th> : null}
            <th className="py-1.5 pr-2">Payee</th>
            <th className="py-1.5 pr-2">Category</th>
            <th className="py-1.5 pr-2 text-right">Amount</th>
            <th className="py-1.5 pr-2 text-right">Balance after</th>
            <th className="py-1.5" aria-label="Actions" />
          </tr>
        </thead>
        <TableRowsInView
          count={rows.length}
          rowPx={ROW_PX}
          overscan={OVERSCAN}
          colSpan={allMode ? 8 : 7}
          row={(index) => {
            const o = rows[index];
            const key = occurrenceKey(o);
            return (
              <OccurrenceRow
                key={key}
                o={o}
                index={index}
                panel={panel}
                checked={sel.has(key)}
                today={today}
                allMode={allMode}
                accountLabel={allMode ? accountName(o.accountId) ?? "Unknown account" : ""}
                categoryLabel={categoryText(o, accountName)}
                after={balanceOn.get(o.date)}
                actions={actions}
                onCheck={onCheck}
                onMore={onMore}
              />
            );
          }}
        />
      </table>
    );
  };

  const enterButton = (panel: Panel) => {
    const k = selectedRows(panel).length;
    return (
      <Button variant="primary" disabled={k === 0 || batch.isPending} onClick={() => setConfirm(panel)}>
        Enter selected ({k})
      </Button>
    );
  };

  const confirmRows = confirm ? selectedRows(confirm) : [];
  return (
    <div ref={panels} className="space-y-5">
      {overdue.length > 0 ? (
        <section aria-label="Overdue" className="rounded-[8px] border border-[var(--qv-status-danger)] bg-[var(--qv-bg-surface)] p-3">
          <div className="mb-2 flex flex-wrap items-center justify-between gap-2">
            <div>
              <h2 className={`text-[14px] font-semibold ${neg}`}>Overdue ({overdue.length})</h2>
              <p className="text-[12px] text-[var(--qv-text-secondary)]">Past due. Enter, skip, or edit each one.</p>
            </div>
            {enterButton("overdue")}
          </div>
          <div className="overflow-x-auto">{table("overdue")}</div>
        </section>
      ) : null}
      <section aria-label="Upcoming" className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-3">
        <div className="mb-2 flex flex-wrap items-center justify-between gap-2">
          <div>
            <h2 className="text-[14px] font-semibold">Upcoming Bills &amp; Income ({days} days)</h2>
            <p data-testid="scope-note" className="text-[12px] text-[var(--qv-text-secondary)]">
              {scope}
            </p>
          </div>
          {upcoming.length > 0 ? enterButton("upcoming") : null}
        </div>
        {upcoming.length === 0 ? (
          <p className="py-4 text-center text-[13px] text-[var(--qv-text-secondary)]">No bills scheduled in this window. Add recurring bills to project them here.</p>
        ) : (
          <div className="overflow-x-auto">{table("upcoming")}</div>
        )}
      </section>
      {menu ? (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={closeMenu}
          items={[
            { label: "Enter into ledger...", action: action(() => actions.enter(menu.target)) },
            { label: "Edit this instance...", action: action(() => actions.edit(menu.target)) },
            { label: "Edit all future...", action: () => actions.editAll() },
            { separator: true },
            { label: "Skip this one", action: action(() => actions.skip(menu.target)) },
          ]}
        />
      ) : null}
      <ConfirmDialog
        open={confirm !== null}
        title={confirm ? batchTitle(confirm) : ""}
        message={batchMessage(confirmRows.map((o) => o.amount))}
        confirmLabel="Enter"
        onCancel={() => setConfirm(null)}
        onConfirm={() => {
          const panel = confirm;
          setConfirm(null);
          if (!panel || confirmRows.length === 0) return;
          batch.mutate(confirmRows, { onSuccess: () => setPanel(panel, new Set()) });
        }}
      />
    </div>
  );
});
