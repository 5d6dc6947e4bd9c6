// The downloaded transactions of one account waiting for review, below its register: accept a
// match, add as new, match by hand, delete, or fix the date, payee, memo and category first.
// Only the rows in view are drawn, so a first sync of thousands of rows stays quick.
import { useQuery } from "@tanstack/react-query";
import { observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { Check, ChevronDown, ChevronRight, Loader2, MoreVertical, Pencil, X } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { IconButton } from "../../../components/IconButton";
import { Tooltip } from "../../../components/Tooltip";
import { CategoryPicker, ContextMenu, PayeeInput, SavedAsHint, type ContextMenuItem, type PayeeSuggestion } from "../../../components/pickers";
import { useContextMenu } from "../../../components/pickers/useContextMenu";
import { Button } from "../../../components/ui/button";
import { categoriesQueryOptions } from "../../../api/categories";
import { formatDate, formatMoney } from "../../../lib/format";
import type { Category, PendingImport } from "../../../types/commands";
import { DateInput, inputClass, useIsNarrow } from "../shared";
import { ManualMatchDialog } from "./ManualMatchDialog";
import { amountClass, Badge, type BadgeTone } from "./PendingBits";
import { pendingImportsOptions, usePendingActions } from "../api/pending-imports";
import {
  acceptAllMessage,
  acceptAllTooltip,
  acceptTooltip,
  addAllParagraphs,
  addAllTitle,
  addAllTooltip,
  bulkRunningText,
  canSave,
  deleteMessage,
  editDateNote,
  KIND_BADGE,
  paneCounts,
  pendingKind,
  possibleMatches,
  savePlan,
  scorePercent,
  type EditDraft,
  type PendingKind,
} from "./pendingLogic";

export interface PendingImportsPaneProps {
  accountId: number;
  /** The ledger row the pointer's downloaded row would match, or null. */
  onHoverMatch: (localId: number | null) => void;
  /** Takes focus when the last row is decided from the keyboard and the pane goes. */
  onEmptied?: () => void;
}

const KIND_TONE: Record<PendingKind, BadgeTone> = { match: "success", suggest: "warning", new: "neutral" };
const ROW_HEIGHT = 44;
// Of the pane's greatest height, what is never rows: its top border, its header (12px padding
// around a 20px button at least) and the table's 24px column header, which scrolls with the list.
const PANE_CHROME = 2 + 32 + 24;
const OVERSCAN = 6;
const NO_CATEGORIES: Category[] = [];
const COLUMNS = "56px 78px minmax(90px,1.3fr) minmax(100px,1fr) 80px minmax(120px,1.4fr) 118px";
// Below this the table scrolls sideways rather than cutting its columns, with a shadow at the
// edge that has more; the actions scroll with their row rather than cover its amount.
const TABLE_MIN_WIDTH = 720;
// The editor gives the date input room to show a whole date.
const EDIT_COLUMNS = "56px 124px minmax(90px,1.3fr) minmax(100px,1fr) 80px minmax(74px,1fr) 118px";
const NARROW_MIN_WIDTH = 720;

// The list's size from its ResizeObserver, whose first report comes with the first frame's
// layout. Read in the commit instead, as the stock observer does, a size unlike `initialRect`
// renders the rows a second time before that frame is painted. Until the report the range comes
// from `initialRect`, the most room the rows can have in the pane, so the first frame misses no row.
function observeListRect(instance: Virtualizer<HTMLDivElement, Element>, cb: (rect: { width: number; height: number }) => void) {
  const el = instance.scrollElement;
  if (!el || typeof ResizeObserver === "undefined") return observeElementRect(instance, cb);
  const ro = new ResizeObserver(() => cb({ width: el.clientWidth, height: el.clientHeight }));
  ro.observe(el);
  return () => ro.disconnect();
}

export function PendingImportsPane({ accountId, onHoverMatch, onEmptied }: PendingImportsPaneProps) {
  const q = useQuery({ ...pendingImportsOptions(accountId), refetchOnMount: true });
  const rows = q.data;
  if (!rows || rows.length === 0) return null;
  return <Pane accountId={accountId} rows={rows} onHoverMatch={onHoverMatch} onEmptied={onEmptied} />;
}

type Bulk = "accept" | "new";

function Pane({ accountId, rows, onHoverMatch, onEmptied }: { accountId: number; rows: PendingImport[] } & Omit<PendingImportsPaneProps, "accountId">) {
  const narrow = useIsNarrow();
  const actions = usePendingActions(accountId);
  const categories = useQuery(categoriesQueryOptions).data ?? NO_CATEGORIES;
  const counts = useMemo(() => paneCounts(rows), [rows]);
  const [collapsed, setCollapsed] = useState(false);
  const [editingId, setEditingId] = useState<number | null>(null);
  const { menu, open: openMenu, close: closeMenu } = useContextMenu<PendingImport>();
  const [manualRow, setManualRow] = useState<PendingImport | null>(null);
  const [deleteRow, setDeleteRow] = useState<PendingImport | null>(null);
  const [bulkAsk, setBulkAsk] = useState<Bulk | null>(null);
  const [busy, setBusy] = useState(false);
  const [bulkRun, setBulkRun] = useState<{ kind: Bulk; n: number } | null>(null);
  const bulkBusy = bulkRun !== null;
  const [saving, setSaving] = useState(false);
  const [categoryBusy, setCategoryBusy] = useState(0);
  // Held before the first await, so a second press in the same frame does nothing.
  const busyRef = useRef(false);
  const rowsBusy = busy || bulkBusy || categoryBusy > 0;
  const paneRef = useRef<HTMLElement>(null);

  /** Runs one decision at a time; the action buttons of every row wait for it. */
  const run = useCallback(async (work: () => Promise<boolean>): Promise<boolean> => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    try {
      return await work();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }, []);

  // Where focus goes once a decided row has left: the row that slid into its place.
  const [focusIndex, setFocusIndex] = useState<number | null>(null);
  const decide = useCallback(
    async (row: PendingImport, work: () => Promise<boolean>) => {
      const at = rows.findIndex((r) => r.importedId === row.importedId);
      const hadFocus = paneRef.current?.contains(document.activeElement) ?? false;
      const ok = await run(work);
      if (ok && hadFocus) {
        if (rows.length === 1) onEmptied?.();
        else setFocusIndex(Math.max(0, at));
      }
      return ok;
    },
    [rows, run, onEmptied],
  );

  const accept = useCallback((row: PendingImport) => row.autoMatch && void decide(row, () => actions.acceptMatch(row.importedId, row.autoMatch!.localId)), [actions, decide]);
  const addNew = useCallback((row: PendingImport) => void decide(row, () => actions.acceptAsNew(row.importedId)), [actions, decide]);
  // The picker stays usable while a decision runs, so a category change is never refused.
  const setCategory = useCallback(
    (row: PendingImport, id: number | null) => {
      setCategoryBusy((n) => n + 1);
      void actions.setCategory(row.importedId, id).finally(() => setCategoryBusy((n) => n - 1));
    },
    [actions],
  );

  const save = useCallback(
    async (row: PendingImport, draft: EditDraft, addAfter: boolean) => {
      if (!canSave(draft) || saving) return;
      const plan = savePlan(row, draft);
      setSaving(true);
      const ok = await run(async () => {
        if (plan.date !== null && !(await actions.changeDate(row.importedId, plan.date))) return false;
        if (plan.rename && !(await actions.renamePayee(row.importedId, plan.rename.newPayee, plan.rename.newMemo))) return false;
        return true;
      });
      setSaving(false);
      if (!ok) return;
      setEditingId(null);
      if (addAfter) addNew(row);
      else setFocusIndex(rows.findIndex((r) => r.importedId === row.importedId));
    },
    [actions, addNew, run, rows, saving],
  );

  const runBulk = async (kind: Bulk) => {
    setBulkAsk(null);
    if (bulkBusy) return;
    setBulkRun({ kind, n: kind === "accept" ? counts.m : counts.n });
    await (kind === "accept" ? actions.acceptAllMatches() : actions.acceptAllNew());
    setBulkRun(null);
  };

  const confirmDelete = async () => {
    const row = deleteRow;
    setDeleteRow(null);
    if (row) await decide(row, () => actions.deleteImported(row.importedId));
  };

  // The register highlight follows the pointer, also when rows slide under a resting pointer.
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const hoverRef = useRef(onHoverMatch);
  hoverRef.current = onHoverMatch;
  const count = rows.length;
  const firstCount = useRef(count);
  useEffect(() => {
    if (firstCount.current === count) return;
    firstCount.current = count;
    const id = requestAnimationFrame(() => {
      const p = pointer.current;
      if (!p) return;
      const el = document.elementFromPoint(p.x, p.y)?.closest<HTMLElement>("[data-pending-row]");
      const local = el && paneRef.current?.contains(el) ? el.dataset.matchLocal : undefined;
      hoverRef.current(local ? Number(local) : null);
    });
    return () => cancelAnimationFrame(id);
  }, [count]);
  useEffect(() => () => hoverRef.current(null), []);

  const listRef = useRef<HTMLDivElement>(null);
  const estimateSize = useCallback(() => ROW_HEIGHT, []);
  const getItemKey = useCallback((i: number) => rows[i]?.importedId ?? i, [rows]);
  // The first frame draws only the rows in view; the overscan follows a frame later.
  const [overscan, setOverscan] = useState(0);
  useEffect(() => {
    const id = requestAnimationFrame(() => setOverscan(OVERSCAN));
    return () => cancelAnimationFrame(id);
  }, []);
  const [initialRect] = useState(() => ({ width: 0, height: Math.max(ROW_HEIGHT, Math.round(window.innerHeight * (narrow ? 0.5 : 0.4)) - PANE_CHROME) }));
  const virtualizer = useVirtualizer({
    count: collapsed ? 0 : rows.length,
    getScrollElement: () => listRef.current,
    estimateSize,
    getItemKey,
    overscan,
    // Until the list is measured: the rows that fit below the chrome of the pane at its greatest.
    initialRect,
    observeElementRect: observeListRect,
  });
  const items = virtualizer.getVirtualItems();

  useLayoutEffect(() => {
    if (focusIndex === null) return;
    const list = listRef.current;
    const index = Math.min(focusIndex, rows.length - 1);
    if (!list || index < 0) {
      paneRef.current?.querySelector<HTMLElement>('[data-testid="pending-toggle"]')?.focus();
      setFocusIndex(null);
      return;
    }
    const el = list.querySelector<HTMLElement>(`[data-index="${index}"] [data-row-action]`);
    if (el) {
      el.focus();
      setFocusIndex(null);
    } else virtualizer.scrollToIndex(index, { align: "auto" });
  }, [focusIndex, items, rows.length, virtualizer]);

  const menuItems: ContextMenuItem[] = [];
  if (menu) {
    const row = menu.target;
    menuItems.push(
      { label: "Edit date / payee / memo", action: () => setEditingId(row.importedId) },
      { label: "Match manually...", action: () => setManualRow(row) },
      { label: "Add as new transaction", action: () => addNew(row), disabled: rowsBusy },
      { separator: true },
      { label: "Delete (don't add to ledger)", action: () => setDeleteRow(row), danger: true, disabled: rowsBusy },
    );
  }

  const acceptTip = acceptAllTooltip(counts);
  return (
    <section
      ref={paneRef}
      aria-label="Downloaded transactions"
      data-testid="pending-pane"
      onPointerMove={(e) => (pointer.current = { x: e.clientX, y: e.clientY })}
      onPointerLeave={() => (pointer.current = null)}
      className={`flex min-h-0 shrink-0 flex-col border-t-2 border-[var(--qv-accent)] bg-[var(--qv-bg-surface)] ${narrow ? "max-h-[50vh]" : "max-h-[40vh]"}`}
    >
      <div
        className="flex cursor-pointer flex-wrap items-center gap-x-3 gap-y-1 px-3 py-1.5 text-[12px]"
        onClick={() => setCollapsed((c) => !c)}
        data-testid="pending-header"
      >
        <Tooltip content={collapsed ? "Expand" : "Collapse"}>
          <button
            type="button"
            data-testid="pending-toggle"
            aria-label={collapsed ? "Expand" : "Collapse"}
            aria-expanded={!collapsed}
            onClick={(e) => {
              e.stopPropagation();
              setCollapsed((c) => !c);
            }}
            className="inline-flex h-5 w-5 items-center justify-center rounded-[3px] text-[var(--qv-text-secondary)] hover:bg-[var(--qv-bg-sunken)]"
          >
            {collapsed ? <ChevronRight size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
          </button>
        </Tooltip>
        <span className="font-semibold text-[var(--qv-text-primary)]" data-testid="pending-title">
          Downloaded transactions ({rows.length})
        </span>
        <span className="flex items-center gap-1 text-[var(--qv-text-secondary)]" data-testid="pending-counts">
          {(
            [
              ["match", counts.m],
              ["suggest", counts.s],
              ["new", counts.n],
            ] as const
          )
            .filter(([, n]) => n > 0)
            .map(([kind, n], i) => (
              <span key={kind} className="inline-flex items-center gap-1">
                {i > 0 && <span aria-hidden> · </span>}
                <Badge tone={KIND_TONE[kind]}>{KIND_BADGE[kind]}</Badge>
                <span className="tabular-nums">{n}</span>
              </span>
            ))}
        </span>
        <span className="ml-auto flex items-center gap-2" onClick={(e) => e.stopPropagation()}>
          <span role="status" className="inline-flex items-center gap-1 text-[var(--qv-text-secondary)]">
            {bulkRun ? (
              <>
                <Loader2 size={12} className="animate-spin" aria-hidden />
                {bulkRunningText(bulkRun.kind, bulkRun.n)}
              </>
            ) : null}
          </span>
          <Tooltip content={acceptTip}>
            <span className="inline-flex" tabIndex={counts.m === 0 ? 0 : undefined} aria-label={counts.m === 0 ? acceptTip : undefined}>
              <Button onClick={() => setBulkAsk("accept")} disabled={bulkBusy || counts.m === 0} size="sm">
                Accept all matches
              </Button>
            </span>
          </Tooltip>
          {counts.n > 0 && (
            <Tooltip content={addAllTooltip(counts.n)}>
              <Button onClick={() => setBulkAsk("new")} disabled={bulkBusy} size="sm">
                {`Add ${counts.n} as new`}
              </Button>
            </Tooltip>
          )}
        </span>
      </div>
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
                const isEditing = editingId === row.importedId;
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
                      <RowEditor
                        key={`edit-${row.importedId}`}
                        row={row}
                        saving={saving}
                        viewWidth={listRef.current?.clientWidth}
                        onSave={(draft, addAfter) => void save(row, draft, addAfter)}
                        onCancel={() => {
                          setEditingId(null);
                          setFocusIndex(vi.index);
                        }}
                        onPickCategory={(id) => setCategory(row, id)}
                      />
                    ) : (
                      <PendingRow
                        row={row}
                        categories={categories}
                        disabled={rowsBusy}
                        onHoverMatch={onHoverMatch}
                        onAccept={accept}
                        onReview={setManualRow}
                        onAddNew={addNew}
                        onEdit={(r) => setEditingId(r.importedId)}
                        onCategory={setCategory}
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
      {manualRow && <ManualMatchDialog row={manualRow} actions={actions} onClose={() => setManualRow(null)} />}
      <ConfirmDialog
        open={deleteRow !== null}
        title="Delete downloaded transaction?"
        message={deleteRow ? deleteMessage(deleteRow, formatMoney(deleteRow.amount)) : ""}
        confirmLabel="Delete"
        tone="danger"
        irreversible
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleteRow(null)}
      />
      <ConfirmDialog
        open={bulkAsk === "accept"}
        title="Accept all matches?"
        message={<Paragraphs items={acceptAllMessage(counts).split("\n\n")} />}
        confirmLabel="Accept matches"
        onConfirm={() => void runBulk("accept")}
        onCancel={() => setBulkAsk(null)}
      />
      <ConfirmDialog
        open={bulkAsk === "new"}
        title={addAllTitle(counts.n)}
        message={<Paragraphs items={addAllParagraphs(counts.n)} />}
        confirmLabel="Add as new"
        onConfirm={() => void runBulk("new")}
        onCancel={() => setBulkAsk(null)}
      />
    </section>
  );
}

function Paragraphs({ items }: { items: readonly string[] }) {
  return (
    <div className="space-y-2">
      {items.map((t, i) => (
        <p key={i}>{t}</p>
      ))}
    </div>
  );
}

interface PendingRowProps {
  row: PendingImport;
  categories: readonly Category[];
  disabled: boolean;
  onHoverMatch: (localId: number | null) => void;
  onAccept: (row: PendingImport) => void;
  onReview: (row: PendingImport) => void;
  onAddNew: (row: PendingImport) => void;
  onEdit: (row: PendingImport) => void;
  onCategory: (row: PendingImport, id: number | null) => void;
  onMenu: (row: PendingImport, x: number, y: number) => void;
}

const PendingRow = memo(function PendingRow({ row, categories, disabled, onHoverMatch, onAccept, onReview, onAddNew, onEdit, onCategory, onMenu }: PendingRowProps) {
  const kind = pendingKind(row);
  const match = row.autoMatch;
  return (
    <div
      role="row"
      data-testid="pending-row"
      data-pending-row
      data-kind={kind}
      data-id={row.importedId}
      data-match-local={match ? match.localId : undefined}
      onMouseEnter={() => onHoverMatch(match ? match.localId : null)}
      onMouseLeave={() => onHoverMatch(null)}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(row, e.clientX, e.clientY);
      }}
      className="group grid items-center gap-x-2 border-b border-[var(--qv-border-subtle)] px-3 text-[12px] text-[var(--qv-text-primary)] hover:bg-[var(--qv-row-hover)]"
      style={{ gridTemplateColumns: COLUMNS, height: ROW_HEIGHT }}
    >
      <span role="cell">
        <Badge tone={KIND_TONE[kind]}>{KIND_BADGE[kind]}</Badge>
      </span>
      <span role="cell" className="tabular-nums" data-testid="pending-date">
        {formatDate(row.date)}
      </span>
      <span role="cell" className="flex min-w-0 items-center gap-1">
        <span className="truncate" title={row.payee} data-testid="pending-payee">
          {row.payee}
        </span>
        <Tooltip content="Edit date / payee / memo">
          <button
            type="button"
            aria-label="Edit date, payee and memo"
            onClick={() => onEdit(row)}
            className="inline-flex h-5 w-5 shrink-0 items-center justify-center rounded-[3px] text-[var(--qv-text-secondary)] opacity-0 hover:bg-[var(--qv-bg-sunken)] focus:opacity-100 group-hover:opacity-100"
          >
            <Pencil size={12} aria-hidden />
          </button>
        </Tooltip>
      </span>
      <span role="cell" className="min-w-0">
        <CategoryPicker className="max-w-full" categories={categories} value={row.categoryId} onChange={(id) => onCategory(row, id)} size="xs" portalFixed ariaLabel="Category" />
      </span>
      <span role="cell" className={`text-right tabular-nums ${amountClass(row.amount)}`} data-testid="pending-amount">
        {formatMoney(row.amount)}
      </span>
      <span role="cell" className="min-w-0 text-[11px]" data-testid="pending-candidate">
        {kind === "match" && match ? (
          <>
            <span className="flex min-w-0 gap-1 text-[12px]">
              <span className="truncate" title={match.localPayee}>
                {match.localPayee}
              </span>
              <span className="shrink-0 text-[var(--qv-text-secondary)]">{scorePercent(match.score)}</span>
            </span>
            <span className="block truncate text-[var(--qv-text-secondary)]">
              {formatDate(match.localDate)}
              {match.localCategoryName ? ` · ${match.localCategoryName}` : ""}
              {" · "}
              <span className={amountClass(match.localAmount)}>{formatMoney(match.localAmount)}</span>
            </span>
          </>
        ) : kind === "suggest" ? (
          <span className="text-[var(--qv-status-warning)]">{possibleMatches(row.allCandidates.length)}</span>
        ) : (
          <span className="text-[var(--qv-text-tertiary)]">No candidate</span>
        )}
      </span>
      <span role="cell" className="flex items-center justify-end gap-1">
        {kind === "match" && match ? (
          <Tooltip content={acceptTooltip(row, match, formatDate)}>
            <Button variant="primary" data-row-action disabled={disabled} onClick={() => onAccept(row)} size="sm">
              Accept
            </Button>
          </Tooltip>
        ) : kind === "suggest" ? (
          <Button data-row-action disabled={disabled} onClick={() => onReview(row)} size="sm">
            Review
          </Button>
        ) : (
          <Button data-row-action disabled={disabled} onClick={() => onAddNew(row)} size="sm">
            Add as new
          </Button>
        )}
        <IconButton
          icon={MoreVertical}
          label="More actions"
          size="sm"
          disabled={disabled}
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            onMenu(row, r.right - 4, r.bottom + 2);
          }}
        />
      </span>
    </div>
  );
});

