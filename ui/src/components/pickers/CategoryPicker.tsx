// A searchable category list behind a button. The list shows the category tree, an optional
// clear row and optional extra options; keys and mouse both move the active row.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { Tooltip } from "../Tooltip";
import { useClickOutside } from "../useClickOutside";
import type { CategoryNode, PickerCategory } from "./categoryTree";
import {
  buildCategoryTree,
  defaultActiveIndex,
  isSelectable,
  moveActive,
  openingActiveIndex,
  pickerRows,
  type ExtraOption,
  type PickerRow,
} from "./pickerRows";
import { afterFrames, useFixedLayer } from "./useFixedLayer";

export interface CategoryPickerProps {
  categories: readonly PickerCategory[];
  value: number | null;
  onChange: (id: number | null) => void;
  placeholder?: string;
  size?: "sm" | "xs";
  emptyLabel?: string;
  extraOptions?: readonly ExtraOption[];
  extraValue?: string | null;
  onExtraSelect?: (key: string) => void;
  extraGroupLabel?: string;
  autoFocus?: boolean;
  portalFixed?: boolean;
  /** Accessible name of the button. */
  ariaLabel?: string;
  disabled?: boolean;
  className?: string;
}

const ROW_PX = 24;
const NO_ROWS: PickerRow[] = [];

// One tree for every picker over the same list, so a table with a picker in each row builds it once.
const trees = new WeakMap<readonly PickerCategory[], CategoryNode[]>();
function treeOf(categories: readonly PickerCategory[]): CategoryNode[] {
  let tree = trees.get(categories);
  if (!tree) {
    tree = buildCategoryTree(categories);
    trees.set(categories, tree);
  }
  return tree;
}

