// The register of one account: filter bar, column header, entry row, the virtualised rows
// in 500-row pages, row actions, bulk actions, CSV export, the downloaded transactions waiting
// for review and the footer.
import {
  useInfiniteQuery,
  usePrefetchInfiniteQuery,
  usePrefetchQuery,
  useQuery,
  useQueryClient,
} from "@tanstack/react-query";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Loader2, Plus } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { accountQueryOptions, accountsQueryOptions } from "../../api/accounts";
import { runGuarded } from "../../lib/guard";
import { fetchRegisterPage, fetchSplits, useBulkSetStatus, useCreateTransaction, useDeleteTransaction, useDeleteTransactions, useSetTransactionStatus, useUnconvertTransfer } from "./api/transactions";
import { categoriesQueryOptions } from "../../api/categories";
import { errorMessage, type JsonTextParts } from "../../lib/command-client";
import { exportFileName, saveCsvExport } from "../../lib/csv";
import { formatMoney, plural, todayIso } from "../../lib/format";
import { refreshAfterTransactionChange } from "../../lib/queryClient";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ViewHeader } from "../../components/ViewHeader";
import { showToast } from "../../lib/toast";
import { ContextMenu, type ContextMenuItem } from "../../components/pickers";
import { useContextMenu } from "../../components/pickers/useContextMenu";
import { replaceRow } from "./cache";
import { checkRefTypesOptions, clearedBalanceOptions } from "./api/account-figures";
import { listingOptions, transactionKeys } from "./api/listing";
import { EXPORT_STRETCHES, pagedRegisterCsvJson } from "./exportCsv";
import { exportStretchReader } from "./exportWorkers";
import { RecordDialog } from "../investments/RecordDialog";
import { linkedCashOptions } from "../../api/linked-cash";
import { formAmountsOf, formAmount, type PendingEdit } from "./form";
import { InlineRowEditor, type EditField } from "./InlineRowEditor";
import { PendingImportsPane } from "./pending/PendingImportsPane";
import { pendingImportsOptions } from "./api/pending-imports";
import { EntryRow } from "./EntryRow";
import { RegisterFilterBar } from "./RegisterFilterBar";
import { CompactRow, GridRow, type RowHandlers } from "./RegisterRows";
import {
  activeFilterCount,
  categoryPaths,
  defaultFilter,
  deleteMessage,
  futureDividerIndex,
  nextSort,
  OVERSCAN,
  PREFETCH_ROWS,
  PULSE_MS,
  ROW_HEIGHT_COMPACT,
  ROW_HEIGHT_GRID,
  rowFlags,
  toggledStatus,
  unlinkMessage,
  WATCHDOG_MS,
} from "./registerLogic";
import { gridLayout, isTightPanel, logError, PINNED, PINNED_FIRST, PINNED_LAST, reportActionFailure, useIsNarrow } from "./shared";
import { SplitEditor } from "./SplitEditor";
import { TransactionSheet } from "./TransactionSheet";
import type { Account, Category, NewTransaction, SortDir, SortKey, Transaction, TransactionFilter } from "./types";

export interface RegisterViewProps {
  accountId: number;
  initialSearch?: string | null;
  highlightTxnId?: number | null;
  /** A navigation time stamp: a new value counts as a new navigation to this screen. */
  navTs?: number | null;
}

const NO_ACCOUNTS: Account[] = [];
const NO_CATEGORIES: Category[] = [];
const INITIAL_LIST_RECT = { width: 0, height: typeof window !== "undefined" ? window.innerHeight : 0 };





