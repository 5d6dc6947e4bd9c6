// The register of one account: it composes the listing, the selection, the row actions and the
// grid hooks with the filter bar, column header, entry row, rows, pending pane and footer, and
// opens the editors, the row menu and the questions before a change.
import { useQueryClient } from "@tanstack/react-query";
import { Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { ContextMenu } from "../../components/pickers";
import { useContextMenu } from "../../components/pickers/useContextMenu";
import { ViewHeader } from "../../components/ViewHeader";
import { formatMoney, todayIso } from "../../lib/format";
import { refreshAfterTransactionChange } from "../../lib/queryClient";
import { warmDateFieldWhenIdle } from "../../lib/warmDateField";
import { RecordDialog } from "../investments/RecordDialog";
import { replaceRow } from "./cache";
import { ColumnHeader } from "./ColumnHeader";
import { EntryRow } from "./EntryRow";
import type { PendingEdit } from "./form";
import { InlineRowEditor, type EditField } from "./InlineRowEditor";
import { PendingImportsPane } from "./pending/PendingImportsPane";
import { RegisterFilterBar } from "./RegisterFilterBar";
import { FutureDivider, RegisterEmpty, RegisterFooter } from "./RegisterFooter";
import { activeFilterCount, futureDividerIndex, nextSort, rowFlags } from "./registerLogic";
import { CompactRow, GridRow, type RowHandlers } from "./RegisterRows";
import { rowMenuItems } from "./rowMenu";
import { RowConfirmDialogs } from "./RowConfirmDialogs";
import { SelectionActions } from "./SelectionActions";
import { useIsNarrow } from "./shared";
import { SplitEditor } from "./SplitEditor";
import { TransactionSheet } from "./TransactionSheet";
import type { SortDir, SortKey, Transaction } from "./types";
import { useRegisterExport } from "./useRegisterExport";
import { useRegisterGrid } from "./useRegisterGrid";
import { useRegisterListing } from "./useRegisterListing";
import { useRegisterSelection } from "./useRegisterSelection";
import { useRowActions } from "./useRowActions";
import type { FocusTarget } from "./useRowFocusReturn";

export interface RegisterViewProps {
  accountId: number;
  initialSearch?: string | null;
  highlightTxnId?: number | null;
  /** A navigation time stamp: a new value counts as a new navigation to this screen. */
  navTs?: number | null;
}

export function RegisterView({ accountId, initialSearch = null, highlightTxnId = null, navTs = null }: RegisterViewProps) {
  const qc = useQueryClient();
  const listingState = useRegisterListing({ accountId, initialSearch, highlightTxnId, navTs });
  const { filter, setFilter, listing, rows, total, isFetching, account, isInvestment, accounts, categories, paths, linked, cleared, pulseId, pulsing } = listingState;
  const narrow = useIsNarrow();
  // The entry row's date field is the first of the page, the dearest to lay out.
  useEffect(warmDateFieldWhenIdle, []);

  const { selected, setSelected, select } = useRegisterSelection(rows);

  const [editingState, setEditingState] = useState<{ id: number; field: EditField } | null>(null);
  const [sheetState, setSheetState] = useState<{ mode: "create" } | { mode: "edit"; id: number } | null>(null);
  // The ledger row that the downloaded row under the pointer would match.
  const [hoverMatch, setHoverMatch] = useState<number | null>(null);
  const editing = editingState;
  const sheet = sheetState;
  // Opening an editor ends the highlight: the row it named may be the one being edited.
  const setEditing = useCallback((v: { id: number; field: EditField } | null) => {
    if (v) setHoverMatch(null);
    setEditingState(v);
  }, []);
  const setSheet = useCallback((v: { mode: "create" } | { mode: "edit"; id: number } | null) => {
    if (v) setHoverMatch(null);
    setSheetState(v);
  }, []);
  const [split, setSplit] = useState<{ id: number; pending: PendingEdit | null } | null>(null);
  const { menu, open: openMenu, close: closeMenu } = useContextMenu<Transaction>();
  const [focusTarget, setFocusTarget] = useState<FocusTarget | null>(null);

  const refresh = useCallback(
    (touchesOthers: boolean) => refreshAfterTransactionChange(qc, touchesOthers ? {} : { accountId }),
    [qc, accountId],
  );

  const actions = useRowActions({
    accountId,
    rows,
    isInvestment,
    selected,
    setSelected,
    setFocusTarget,
    onDeleted: (id) => {
      if (sheet?.mode === "edit" && sheet.id === id) setSheet(null);
      if (editing?.id === id) setEditing(null);
    },
  });

  const onExport = useRegisterExport(account, filter);

  // The bank row being recorded as an investment trade.
  const [tradeRow, setTradeRow] = useState<Transaction | null>(null);
  const handlers: RowHandlers = useMemo(
    () => ({
      onEdit: (row, field) => {
        setEditing({ id: row.id, field });
      },
      onEditSplits: (row) => {
        if (!rowFlags(row, isInvestment, false).canEditSplits) return;
        setEditing(null);
        setSplit({ id: row.id, pending: null });
      },
      onDelete: (row) => actions.setDeleteTarget(row),
      onToggleStatus: (row) => void actions.toggleStatus(row),
      onSelect: select,
      onContextMenu: openMenu,
      onOpenSheet: (row) => setSheet({ mode: "edit", id: row.id }),
      onRecordAsTrade: (row) => setTradeRow(row),
    }),
    [isInvestment, actions.toggleStatus, setEditing, setSheet],
  );

  const grid = useRegisterGrid({ listing: listingState, narrow, focusTarget, setFocusTarget, hoverMatch });
  const { listRef, headRef, rootRef, virtualizer, items, focusList, scrollbarW, layout, template, onScroll, revealFocused } = grid;

  const today = todayIso();
  const dividerAt = futureDividerIndex(rows, filter, today);
  const sortClick = useCallback((key: SortKey, first?: SortDir) => setFilter((f) => ({ ...f, ...nextSort(f, key, first) })), []);

  if (!account) {
    return <div className="p-6 text-[13px] text-[var(--qv-text-secondary)]">Loading...</div>;
  }

  const subtitle = `${account.institution || "—"} · Balance: ${formatMoney(account.balanceThroughToday)}`;
  const selectionActions =
    !narrow && selected.size > 0 ? (
      <SelectionActions count={selected.size} busy={actions.bulkBusy} onStatus={(status) => void actions.bulkStatus(status)} onDelete={() => actions.setBulkDelete(true)} onClear={() => setSelected(new Set())} />
    ) : null;

  const menuRow = menu?.target;
  const menuItems = menuRow
    ? rowMenuItems(rowFlags(menuRow, isInvestment, linked.has(menuRow.id)), menuRow, {
        busy: { unlink: actions.unlinkBusy.has(menuRow.id), duplicate: actions.dupBusy.has(menuRow.id), status: actions.statusBusy.has(menuRow.id) },
        edit: () => (narrow ? setSheet({ mode: "edit", id: menuRow.id }) : setEditing({ id: menuRow.id, field: "payee" })),
        editSplits: () => handlers.onEditSplits(menuRow),
        unlink: () => actions.setUnlinkTarget(menuRow),
        duplicate: () => void actions.duplicate(menuRow),
        toggleStatus: () => void actions.toggleStatus(menuRow),
        recordAsTrade: () => setTradeRow(menuRow),
        remove: () => actions.setDeleteTarget(menuRow),
      })
    : [];

  const selectedHasTransfer = [...selected].some((id) => rows.find((r) => r.id === id)?.transferTransactionId != null);
  const sheetRow = sheet?.mode === "edit" ? rows.find((r) => r.id === sheet.id) : undefined;

  return (
    <div ref={rootRef} onFocusCapture={revealFocused} className="flex h-full min-h-0 flex-1 flex-col bg-[var(--qv-bg-app)]" data-testid="register">
      <ViewHeader title={account.name} sub={subtitle} actions={selectionActions} />
      <RegisterFilterBar
        filter={filter}
        onChange={setFilter}
        isInvestment={isInvestment}
        narrow={narrow}
        categories={categories}
        exportDisabled={rows.length === 0}
        onExport={onExport}
      />
      {!narrow && (
        <div style={{ overflowX: "clip", paddingRight: scrollbarW }} className="relative z-[5] border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)]">
          <div ref={headRef} style={{ minWidth: layout.minWidth }}>
            <ColumnHeader template={template} isInvestment={isInvestment} filter={filter} onSort={sortClick} />
            <EntryRow
              accountId={accountId}
              isInvestment={isInvestment}
              accounts={accounts}
              categories={categories}
              template={template}
            />
          </div>
        </div>
      )}
      <div ref={listRef} onScroll={onScroll} tabIndex={-1} aria-label="Transactions" className="relative min-h-0 flex-1 overflow-auto outline-none" data-testid="register-list">
        {rows.length === 0 ? <RegisterEmpty loading={listing.isPending} filtered={activeFilterCount(filter) > 0} /> : null}
        <div style={{ height: virtualizer.getTotalSize(), minWidth: narrow ? undefined : layout.minWidth, position: "relative" }}>
          {items.map((vi) => {
            const row = rows[vi.index];
            if (!row) return null;
            const isEditing = !narrow && editing?.id === row.id;
            return (
              <div
                key={vi.key}
                data-index={vi.index}
                ref={narrow || isEditing ? virtualizer.measureElement : undefined}
                style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${vi.start}px)` }}
              >
                {vi.index === dividerAt && <FutureDivider dir={filter.sortDir} />}
                {isEditing ? (
                  <InlineRowEditor
                    key={`edit-${row.id}-${editing.field}`}
                    row={row}
                    isInvestment={isInvestment}
                    accounts={accounts}
                    categories={categories}
                    template={template}
                    focusField={editing.field}
                    onClose={() => {
                      setEditing(null);
                      setFocusTarget({ id: row.id, ifLost: true });
                    }}
                    onUpdated={() => {
                      setEditing(null);
                      setFocusTarget({ id: row.id });
                    }}
                    onConverted={(out) => {
                      if (out) {
                        replaceRow(qc, out);
                        setEditing(null);
                        setFocusTarget({ id: out.id });
                      }
                      void refresh(true);
                    }}
                    onHandOff={(pending) => {
                      setEditing(null);
                      setSplit({ id: row.id, pending });
                    }}
                  />
                ) : narrow ? (
                  <CompactRow
                    row={row}
                    template={template}
                    isInvestment={isInvestment}
                    paths={paths}
                    selected={false}
                    pulsing={pulsing && pulseId === row.id}
                    highlighted={hoverMatch === row.id}
                    statusBusy={actions.statusBusy.has(row.id)}
                    linkedTrade={linked.has(row.id)}
                    handlers={handlers}
                  />
                ) : (
                  <GridRow
                    row={row}
                    template={template}
                    tight={layout.tight}
                    isInvestment={isInvestment}
                    paths={paths}
                    selected={selected.has(row.id)}
                    pulsing={pulsing && pulseId === row.id}
                    highlighted={hoverMatch === row.id}
                    statusBusy={actions.statusBusy.has(row.id)}
                    linkedTrade={linked.has(row.id)}
                    handlers={handlers}
                  />
                )}
              </div>
            );
          })}
        </div>
      </div>
      <PendingImportsPane accountId={accountId} onHoverMatch={setHoverMatch} onEmptied={focusList} />
      <RegisterFooter total={total} selected={narrow ? 0 : selected.size} cleared={cleared} refreshing={isFetching} filter={filter} />
      {narrow && (
        <button
          type="button"
          aria-label="New transaction"
          onClick={() => setSheet({ mode: "create" })}
          className="fixed bottom-6 right-6 z-[40] flex h-12 w-12 items-center justify-center rounded-full bg-[var(--qv-accent)] text-white shadow-lg"
        >
          <Plus size={20} aria-hidden />
        </button>
      )}
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems} onClose={closeMenu} />}
      {split && (
        <SplitEditor
          target={{ mode: "saved", accountId, id: split.id, pending: split.pending }}
          accounts={accounts}
          categories={categories}
          onClose={() => setSplit(null)}
          onSaved={(row) => {
            if (row) replaceRow(qc, row);
            setFocusTarget({ id: split.id });
            setSplit(null);
            void refresh(true);
          }}
        />
      )}
      {sheet && (sheet.mode === "create" || sheetRow) && (
        <TransactionSheet
          mode={sheet.mode}
          row={sheetRow ?? null}
          accountId={accountId}
          isInvestment={isInvestment}
          accounts={accounts}
          categories={categories}
          onClose={() => setSheet(null)}
          onCreated={() => setSheet(null)}
          onUpdated={() => setSheet(null)}
          onConvertDone={(out) => {
            if (out) {
              replaceRow(qc, out);
              setSheet(null);
            }
            void refresh(true);
          }}
          onHandOff={(pending) => {
            if (!sheetRow) return;
            setSheet(null);
            setSplit({ id: sheetRow.id, pending });
          }}
          onToggleStatus={() => {
            if (!sheetRow) return;
            setSheet(null);
            void actions.toggleStatus(sheetRow);
          }}
          onDelete={() => sheetRow && actions.setDeleteTarget(sheetRow)}
          onEditSplits={() => {
            if (!sheetRow) return;
            setSheet(null);
            setSplit({ id: sheetRow.id, pending: null });
          }}
        />
      )}
      {tradeRow ? (
        <RecordDialog
          accountId={accountId}
          symbol=""
          prefill={{
            date: tradeRow.date,
            amount: tradeRow.amount,
            memo: tradeRow.memo?.trim() ? tradeRow.memo : tradeRow.payee,
            linkedTransactionId: tradeRow.id,
          }}
          onClose={() => setTradeRow(null)}
        />
      ) : null}
      <RowConfirmDialogs
        deleteTarget={actions.deleteTarget}
        unlinkTarget={actions.unlinkTarget}
        bulkDelete={actions.bulkDelete ? { count: selected.size, hasTransfer: selectedHasTransfer } : null}
        onDelete={() => void actions.confirmDelete()}
        onUnlink={() => void actions.confirmUnlink()}
        onBulkDelete={() => void actions.confirmBulkDelete()}
        onCancelDelete={() => actions.setDeleteTarget(null)}
        onCancelUnlink={() => actions.setUnlinkTarget(null)}
        onCancelBulkDelete={() => actions.setBulkDelete(false)}
      />
    </div>
  );
}
