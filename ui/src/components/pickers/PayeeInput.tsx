// A payee text field with suggestions from the ledger's history (`search_payees`).
import { useQuery } from "@tanstack/react-query";
import { forwardRef, useEffect, useImperativeHandle, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { payeeSuggestionsOptions } from "../../api/search";
import { formatAmountAbs } from "../../lib/format";
import { useClickOutside } from "../useClickOutside";
import { payeeKeyAction } from "./payeeKeys";
import { afterFrames, useFixedLayer } from "./useFixedLayer";

/** The fields of a payee suggestion the input reads. */
export interface PayeeSuggestion {
  payee: string;
  categoryId: number | null;
  categoryName: string | null;
  lastAmount: number;
  lastMemo: string | null;
}

export interface PayeeInputProps {
  value: string;
  onChange: (text: string) => void;
  onSelectSuggestion?: (s: PayeeSuggestion) => void;
  placeholder?: string;
  size?: "sm" | "xs";
  onKeyDown?: (e: KeyboardEvent<HTMLInputElement>) => void;
  autoFocus?: boolean;
  selectOnAutoFocus?: boolean;
  disabled?: boolean;
  portalFixed?: boolean;
  ariaLabel?: string;
  className?: string;
}

const PAYEE_DEBOUNCE_MS = 250;
const SUGGESTION_LIMIT = 8;

function useDebounced(value: string, ms: number): string {
  const [out, setOut] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setOut(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return out;
}

export const PayeeInput = forwardRef<HTMLInputElement, PayeeInputProps>(function PayeeInput(
  {
    value,
    onChange,
    onSelectSuggestion,
    placeholder,
    size = "sm",
    onKeyDown,
    autoFocus,
    selectOnAutoFocus,
    disabled,
    portalFixed = false,
    ariaLabel,
    className,
  },
  ref,
) {
  const inputRef = useRef<HTMLInputElement>(null);
  useImperativeHandle(ref, () => inputRef.current!, []);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const query = useDebounced(value, PAYEE_DEBOUNCE_MS).trim();

  const suggestions = useQuery({
    ...payeeSuggestionsOptions(query, SUGGESTION_LIMIT),
    enabled: open && query.length >= 2,
    staleTime: 30_000,
  });
  const items = open && query.length >= 2 ? (suggestions.data ?? []) : [];
  const shown = open && items.length > 0;

  useEffect(() => setActive(0), [items.length]);

  useEffect(() => {
    if (!autoFocus) return;
    inputRef.current?.focus();
    if (!selectOnAutoFocus) return;
    return afterFrames(1, () => inputRef.current?.select());
  }, [autoFocus, selectOnAutoFocus]);

  useClickOutside([inputRef, listRef], open, () => setOpen(false));
  const pos = useFixedLayer(inputRef, shown, portalFixed, 0);

  const pick = (s: PayeeSuggestion) => {
    onChange(s.payee);
    onSelectSuggestion?.(s);
    setOpen(false);
  };

  const handleKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const action = payeeKeyAction(e.key, shown, items, active, value);
    switch (action.kind) {
      case "move":
        e.preventDefault();
        setActive(action.index);
        return;
      case "pick":
        e.preventDefault();
        pick(items[active]);
        return;
      case "close":
        e.preventDefault();
        e.stopPropagation();
        e.nativeEvent.stopImmediatePropagation();
        setOpen(false);
        return;
      case "pass":
        onKeyDown?.(e);
    }
  };

  const textClass = size === "xs" ? "text-[11px]" : "text-[12px]";
  const list = shown ? (
    <div
      ref={listRef}
      role="listbox"
      data-testid="payee-suggestions"
      className={`z-[1100] max-h-[264px] overflow-y-auto rounded-[5px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] py-1 shadow-lg ${textClass} ${
        portalFixed ? "fixed" : "absolute left-0 right-0 top-full mt-1"
      }`}
      style={portalFixed ? (pos ? { left: pos.left, top: pos.top, bottom: pos.bottom, width: pos.width } : { display: "none" }) : undefined}
    >
      {items.map((s, i) => (
        <div
          key={`${s.payee}-${i}`}
          role="option"
          aria-selected={i === active}
          onMouseDown={(e) => e.preventDefault()}
          onMouseMove={() => setActive(i)}
          onClick={() => pick(s)}
          className={`cursor-pointer px-2 py-1 ${i === active ? "bg-[var(--qv-accent-soft)]" : ""}`}
        >
          <div className="flex items-center justify-between gap-2">
            <span className="truncate font-semibold text-[var(--qv-text-primary)]">{s.payee}</span>
            <span
              className={`shrink-0 tabular-nums ${s.lastAmount < 0 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-amount-positive)]"}`}
            >
              {formatAmountAbs(s.lastAmount, { showSign: true })}
            </span>
          </div>
          {(s.categoryName || s.lastMemo) && (
            <div className="truncate text-[11px] text-[var(--qv-text-secondary)]">
              {s.categoryName || "Uncategorized"}
              {s.lastMemo ? <span className="ml-2 italic">{s.lastMemo}</span> : null}
            </div>
          )}
        </div>
      ))}
    </div>
  ) : null;

  return (
    <div className={`relative ${className ?? ""}`}>
      <input
        ref={inputRef}
        type="text"
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        aria-label={ariaLabel}
        aria-autocomplete="list"
        aria-expanded={shown}
        autoComplete="off"
        onChange={(e) => {
          const text = e.target.value;
          onChange(text);
          setOpen(text.trim().length >= 2);
        }}
        onKeyDown={handleKey}
        className={`w-full rounded-[3px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-1.5 py-0.5 text-[var(--qv-text-primary)] outline-none focus:border-[var(--qv-border-focus)] disabled:opacity-50 ${textClass}`}
      />
      {list && (portalFixed ? createPortal(list, document.body) : list)}
    </div>
  );
});
