// Pieces the report tabs share: the panel frame, money cells, the period and month pickers and
// the account filter.
import { Calendar, ChevronDown } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useClickOutside } from "../../components/useClickOutside";
import { formatMoney, isNegativeAmount } from "../../lib/format";
import { isMonthText, PRESETS, presetLabel, presetWindow, stepMonth, type AccountOption, type Period, type Preset } from "./reportLogic";

export const NEG = "text-[var(--qv-amount-negative)]";
export const POS = "text-[var(--qv-amount-positive)]";
export const BLUE = "text-[var(--qv-text-link)]";

export function Money({ value, tone, className = "" }: { value: number; tone?: "neg" | "pos" | "auto" | "none"; className?: string }) {
  const t = tone ?? "auto";
  const colour = t === "neg" ? NEG : t === "pos" ? POS : t === "auto" && isNegativeAmount(value) ? NEG : "";
  return <span className={`tabular-nums ${colour} ${className}`}>{formatMoney(value)}</span>;
}

export function Panel({ title, right, children, testId }: { title?: ReactNode; right?: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <section data-testid={testId} className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)]">
      {title !== undefined || right ? (
        <div className="flex flex-wrap items-center justify-between gap-2 border-b border-[var(--qv-border-subtle)] px-4 py-2.5">
          <div className="min-w-0 text-[14px] font-semibold text-[var(--qv-text-primary)]">{title}</div>
          {right ? <div className="flex flex-wrap items-center gap-2 text-[12px] text-[var(--qv-text-secondary)]">{right}</div> : null}
        </div>
      ) : null}
      {children}
    </section>
  );
}

export function Note({ children }: { children: ReactNode }) {
  return <p className="px-4 py-6 text-center text-[13px] text-[var(--qv-text-secondary)]">{children}</p>;
}

export function Card({ label, children, note }: { label: string; children: ReactNode; note?: ReactNode }) {
  return (
    <div className="min-w-0 rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] px-4 py-3">
      <div className="text-[11px] font-medium uppercase tracking-wide text-[var(--qv-text-tertiary)]">{label}</div>
      <div className="mt-1 text-[18px] font-semibold">{children}</div>
      {note ? <div className="mt-0.5 text-[12px] text-[var(--qv-text-secondary)]">{note}</div> : null}
    </div>
  );
}

export const th = "sticky top-0 z-[1] bg-[var(--qv-bg-sunken)] px-3 py-1.5 text-left text-[11px] font-semibold uppercase tracking-wide text-[var(--qv-text-secondary)]";
export const td = "px-3 py-1.5 text-[13px]";

const field =
  "h-7 rounded-[5px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2 text-[13px] text-[var(--qv-text-primary)]";

export function PeriodPicker({ value, onChange }: { value: Period; onChange: (p: Period) => void }) {
  const [open, setOpen] = useState(false);
  // The custom fields as typed. A field being cleared or typed reads "", and the reports keep the
  // last whole range until both fields hold a date again: an empty date is no range to ask for.
  const [draft, setDraft] = useState({ from: value.from, to: value.to });
  const [shown, setShown] = useState({ from: value.from, to: value.to });
  if (shown.from !== value.from || shown.to !== value.to) {
    setShown({ from: value.from, to: value.to });
    setDraft({ from: value.from, to: value.to });
  }
  const editDate = (which: "from" | "to", text: string) => {
    const next = { ...draft, [which]: text };
    setDraft(next);
    if (next.from !== "" && next.to !== "") onChange({ ...value, ...next });
  };
  const menuRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  useClickOutside([menuRef, buttonRef], open, () => setOpen(false));
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      setOpen(false);
      buttonRef.current?.focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);
  useEffect(() => {
    if (open) menuRef.current?.querySelector<HTMLElement>('[aria-checked="true"]')?.focus();
  }, [open]);
  const choose = (p: Preset) => {
    setOpen(false);
    onChange(p === "custom" ? { ...value, preset: "custom" } : presetWindow(p, new Date()));
    buttonRef.current?.focus();
  };
  const onMenuKey = (e: React.KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const items = Array.from(menuRef.current?.querySelectorAll<HTMLElement>('[role="menuitemradio"]') ?? []);
    const i = items.indexOf(document.activeElement as HTMLElement);
    items[(i + (e.key === "ArrowDown" ? 1 : items.length - 1)) % items.length]?.focus();
  };
  return (
    <div className="flex items-center gap-1.5">
      <div className="relative">
        <button
          ref={buttonRef}
          type="button"
          aria-haspopup="menu"
          aria-expanded={open}
          aria-label={`Period: ${presetLabel(value.preset)}`}
          onClick={() => setOpen((o) => !o)}
          className={`${field} inline-flex items-center gap-1.5 hover:bg-[var(--qv-bg-sunken)]`}
        >
          <Calendar size={13} aria-hidden />
          {presetLabel(value.preset)}
          <ChevronDown size={13} aria-hidden />
        </button>
        {open ? (
          <div
            ref={menuRef}
            role="menu"
            onKeyDown={onMenuKey}
            className="absolute right-0 top-8 z-50 w-44 overflow-hidden rounded-[6px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] py-1 shadow-md"
          >
            {PRESETS.map((p) => (
              <button
                key={p.id}
                type="button"
                role="menuitemradio"
                aria-checked={p.id === value.preset}
                onClick={() => choose(p.id)}
                className={`block w-full px-3 py-1.5 text-left text-[13px] hover:bg-[var(--qv-bg-sunken)] focus:bg-[var(--qv-bg-sunken)] focus:outline-none ${
                  p.id === value.preset ? "font-semibold text-[var(--qv-text-link)]" : "text-[var(--qv-text-primary)]"
                }`}
              >
                {p.label}
              </button>
            ))}
          </div>
        ) : null}
      </div>
      {value.preset === "custom" ? (
        <>
          <input type="date" aria-label="from" className={field} value={draft.from} onChange={(e) => editDate("from", e.target.value)} />
          <span aria-hidden>→</span>
          <input type="date" aria-label="to" className={field} value={draft.to} onChange={(e) => editDate("to", e.target.value)} />
        </>
      ) : null}
    </div>
  );
}

export function MonthPicker({ value, max, onChange }: { value: string; max: string; onChange: (m: string) => void }) {
  const step = "h-7 w-7 rounded-[5px] border border-[var(--qv-border-strong)] text-[14px] hover:bg-[var(--qv-bg-sunken)]";
  // A cleared or half-typed field steps from the last month it held.
  const lastValid = useRef(isMonthText(value) ? value : max);
  if (isMonthText(value)) lastValid.current = value;
  return (
    <div className="flex items-center gap-1">
      <button type="button" aria-label="Previous month" className={step} onClick={() => onChange(stepMonth(lastValid.current, -1))}>
        ‹
      </button>
      <input type="month" aria-label="Month" className={field} min="1900-01" value={value} max={max} onChange={(e) => onChange(e.target.value)} />
      <button type="button" aria-label="Next month" className={step} onClick={() => onChange(stepMonth(lastValid.current, 1))}>
        ›
      </button>
    </div>
  );
}

export function AccountFilter({
  options,
  value,
  onChange,
}: {
  options: readonly AccountOption[];
  value: number | null;
  onChange: (id: number | null) => void;
}) {
  return (
    <select
      aria-label="Account"
      className={field}
      value={value === null ? "" : String(value)}
      onChange={(e) => onChange(e.target.value === "" ? null : Number(e.target.value))}
    >
      <option value="">All accounts</option>
      {options.map((o) => (
        <option key={o.id} value={o.id}>
          {o.label}
        </option>
      ))}
    </select>
  );
}