export function RegisterView({ accountId, initialSearch = null, highlightTxnId = null, navTs = null }: RegisterViewProps) {
  const qc = useQueryClient();
  const [filter, setFilter] = useState<TransactionFilter>(() => defaultFilter(accountId, initialSearch || null));

  // The first page and the account are asked for while the screen renders; the observers below
  // would send them only after the first commit and paint. A cached or running fetch is reused.
  const listingOpts = useMemo(() => listingOptions(filter), [filter]);
  usePrefetchInfiniteQuery(listingOpts);
  // The pane below the list mounts only with the account; its list, the longest read after the
  // first page (thousands of rows after a first sync), is asked for next.
  usePrefetchQuery(useMemo(() => pendingImportsOptions(accountId), [accountId]));
  const accountOpts = useMemo(() => accountQueryOptions(qc, accountId), [qc, accountId]);
  usePrefetchQuery(accountOpts);
  // The reads of the chrome and the footer go out with the first page, not after the first
  // commit, so their answers are not still landing while the rows are drawn.
  usePrefetchQuery(categoriesQueryOptions);
  const clearedOpts = useMemo(() => clearedBalanceOptions(accountId), [accountId]);
  usePrefetchQuery(clearedOpts);

  const narrow = useIsNarrow();
  const accountsQ = useQuery(accountsQueryOptions);
  const accountQ = useQuery({ ...accountOpts, refetchOnMount: true });
  const categoriesQ = useQuery(categoriesQueryOptions);
  const clearedQ = useQuery(clearedOpts);

  const account = accountQ.data;
  const isInvestment = account?.accountType === "investment";
  if (account && !isInvestment) {
    const refTypes = checkRefTypesOptions(accountId);
    if (qc.getQueryState(refTypes.queryKey) === undefined) void qc.prefetchQuery(refTypes);
  }
  const linkedQ = useQuery({ ...linkedCashOptions(accountId), enabled: isInvestment });
  const linked = useMemo(() => new Set((linkedQ.data ?? []).map((l) => l.transactionId)), [linkedQ.data]);
  const accounts = accountsQ.data ?? NO_ACCOUNTS;
  const categories = categoriesQ.data ?? NO_CATEGORIES;
  const paths = useMemo(() => categoryPaths(categoriesQ.data), [categoriesQ.data]);

  const [pulseId, setPulseId] = useState<number | null>(highlightTxnId);
  const [pulsing, setPulsing] = useState(false);
  const firstNav = useRef(true);
  useEffect(() => {
    if (firstNav.current) {
      firstNav.current = false;
      return;
    }
    setFilter((f) => ({ ...f, search: initialSearch || null }));
    setPulseId(highlightTxnId);
    setPulsing(false);
  }, [initialSearch, highlightTxnId, navTs]);

  const listing = useInfiniteQuery({ ...listingOpts, refetchOnMount: true });
  const rows = useMemo(() => listing.data?.pages.flatMap((p) => p.transactions) ?? [], [listing.data]);
  const total = listing.data?.pages[0]?.totalCount ?? 0;
  const { hasNextPage, isFetching, fetchNextPage } = listing;

  // A fetch that hangs is logged, cancelled and re-sent once; it is never retried in a loop.
  const watchdogUsed = useRef(false);
  useEffect(() => {
    if (!isFetching) return;
    if (watchdogUsed.current) return;
    const key = transactionKeys.listing(filter);
    const t = setTimeout(() => {
      watchdogUsed.current = true;
      logError("register watchdog: transactions fetch unsettled after 15s; cancelling and refetching");
      void qc
        .cancelQueries({ queryKey: key, exact: true })
        .then(() => qc.refetchQueries({ queryKey: key, exact: true }))
        .finally(() => {
          watchdogUsed.current = false;
        });
    }, WATCHDOG_MS);
    return () => clearTimeout(t);
  }, [isFetching, filter, qc]);

  const requestNextPage = useCallback(() => {
    if (hasNextPage && !isFetching) void fetchNextPage({ cancelRefetch: false });
  }, [hasNextPage, isFetching, fetchNextPage]);

  // Selection (wide layout only): ids that left the loaded rows leave the selection.
  const [selected, setSelected] = useState<Set<number>>(() => new Set());
  const hasSelection = useRef(false);
  hasSelection.current = selected.size > 0;
  useEffect(() => {
    // With nothing selected there is nothing to drop, and no state update (which would cost a
    // render of the whole register before the new rows are painted).
    if (!hasSelection.current) return;
    setSelected((sel) => {
      if (sel.size === 0) return sel;
      const ids = new Set(rows.map((r) => r.id));
      const next = new Set([...sel].filter((id) => ids.has(id)));
      return next.size === sel.size ? sel : next;
    });
  }, [rows]);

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
  const [deleteTarget, setDeleteTarget] = useState<Transaction | null>(null);
  const [unlinkTarget, setUnlinkTarget] = useState<Transaction | null>(null);
  const [bulkDelete, setBulkDelete] = useState(false);
  const { menu, open: openMenu, close: closeMenu } = useContextMenu<Transaction>();
  // Where focus goes once the rows are drawn after an edit, a delete or a bulk change: a row by
  // id, or the list itself.
  // An editor's close moves focus only when it was lost with the editor (not when a press
  // outside put it somewhere else).
  const [focusTarget, setFocusTarget] = useState<{ id: number | null; ifLost?: boolean } | null>(null);
  const [statusBusy, setStatusBusy] = useState<Set<number>>(() => new Set());
  const [dupBusy, setDupBusy] = useState<Set<number>>(() => new Set());
  const [unlinkBusy, setUnlinkBusy] = useState<Set<number>>(() => new Set());
  const setStatusM = useSetTransactionStatus(accountId);
  const bulkStatusM = useBulkSetStatus(accountId);
  const unlinkM = useUnconvertTransfer(accountId);
  const deleteM = useDeleteTransaction(accountId);
  const bulkDeleteM = useDeleteTransactions(accountId);
  const createM = useCreateTransaction(accountId);
  const bulkBusyRef = useRef(false);
  const bulkBusy = bulkStatusM.isPending;

  const refresh = useCallback(
    (touchesOthers: boolean) => refreshAfterTransactionChange(qc, touchesOthers ? {} : { accountId }),
    [qc, accountId],
  );

  const withBusy = (setter: React.Dispatch<React.SetStateAction<Set<number>>>, id: number, on: boolean) =>
    setter((s) => {
      const n = new Set(s);
      if (on) n.add(id);
      else n.delete(id);
      return n;
    });

  const setStatusAsync = setStatusM.mutateAsync;
  const statusBusyRef = useRef(statusBusy);
  statusBusyRef.current = statusBusy;
  const toggleStatus = useCallback(
    async (row: Transaction) => {
      if (statusBusyRef.current.has(row.id)) return;
      const status = toggledStatus(row.status);
      withBusy(setStatusBusy, row.id, true);
      await setStatusAsync({ id: row.id, status }).catch((e) => reportActionFailure("Status change", e));
      withBusy(setStatusBusy, row.id, false);
    },
    [setStatusAsync],
  );

  const bulkStatus = async (status: "cleared" | "uncleared") => {
    if (bulkBusy || selected.size === 0) return;
    const ids = [...selected];
    await runGuarded(bulkBusyRef, () => bulkStatusM.mutateAsync({ ids, status }).catch((e) => reportActionFailure("Bulk status change", e)));
    setFocusTarget({ id: rows.find((r) => selected.has(r.id))?.id ?? null });
  };

  const confirmDelete = async () => {
    const row = deleteTarget;
    setDeleteTarget(null);
    if (!row) return;
    try {
      const at = rows.findIndex((r) => r.id === row.id);
      const neighbour = rows[at + 1] ?? rows[at - 1] ?? null;
      await deleteM.mutateAsync({ id: row.id, touchesOthers: rowFlags(row, isInvestment, false).touchesOtherAccounts });
      if (sheet?.mode === "edit" && sheet.id === row.id) setSheet(null);
      if (editing?.id === row.id) setEditing(null);
      setFocusTarget({ id: neighbour?.id ?? null });
    } catch (e) {
      reportActionFailure("Delete", e);
    }
  };

  const confirmBulkDelete = async () => {
    setBulkDelete(false);
    const ids = [...selected];
    const byId = new Map(rows.map((r) => [r.id, r]));
    const touches = ids.some((id) => {
      const r = byId.get(id);
      return r ? rowFlags(r, isInvestment, false).touchesOtherAccounts : false;
    });
    const lastAt = Math.max(...ids.map((id) => rows.findIndex((r) => r.id === id)));
    const after = rows.slice(lastAt + 1).find((r) => !selected.has(r.id)) ?? [...rows].reverse().find((r) => !selected.has(r.id));
    const { deleted: ok, failed } = await bulkDeleteM.mutateAsync({ ids, touchesOthers: touches });
    setSelected((s) => new Set([...s].filter((id) => !ok.includes(id))));
    setFocusTarget({ id: after?.id ?? null });
    if (failed.length > 0) {
      const first = errorMessage(failed[0]);
      logError(`Bulk delete: ${failed.length} of ${ids.length} failed: ${first}`);
      showToast(`Deleted ${ok.length} of ${ids.length}`, first, "error");
    }
  };

  const confirmUnlink = async () => {
    const row = unlinkTarget;
    setUnlinkTarget(null);
    if (!row) return;
    withBusy(setUnlinkBusy, row.id, true);
    await unlinkM.mutateAsync(row).catch((e) => reportActionFailure("Remove transfer link", e));
    withBusy(setUnlinkBusy, row.id, false);
  };

  const duplicate = async (row: Transaction) => {
    if (dupBusy.has(row.id)) return;
    withBusy(setDupBusy, row.id, true);
    await duplicateOf(row).catch((e) => reportActionFailure("Duplicate", e));
    withBusy(setDupBusy, row.id, false);
  };

  /** Saves a copy of `row` dated today, with its splits (their transfer legs by account). */
  const duplicateOf = async (row: Transaction) => {
    let splits: NewTransaction["splits"] = null;
    if (row.hasSplits) {
      const stored = await fetchSplits(row.id);
      splits = stored.map((s) => {
        const linked = s.transferTransactionId !== null;
        if (linked && s.transferAccountId === null) {
          logError(
            `Split leg ${s.id} is linked (mirror ${s.transferTransactionId}) but carries no transferAccountId; the duplicate's leg falls back to its stored name`,
          );
        }
        const target = linked ? s.transferAccountId : null;
        return {
          categoryId: s.categoryId,
          amount: s.amount,
          memo: s.memo,
          transferToAccountId: target,
          transferAccountName: target === null ? s.transferAccountName : null,
        };
      });
    }
    const amounts = formAmountsOf(row.amount);
    const input: NewTransaction = {
      accountId,
      date: todayIso(),
      payee: row.payee.trim(),
      memo: row.memo && row.memo.trim() !== "" ? row.memo.trim() : null,
      checkNumber: null,
      categoryId: splits ? null : row.categoryId,
      amount: formAmount(amounts),
      transferToAccountId: null,
      splits: splits && splits.length > 0 ? splits : null,
    };
    await createM.mutateAsync(input);
    showToast("Transaction duplicated");
  };

  const exportCsv = async () => {
    if (!account) return;
    try {
      const stretches = exportStretchReader(EXPORT_STRETCHES);
      let content: JsonTextParts;
      try {
        content = await pagedRegisterCsvJson(account.name, filter, fetchRegisterPage, stretches.read);
      } finally {
        stretches.close();
      }
      await saveCsvExport(exportFileName(`Ledger_${account.name}`, filter.dateFrom, filter.dateTo), content);
    } catch (e) {
      console.error("Register export failed", e);
      showToast("Export failed", errorMessage(e), "error");
    }
  };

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
      onDelete: (row) => setDeleteTarget(row),
      onToggleStatus: (row) => void toggleStatus(row),
      onSelect: (row, on) =>
        setSelected((s) => {
          const n = new Set(s);
          if (on) n.add(row.id);
          else n.delete(row.id);
          return n;
        }),
      onContextMenu: openMenu,
      onOpenSheet: (row) => setSheet({ mode: "edit", id: row.id }),
      onRecordAsTrade: (row) => setTradeRow(row),
    }),
    [isInvestment, toggleStatus, setEditing, setSheet],
  );

  // The virtual list.
  const listRef = useRef<HTMLDivElement>(null);
  const headRef = useRef<HTMLDivElement>(null);
  const rowHeight = narrow ? ROW_HEIGHT_COMPACT : ROW_HEIGHT_GRID;
  // A new key function makes the virtualizer rebuild the estimates of every loaded row, so it
  // changes only with the rows and the row height (a switch of layout re-estimates them).
  const estimateSize = useCallback(() => rowHeight, [rowHeight]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const getItemKey = useCallback((i: number) => rows[i]?.id ?? i, [rows, rowHeight]);
  // The first frame with rows draws only the rows in view; the overscan follows a frame later.
  const [overscan, setOverscan] = useState(0);
  const hasRows = rows.length > 0;
  useEffect(() => {
    if (!hasRows) return;
    const id = requestAnimationFrame(() => setOverscan(OVERSCAN));
    return () => cancelAnimationFrame(id);
  }, [hasRows]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => listRef.current,
    estimateSize,
    overscan,
    getItemKey,
    // The list mounts in the same render as its first rows when the account and the page
    // arrive together; sized by the window until it is measured, those rows show at once
    // instead of one render later.
    initialRect: INITIAL_LIST_RECT,
  });
  const items = virtualizer.getVirtualItems();
  const focusList = useCallback(() => listRef.current?.focus(), []);
  useEffect(() => {
    if (!focusTarget) return;
    const list = listRef.current;
    if (!list) return;
    const active = document.activeElement;
    if (focusTarget.ifLost && active && active !== document.body && !list.contains(active)) {
      setFocusTarget(null);
      return;
    }
    if (focusTarget.id === null) {
      list.focus();
      setFocusTarget(null);
      return;
    }
    const el = list.querySelector<HTMLElement>(`[data-testid="register-row"][data-id="${focusTarget.id}"]`);
    if (el) {
      el.focus();
      setFocusTarget(null);
      return;
    }
    const index = rows.findIndex((r) => r.id === focusTarget.id);
    if (index >= 0) virtualizer.scrollToIndex(index, { align: "auto" });
    else {
      list.focus();
      setFocusTarget(null);
    }
  }, [focusTarget, items, rows, virtualizer]);
  const lastIndex = items.length > 0 ? items[items.length - 1].index : -1;
  useEffect(() => {
    if (rows.length > 0 && lastIndex >= rows.length - 1 - OVERSCAN) requestNextPage();
  }, [lastIndex, rows.length, requestNextPage]);

  const [scrollbarW, setScrollbarW] = useState(0);
  const [listWidth, setListWidth] = useState(0);
  useLayoutEffect(() => {
    const el = listRef.current;
    if (!el) return;
    const measure = () => {
      setScrollbarW(el.offsetWidth - el.clientWidth);
      setListWidth(el.clientWidth);
    };
    measure();
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, [narrow, account !== undefined]);
  const layout = gridLayout(isInvestment, isTightPanel(listWidth, isInvestment));
  const template = layout.template;

  // The header follows the list sideways; the pinned columns are shifted back by what is
  // left to scroll, so they stay at the right edge.
  const rootRef = useRef<HTMLDivElement>(null);
  const syncSideways = useCallback(() => {
    const el = listRef.current;
    if (!el) return;
    const left = el.scrollLeft;
    const pin = Math.min(0, left - Math.max(0, el.scrollWidth - el.clientWidth));
    if (headRef.current) headRef.current.style.transform = `translateX(${-left}px)`;
    rootRef.current?.style.setProperty("--qr-pin", `${pin}px`);
  }, []);
  useLayoutEffect(syncSideways, [syncSideways, listWidth, layout.minWidth, narrow, account !== undefined]);

  const onScroll = () => {
    const el = listRef.current;
    if (!el) return;
    requestAnimationFrame(syncSideways);
    if (el.scrollHeight - el.scrollTop - el.clientHeight < PREFETCH_ROWS * rowHeight) requestNextPage();
  };

  // A field that takes focus under the pinned columns, or left of the view, is scrolled into
  // the part of the grid that shows.
  const revealFocused = (e: React.FocusEvent) => {
    const el = listRef.current;
    const target = e.target as HTMLElement;
    if (narrow || !el || el.scrollWidth <= el.clientWidth || target.closest(`.${PINNED}`)) return;
    // Controls only: a row that takes focus keeps the scroll it has.
    if (!target.matches("input, button, select, textarea, a[href]")) return;
    if (!target.closest('[data-testid="entry-row"], [data-testid="inline-editor"], [data-testid="register-row"], [data-testid="column-header"]')) return;
    const view = el.getBoundingClientRect();
    const box = target.getBoundingClientRect();
    const right = view.left + el.clientWidth - layout.pinnedWidth;
    if (box.right > right) el.scrollLeft += Math.min(box.right - right, box.left - view.left);
    else if (box.left < view.left) {
      el.scrollLeft -= view.left - box.left;
      // Near the start, show the start (the select column too).
      if (el.scrollLeft < 48) el.scrollLeft = 0;
    }
    syncSideways();
  };

  // The navigation's transaction: page until it is loaded, centre it, pulse for 3 s.
  useEffect(() => {
    if (pulseId === null || pulsing) return;
    const index = rows.findIndex((r) => r.id === pulseId);
    if (index < 0) {
      if (hasNextPage && !isFetching) void fetchNextPage({ cancelRefetch: false });
      return;
    }
    virtualizer.scrollToIndex(index, { align: "center" });
    setPulsing(true);
  }, [pulseId, pulsing, rows, hasNextPage, isFetching, fetchNextPage, virtualizer]);
  useEffect(() => {
    if (!pulsing) return;
    const t = setTimeout(() => {
      setPulseId(null);
      setPulsing(false);
    }, PULSE_MS);
    return () => clearTimeout(t);
  }, [pulsing]);

  // A highlighted row outside the visible part of the list is scrolled to the centre.
  useEffect(() => {
    if (hoverMatch === null) return;
    const el = listRef.current;
    const index = rows.findIndex((r) => r.id === hoverMatch);
    if (!el || index < 0) return;
    const top = index * rowHeight;
    if (top < el.scrollTop || top + rowHeight > el.scrollTop + el.clientHeight) virtualizer.scrollToIndex(index, { align: "center" });
  }, [hoverMatch, rows, rowHeight, virtualizer]);

  const today = todayIso();
  const dividerAt = futureDividerIndex(rows, filter, today);
  const sortClick = useCallback((key: SortKey, first?: SortDir) => setFilter((f) => ({ ...f, ...nextSort(f, key, first) })), []);
  // Stable callbacks keep the memoised header, filter bar and entry row out of the renders
  // that only bring rows.
  const exportRef = useRef(exportCsv);
  exportRef.current = exportCsv;
  const onExport = useCallback(() => void exportRef.current(), []);

  if (!account) {
    return <div className="p-6 text-[13px] text-[var(--qv-text-secondary)]">Loading...</div>;
  }

  const subtitle = `${account.institution || "—"} · Balance: ${formatMoney(account.balanceThroughToday)}`;
  const selectionActions =
    !narrow && selected.size > 0 ? (
      <>
        <span className="text-[12px] text-[var(--qv-text-secondary)]" data-testid="selection-count">
          {selected.size} selected
        </span>
        <HeaderButton disabled={bulkBusy} onClick={() => void bulkStatus("cleared")}>
          Mark Cleared
        </HeaderButton>
        <HeaderButton disabled={bulkBusy} onClick={() => void bulkStatus("uncleared")}>
          Mark Uncleared
        </HeaderButton>
        <HeaderButton danger onClick={() => setBulkDelete(true)}>
          Delete
        </HeaderButton>
        <HeaderButton onClick={() => setSelected(new Set())}>Clear</HeaderButton>
      </>
    ) : null;

  const filterActive = activeFilterCount(filter) > 0;
  let empty: React.ReactNode = null;
  if (rows.length === 0) {
    if (listing.isPending) {
      empty = (
        <div className="flex items-center justify-center gap-2 p-8 text-[13px] text-[var(--qv-text-secondary)]">
          <Loader2 size={14} className="animate-spin" aria-hidden /> Loading transactions…
        </div>
      );
    } else if (filterActive) {
      empty = <p className="p-8 text-center text-[13px] text-[var(--qv-text-secondary)]">No transactions match the current filters.</p>;
    } else {
      empty = (
        <div className="p-8 text-center">
          <p className="text-[14px] font-medium text-[var(--qv-text-primary)]">No transactions yet</p>
          <p className="mt-1 text-[12px] text-[var(--qv-text-secondary)]">Add one in the entry row above, or import from Quicken with a QIF file.</p>
        </div>
      );
    }
  }

  const menuRow = menu?.target;
  const menuItems: ContextMenuItem[] = [];
  if (menuRow) {
    const f = rowFlags(menuRow, isInvestment, linked.has(menuRow.id));
    menuItems.push({ label: "Edit", action: () => (narrow ? setSheet({ mode: "edit", id: menuRow.id }) : setEditing({ id: menuRow.id, field: "payee" })) });
    if (f.canEditSplits) menuItems.push({ label: "Edit splits…", action: () => handlers.onEditSplits(menuRow) });
    if (f.isTransfer) menuItems.push({ label: "Remove transfer link…", action: () => setUnlinkTarget(menuRow), disabled: unlinkBusy.has(menuRow.id) });
    if (f.canDuplicate) menuItems.push({ label: "Duplicate", action: () => void duplicate(menuRow), disabled: dupBusy.has(menuRow.id) });
    menuItems.push({
      label: menuRow.status === "cleared" ? "Mark uncleared" : "Mark cleared",
      action: () => void toggleStatus(menuRow),
      disabled: statusBusy.has(menuRow.id),
    });
    if (f.canRecordAsTrade) menuItems.push({ label: "Record as investment trade…", action: () => setTradeRow(menuRow) });
    if (f.isLinkedTrade) menuItems.push({ label: "Recorded as investment trade ✓", action: () => undefined, disabled: true });
    menuItems.push({ separator: true });
    menuItems.push({ label: "Delete", action: () => setDeleteTarget(menuRow), danger: true });
  }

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
        {empty}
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
                {vi.index === dividerAt && (
                  <div data-testid="future-divider" className="pointer-events-none absolute inset-x-0 top-0 z-[1] border-t-2 border-[var(--qv-accent)]">
                    <span className="absolute -top-2 left-2 rounded bg-[var(--qv-accent)] px-1 text-[10px] font-semibold text-white">
                      {filter.sortDir === "asc" ? "Future ↓" : "Future ↑"}
                    </span>
                  </div>
                )}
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
                    statusBusy={statusBusy.has(row.id)}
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
                    statusBusy={statusBusy.has(row.id)}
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
      <footer className="flex flex-wrap items-center gap-x-3 gap-y-1 border-t border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-3 py-1.5 text-[11px] text-[var(--qv-text-secondary)]">
        <span data-testid="footer-count">
          {`Showing ${total.toLocaleString()} ${plural(total, "transaction", "transactions")}`}
          {selected.size > 0 && !narrow ? ` · ${selected.size.toLocaleString()} selected` : ""}
        </span>
        {clearedQ.data !== undefined && <span data-testid="footer-cleared">Cleared: {formatMoney(clearedQ.data)}</span>}
        {isFetching && (
          <span className="inline-flex items-center gap-1" data-testid="footer-refreshing">
            <Loader2 size={11} className="animate-spin" aria-hidden /> refreshing
          </span>
        )}
        <span className="ml-auto" data-testid="footer-sort">
          {`Sorted by ${filter.sortBy} (${filter.sortDir})`}
          {filter.sortBy !== "date" ? " · balance column reflects chronological order" : ""}
        </span>
      </footer>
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
            void toggleStatus(sheetRow);
          }}
          onDelete={() => sheetRow && setDeleteTarget(sheetRow)}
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
      <ConfirmDialog
        open={deleteTarget !== null}
        title="Delete transaction?"
        message={deleteTarget ? deleteMessage(deleteTarget) : ""}
        confirmLabel="Delete"
        tone="danger"
        irreversible
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleteTarget(null)}
      />
      <ConfirmDialog
        open={unlinkTarget !== null}
        title="Remove transfer link?"
        message={unlinkTarget ? unlinkMessage(unlinkTarget) : ""}
        confirmLabel="Remove link"
        onConfirm={() => void confirmUnlink()}
        onCancel={() => setUnlinkTarget(null)}
      />
      <ConfirmDialog
        open={bulkDelete}
        title={`Delete ${selected.size} ${plural(selected.size, "transaction", "transactions")}?`}
        message={`The selected transactions will be permanently deleted. This cannot be undone.${selectedHasTransfer ? " Selections that are part of a transfer delete both sides." : ""}`}
        confirmLabel="Delete"
        tone="danger"
        irreversible
        onConfirm={() => void confirmBulkDelete()}
        onCancel={() => setBulkDelete(false)}
      />
    </div>
  );
}