interface RowEditorProps {
  row: PendingImport;
  saving: boolean;
  /** The width of the pane's visible part. */
  viewWidth: number | undefined;
  onSave: (draft: EditDraft, addAfter: boolean) => void;
  onCancel: () => void;
  onPickCategory: (id: number) => void;
}

function RowEditor({ row, saving, viewWidth, onSave, onCancel, onPickCategory }: RowEditorProps) {
  const kind = pendingKind(row);
  const [draft, setDraft] = useState<EditDraft>(() => ({ date: row.date, payee: row.payee, memo: row.memo ?? "" }));
  const addAfter = kind === "new";
  const ok = canSave(draft) && !saving;
  const submit = () => {
    if (ok) onSave(draft, addAfter);
  };
  const keys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      submit();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onCancel();
    }
  };
  const note = editDateNote(row, formatDate);
  return (
    <div
      role="row"
      data-testid="pending-editor"
      data-pending-row
      data-kind={kind}
      className="border-b border-[var(--qv-border-subtle)] bg-[var(--qv-accent-soft)] px-3 py-1.5 text-[12px] text-[var(--qv-text-primary)]"
    >
      <div className="grid items-start gap-x-2" style={{ gridTemplateColumns: EDIT_COLUMNS }}>
        <span role="cell" className="pt-0.5">
          <Badge tone={KIND_TONE[kind]}>{KIND_BADGE[kind]}</Badge>
        </span>
        <span role="cell" className="min-w-0">
          <DateInput value={draft.date} onChange={(date) => setDraft((d) => ({ ...d, date }))} onKeyDown={keys} aria-label="Transaction date" />
          <SavedAsHint raw={row.date} />
        </span>
        <span role="cell" className="col-span-2 flex min-w-0 flex-col gap-1">
          <PayeeInput
            value={draft.payee}
            onChange={(payee) => setDraft((d) => ({ ...d, payee }))}
            onSelectSuggestion={(s: PayeeSuggestion) => {
              if (s.categoryId !== null) onPickCategory(s.categoryId);
            }}
            onKeyDown={keys}
            placeholder="Payee"
            ariaLabel="Payee"
            size="xs"
            autoFocus
            selectOnAutoFocus
            portalFixed
          />
          <input
            type="text"
            value={draft.memo}
            onChange={(e) => setDraft((d) => ({ ...d, memo: e.target.value }))}
            onKeyDown={keys}
            placeholder="Memo (optional)"
            aria-label="Memo"
            className={inputClass}
          />
          <span className="truncate text-[11px] text-[var(--qv-text-secondary)]" title={row.payee}>
            Original: {row.payee}
          </span>
        </span>
        <span role="cell" className={`pt-0.5 text-right tabular-nums ${amountClass(row.amount)}`}>
          {formatMoney(row.amount)}
        </span>
        <span role="cell" />
        <span role="cell" className="flex items-center justify-end gap-1">
          <IconButton icon={Check} label={addAfter ? "Save & add to register" : "Save"} tone="success" disabled={!ok} onClick={submit} />
          <IconButton icon={X} label="Cancel" onClick={onCancel} />
        </span>
      </div>
      {note && (
        // Kept inside the part of the table in view when it scrolls sideways.
        <p className="sticky left-3 mt-1 text-[11px] text-[var(--qv-text-secondary)]" style={{ maxWidth: viewWidth ? viewWidth - 24 : undefined }}>
          {note}
        </p>
      )}
    </div>
  );
}
