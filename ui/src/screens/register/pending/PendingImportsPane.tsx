// The downloaded transactions of one account waiting for review, below its register: accept a
// match, add as new, match by hand, delete, or fix the date, payee, memo and category first.
import { useQuery } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { ContextMenu, type ContextMenuItem } from "../../../components/pickers";
import { useContextMenu } from "../../../components/pickers/useContextMenu";
import { categoriesQueryOptions } from "../../../api/categories";
import type { Category, PendingImport } from "../../../types/commands";
import { useIsNarrow } from "../shared";
import { pendingImportsOptions } from "../api/pending-imports";
import { ManualMatchDialog } from "./ManualMatchDialog";
import { PendingConfirms } from "./PendingConfirms";
import { PendingHeader } from "./PendingHeader";
import { COLUMNS, PendingRow } from "./PendingRow";
import { PendingRowEditor } from "./PendingRowEditor";
import { usePendingDecisions } from "./usePendingDecisions";
import { usePendingHover } from "./usePendingHover";
import { usePendingList } from "./usePendingList";

export interface PendingImportsPaneProps {
  accountId: number;
  /** The ledger row the pointer's downloaded row would match, or null. */
  onHoverMatch: (localId: number | null) => void;
  /** Takes focus when the last row is decided from the keyboard and the pane goes. */
  onEmptied?: () => void;
}

const NO_CATEGORIES: Category[] = [];
// Below this the table scrolls sideways rather than cutting its columns, with a shadow at the
// edge that has more; the actions scroll with their row rather than cover its amount.
const TABLE_MIN_WIDTH = 720;
const NARROW_MIN_WIDTH = 720;

export function PendingImportsPane({ accountId, onHoverMatch, onEmptied }: PendingImportsPaneProps) {
  const q = useQuery({ ...pendingImportsOptions(accountId), refetchOnMount: true });
  const rows = q.data;
  if (!rows || rows.length === 0) return null;
  return <Pane accountId={accountId} rows={rows} onHoverMatch={onHoverMatch} onEmptied={onEmptied} />;
}

function Pane({ accountId, rows, onHoverMatch, onEmptied }: { accountId: number; rows: PendingImport[] } & Omit<PendingImportsPaneProps, "accountId">) {
  const narrow = useIsNarrow();
  const categories = useQuery(categoriesQueryOptions).data ?? NO_CATEGORIES;
  const [collapsed, setCollapsed] = useState(false);
  const { menu, open: openMenu, close: closeMenu } = useContextMenu<PendingImport>();
  const paneRef = useRef<HTMLElement>(null);
  const d = usePendingDecisions(accountId, rows, paneRef, onEmptied);
  const { setEditingId, setManualRow, setFocusIndex } = d;
  const pointer = usePendingHover(paneRef, rows.length, onHoverMatch);
  const { listRef, virtualizer, items } = usePendingList({ rows, collapsed, narrow, paneRef, focusIndex: d.focusIndex, setFocusIndex });

  const menuItems: ContextMenuItem[] = [];
  if (menu) {
    const row = menu.target;
    menuItems.push(
      { label: "Edit date / payee / memo", action: () => setEditingId(row.importedId) },
      { label: "Match manually...", action: () => setManualRow(row) },
      { label: "Add as new transaction", action: () => d.addNew(row), disabled: d.rowsBusy },
      { separator: true },
      { label: "Delete (don't add to ledger)", action: () => d.setDeleteRow(row), danger: true, disabled: d.rowsBusy },
    );
  }

  return (
    <section
      ref={paneRef}
      aria-label="Downloaded transactions"
      data-testid="pending-pane"
      onPointerMove={pointer.onPointerMove}
      onPointerLeave={pointer.onPointerLeave}
      className={`flex min-h-0 shrink-0 flex-col border-t-2 border-[var(--qv-accent)] bg-[var(--qv-bg-surface)] ${narrow ? "max-h-[50vh]" : "max-h-[40vh]"}`}
    >
      <PendingHeader count={rows.length} counts={d.counts} collapsed={collapsed} onToggle={() => setCollapsed((c) => !c)} bulkRun={d.bulkRun} onAsk={d.setBulkAsk} />
      {!collapsed && (
        <div ref={listRef} className="qr-scroll-cue min-h-0 flex-1 overflow-auto" data-testid="pending-list">
          <div role="table" aria-label="Downloaded transactions" aria-rowcount={rows.length + 1} style={{ minWidth: narrow ? NARROW_MIN_WIDTH : TABLE_MIN_WIDTH }}>
            <div
              role="row"
              className="sticky top-0 z-[2] grid h-6 items-center gap-x-2 border-y border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-3 text-[11px] font-semibold text-[var(--qv-text-secondary)]"
              style={{ gridTemplateColumns: COLUMNS }}
            >
              {["Status", "Date", "Payee", "Category", "Amount", "Match candidate", ""].map((h, i) => (
                <span key={i} role="columnheader" className={i === 4 ? "text-right" : ""}>
                  {h}
                </span>
              ))}
            </div>
            <div role="rowgroup" style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
              {items.map((vi) => {
                const row = rows[vi.index];
                if (!row) return null;
                const isEditing = d.editingId === row.importedId;
                return (
                  <div
                    key={vi.key}
                    data-index={vi.index}
                    // Rows have one height; only the editor, taller, is measured (each measurement
                    // walks the whole list).
                    ref={isEditing ? virtualizer.measureElement : undefined}
                    style={{ position: "absolute", top: 0, left: 0, width: "100%", transform: `translateY(${vi.start}px)` }}
                  >
                    {isEditing ? (
                      <PendingRowEditor
                        key={`edit-${row.importedId}`}
                        row={row}
                        saving={d.saving}
                        viewWidth={listRef.current?.clientWidth}
                        onSave={(draft, addAfter) => void d.save(row, draft, addAfter)}
                        onCancel={() => {
                          setEditingId(null);
                          setFocusIndex(vi.index);
                        }}
                        onPickCategory={(id) => d.setCategory(row, id)}
                      />
                    ) : (
                      <PendingRow
                        row={row}
                        categories={categories}
                        disabled={d.rowsBusy}
                        onHoverMatch={onHoverMatch}
                        onAccept={d.accept}
                        onReview={setManualRow}
                        onAddNew={d.addNew}
                        onEdit={(r) => setEditingId(r.importedId)}
                        onCategory={d.setCategory}
                        onMenu={openMenu}
                      />
                    )}
                  </div>
                );
              })}
            </div>
          </div>
        </div>
      )}
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems} onClose={closeMenu} />}
      {d.manualRow && <ManualMatchDialog row={d.manualRow} actions={d.actions} onClose={() => setManualRow(null)} />}
      <PendingConfirms
        counts={d.counts}
        deleteRow={d.deleteRow}
        setDeleteRow={d.setDeleteRow}
        confirmDelete={d.confirmDelete}
        bulkAsk={d.bulkAsk}
        setBulkAsk={d.setBulkAsk}
        runBulk={d.runBulk}
      />
    </section>
  );
}
