// The search box at the top of the sidebar: every account's transactions by payee, memo,
// category, amount or check number; a hit opens its register on that row.
import { useQuery } from "@tanstack/react-query";
import { Search } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useClickOutside } from "../components/useClickOutside";
import { globalSearchOptions } from "../api/search";
import { formatDate, formatMoney } from "../lib/format";
import type { ReportTransaction } from "../types/commands";
import type { ViewState } from "./views";

const DEBOUNCE_MS = 200;

/** The text sent for a typed box: trimmed, and only from two characters on. */
export function searchQuery(typed: string): string | null {
  const q = typed.trim();
  return q.length >= 2 ? q : null;
}

/** The second line of a hit: account, category and check number. */
export function hitDetail(h: Pick<ReportTransaction, "accountName" | "categoryName" | "checkNumber">): string {
  let s = h.accountName;
  if (h.categoryName) s += ` · ${h.categoryName}`;
  if (h.checkNumber) s += ` · #${h.checkNumber}`;
  return s;
}

export function GlobalSearch({ onNavigate }: { onNavigate: (v: ViewState) => void }) {
  const [text, setText] = useState("");
  const [query, setQuery] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  useClickOutside([box], open, () => setOpen(false));
  useEffect(() => {
    const t = setTimeout(() => setQuery(searchQuery(text)), DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [text]);
  const hits = useQuery(globalSearchOptions(query));

  const choose = (h: ReportTransaction) => {
    onNavigate({ kind: "ledger", accountId: h.accountId, initialSearch: text.trim(), highlightTxnId: h.id, _ts: Date.now() });
    setText("");
    setQuery(null);
    setOpen(false);
  };
  const showPanel = open && query !== null && searchQuery(text) !== null;
  const list = hits.data ?? [];

  return (
    <div ref={box} className="relative px-2 pt-3">
      <div className="flex items-center gap-1.5 rounded-[6px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-sidebar-hover)] px-2">
        <Search size={13} aria-hidden className="shrink-0 text-[var(--qv-text-sidebar-tertiary)]" />
        <input
          ref={input}
          type="search"
          aria-label="Search all transactions"
          placeholder="Search all transactions…"
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setOpen(true);
          }}
          onFocus={() => setOpen(true)}
          onKeyDown={(e) => {
            if (e.key !== "Escape") return;
            // An empty box lets Escape through (to the drawer it may sit in).
            if (text === "") return;
            e.preventDefault();
            e.stopPropagation();
            e.nativeEvent.stopImmediatePropagation();
            setText("");
            setQuery(null);
            setOpen(false);
            input.current?.blur();
          }}
          className="h-7 min-w-0 flex-1 bg-transparent text-[12px] text-[var(--qv-text-sidebar)] placeholder:text-[var(--qv-text-sidebar-tertiary)] focus:outline-none"
        />
      </div>
      {showPanel ? (
        <div
          data-testid="search-results"
          className="absolute left-2 right-2 top-full z-50 mt-1 max-h-[60vh] overflow-y-auto rounded-[6px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] py-1 text-[var(--qv-text-primary)] shadow-md"
        >
          {hits.isPending ? (
            <p className="px-3 py-2 text-[12px] text-[var(--qv-text-secondary)]">Searching…</p>
          ) : list.length === 0 ? (
            <p className="px-3 py-2 text-[12px] text-[var(--qv-text-secondary)]">No matches.</p>
          ) : (
            <ul>
              {list.map((h) => (
                <li key={h.id}>
                  <button type="button" data-testid="search-hit" onClick={() => choose(h)} className="block w-full px-3 py-1.5 text-left hover:bg-[var(--qv-bg-sunken)] focus:bg-[var(--qv-bg-sunken)]">
                    <span className="flex justify-between gap-2 text-[12px]">
                      <span className="truncate font-medium">{h.payee}</span>
                      <span className={`shrink-0 tabular-nums ${h.amount < 0 ? "text-[var(--qv-amount-negative)]" : "text-[var(--qv-amount-positive)]"}`}>
                        {formatMoney(h.amount)}
                      </span>
                    </span>
                    <span className="flex justify-between gap-2 text-[11px] text-[var(--qv-text-secondary)]">
                      <span className="truncate">{hitDetail(h)}</span>
                      <span className="shrink-0">{formatDate(h.date)}</span>
                    </span>
                    {h.memo ? <span className="block truncate text-[11px] italic text-[var(--qv-text-secondary)]">{h.memo}</span> : null}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : null}
    </div>
  );
}