export function CategoryPicker({
  categories,
  value,
  onChange,
  placeholder = "—",
  size = "sm",
  emptyLabel = "—",
  extraOptions,
  extraValue,
  onExtraSelect,
  extraGroupLabel = "Other",
  autoFocus = false,
  portalFixed = false,
  ariaLabel,
  disabled,
  className,
}: CategoryPickerProps) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  // Scroll the active row into view only after a keyboard or mouse move, not on opening.
  const scrollOnMove = useRef(false);
  // The search text and row count the active row was last chosen for.
  const lastBasis = useRef<{ query: string; count: number } | null>(null);

  // A closed picker shows only its label; the rows are built while it is open.
  const rows = useMemo(
    () => (open ? pickerRows(treeOf(categories), query, emptyLabel, extraOptions, extraGroupLabel) : NO_ROWS),
    [open, categories, query, emptyLabel, extraOptions, extraGroupLabel],
  );
  const textClass = size === "xs" ? "text-[11px]" : "text-[12px]";

  const chosenExtra = extraValue != null ? extraOptions?.find((o) => o.key === extraValue) : undefined;
  const chosen = value != null ? categories.find((c) => c.id === value) : undefined;
  const label = chosenExtra?.label ?? chosen?.fullPath ?? null;

  useEffect(() => {
    if (autoFocus) buttonRef.current?.focus();
  }, [autoFocus]);

  const openWith = (initial: string) => {
    const opened = pickerRows(treeOf(categories), initial, emptyLabel, extraOptions, extraGroupLabel);
    setQuery(initial);
    setActive(initial === "" ? openingActiveIndex(opened, value, extraValue) : defaultActiveIndex(opened));
    lastBasis.current = { query: initial, count: opened.length };
    scrollOnMove.current = false;
    setOpen(true);
  };

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) buttonRef.current?.focus();
  };

  useLayoutEffect(() => {
    if (!open) return;
    const basis = lastBasis.current;
    if (basis && basis.query === query && basis.count === rows.length) return;
    lastBasis.current = { query, count: rows.length };
    setActive(defaultActiveIndex(rows));
  }, [open, query, rows]);

  useEffect(() => {
    if (!open) return;
    return afterFrames(portalFixed ? 3 : 1, () => searchRef.current?.focus());
  }, [open, portalFixed]);

  useEffect(() => {
    if (!open || !scrollOnMove.current) return;
    scrollOnMove.current = false;
    listRef.current?.querySelector<HTMLElement>(`[data-row-index="${active}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [open, active]);

  useClickOutside([buttonRef, listRef], open, () => setOpen(false));
  const pos = useFixedLayer(buttonRef, open, portalFixed);

  const pick = (row: PickerRow) => {
    if (row.kind === "category") onChange(row.category.id);
    else if (row.kind === "clear") onChange(null);
    else if (row.kind === "extra") onExtraSelect?.(row.option.key);
    else return false;
    close(true);
    return true;
  };

  const onButtonKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (open) return;
    if (e.key === "Enter" || e.key === " " || e.key === "ArrowDown") {
      e.preventDefault();
      openWith("");
    } else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      openWith(e.key);
    }
  };

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      scrollOnMove.current = true;
      setActive((i) => moveActive(rows, i, e.key === "ArrowDown" ? 1 : -1));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const row = rows[active];
      if (row && pick(row)) {
        e.stopPropagation();
        e.nativeEvent.stopImmediatePropagation();
      }
    } else if (e.key === "Tab") {
      const row = rows[active];
      if (row && isSelectable(row)) {
        e.preventDefault();
        pick(row);
      } else {
        setOpen(false);
      }
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      e.nativeEvent.stopImmediatePropagation();
      close(true);
    }
  };

  const keepFocus = (e: MouseEvent) => e.preventDefault();

  const list = open ? (
    <div
      ref={listRef}
      data-testid="category-picker-list"
      className={`z-[1100] rounded-[5px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] shadow-lg ${textClass} ${
        portalFixed ? "fixed" : "absolute left-0 top-full mt-1 min-w-[224px]"
      }`}
      style={portalFixed ? (pos ? { left: pos.left, top: pos.top, bottom: pos.bottom, width: pos.width } : { display: "none" }) : undefined}
    >
      <div className="border-b border-[var(--qv-border-subtle)] p-1">
        <input
          ref={searchRef}
          type="text"
          value={query}
          placeholder="Search categories..."
          aria-label="Search categories"
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onSearchKey}
          className="w-full rounded-[3px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-app)] px-1.5 py-0.5 text-[var(--qv-text-primary)] outline-none focus:border-[var(--qv-border-focus)]"
        />
      </div>
      <div role="listbox" className="max-h-[264px] overflow-y-auto py-1">
        {rows.map((row, i) => (
          <PickerRowView
            key={rowKey(row, i)}
            row={row}
            index={i}
            active={i === active}
            onHover={() => {
              if (isSelectable(row) && i !== active) {
                scrollOnMove.current = true;
                setActive(i);
              }
            }}
            onPick={() => pick(row)}
            onMouseDown={keepFocus}
          />
        ))}
      </div>
    </div>
  ) : null;

  return (
    <div className={`relative inline-block ${className ?? ""}`}>
      <button
        ref={buttonRef}
        type="button"
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={ariaLabel}
        onClick={() => (open ? setOpen(false) : openWith(""))}
        onKeyDown={onButtonKey}
        className={`inline-flex w-full min-w-0 items-center justify-between gap-1 rounded-[3px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-1.5 py-0.5 text-left hover:border-[var(--qv-border-hover)] disabled:opacity-50 ${textClass}`}
      >
        <span className={`truncate ${label === null ? "text-[var(--qv-text-tertiary)]" : "text-[var(--qv-text-primary)]"}`}>{label ?? placeholder}</span>
        <span aria-hidden className="text-[var(--qv-text-tertiary)]">
          ▾
        </span>
      </button>
      {list && (portalFixed ? createPortal(list, document.body) : list)}
    </div>
  );
}

function rowKey(row: PickerRow, i: number): string {
  switch (row.kind) {
    case "category":
      return `c${row.category.id}`;
    case "extra":
      return `x${row.option.key}`;
    default:
      return `${row.kind}${i}`;
  }
}

interface RowViewProps {
  row: PickerRow;
  index: number;
  active: boolean;
  onHover: () => void;
  onPick: () => void;
  onMouseDown: (e: MouseEvent) => void;
}

function PickerRowView({ row, index, active, onHover, onPick, onMouseDown }: RowViewProps) {
  const base = "flex items-center truncate px-2";
  const style = { height: ROW_PX };
  const activeClass = active ? "bg-[var(--qv-accent-soft)]" : "";
  if (row.kind === "heading") {
    return (
      <div data-row-index={index} style={style} className={`${base} text-[11px] font-semibold uppercase tracking-wide text-[var(--qv-text-tertiary)]`}>
        {row.label}
      </div>
    );
  }
  if (row.kind === "empty") {
    return (
      <div data-row-index={index} style={style} className={`${base} text-[var(--qv-text-tertiary)]`}>
        No matches
      </div>
    );
  }
  const common = {
    "data-row-index": index,
    role: "option",
    "aria-selected": active,
    onMouseMove: onHover,
    onMouseDown,
    onClick: onPick,
  } as const;
  if (row.kind === "clear") {
    return (
      <div {...common} style={style} className={`${base} cursor-pointer italic text-[var(--qv-text-secondary)] ${activeClass}`}>
        {row.label}
      </div>
    );
  }
  if (row.kind === "extra") {
    return (
      <div {...common} style={style} className={`${base} cursor-pointer text-[var(--qv-text-primary)] ${activeClass}`}>
        {row.option.label}
      </div>
    );
  }
  return (
    <Tooltip content={row.category.fullPath} delay={600}>
      <div
        {...common}
        style={{ ...style, paddingLeft: 8 + 12 * row.depth }}
        className={`${base} cursor-pointer text-[var(--qv-text-primary)] ${row.depth === 0 ? "font-semibold" : ""} ${activeClass}`}
      >
        {row.category.name}
      </div>
    </Tooltip>
  );
}