function HeaderButton({ children, onClick, disabled, danger }: { children: React.ReactNode; onClick: () => void; disabled?: boolean; danger?: boolean }) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className={`rounded-[5px] border px-2 py-1 text-[12px] disabled:opacity-50 ${
        danger ? "border-[var(--qv-status-danger)] text-[var(--qv-status-danger)]" : "border-[var(--qv-border-strong)] text-[var(--qv-text-primary)]"
      }`}
    >
      {children}
    </button>
  );
}

interface ColumnDef {
  label: string;
  key?: SortKey;
  first?: SortDir;
  align?: "right" | "center";
  pinned?: "first" | "middle" | "last";
}

const pinClass = (p: ColumnDef["pinned"]) => (p === "first" ? PINNED_FIRST : p === "last" ? PINNED_LAST : p ? PINNED : "");

const ColumnHeader = memo(function ColumnHeader({
  template,
  isInvestment,
  filter,
  onSort,
}: {
  template: string;
  isInvestment: boolean;
  filter: TransactionFilter;
  onSort: (key: SortKey, first?: SortDir) => void;
}) {
  const cols: ColumnDef[] = [
    { label: "" },
    { label: "Date", key: "date" },
    ...(isInvestment ? [] : [{ label: "Check #", key: "check" as SortKey }]),
    { label: isInvestment ? "Description" : "Payee", key: "payee" },
    { label: "Memo", key: "memo" },
    { label: isInvestment ? "Transfer" : "Category", key: "category" },
    { label: "Payment", key: "amount", first: "asc", align: "right", pinned: "first" },
    { label: "Deposit", key: "amount", first: "desc", align: "right", pinned: "middle" },
    ...(isInvestment ? [] : [{ label: "Balance", align: "right" as const, pinned: "middle" as const }]),
    { label: "Clr", key: "status", align: "center", pinned: "middle" },
    { label: "", pinned: "last" },
  ];
  return (
    <div
      role="row"
      data-testid="column-header"
      className="grid h-7 items-center gap-x-1 bg-[var(--qv-bg-surface)] px-1 text-[11px] font-semibold text-[var(--qv-text-secondary)]"
      style={{ gridTemplateColumns: template }}
    >
      {cols.map((c, i) => {
        const active = c.key !== undefined && filter.sortBy === c.key;
        const arrow = active ? (filter.sortDir === "desc" ? " ▼" : " ▲") : "";
        const align = c.align === "right" ? "justify-end text-right" : c.align === "center" ? "justify-center" : "";
        if (!c.key) {
          return (
            <span key={i} role="columnheader" className={`flex items-center self-stretch whitespace-nowrap px-1 ${align} ${pinClass(c.pinned)}`}>
              {c.label}
            </span>
          );
        }
        return (
          <button
            key={i}
            type="button"
            role="columnheader"
            onClick={() => onSort(c.key!, c.first)}
            className={`flex min-w-0 items-center self-stretch whitespace-nowrap px-1 hover:text-[var(--qv-text-primary)] ${align} ${pinClass(c.pinned)}`}
          >
            {c.label}
            {arrow}
          </button>
        );
      })}
    </div>
  );
});
