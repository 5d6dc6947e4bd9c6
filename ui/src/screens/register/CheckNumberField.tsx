// The entry row's check-number field with its menu of choices: the next check number, the
// account's reference types, Close. Focusing the field opens the menu; Alt+ArrowDown moves into
// it; a pick or Escape hands the focus back to the field with the menu closed.
import { useQuery } from "@tanstack/react-query";
import { ChevronDown } from "lucide-react";
import { useEffect, useRef, useState, type Dispatch, type KeyboardEvent, type SetStateAction } from "react";
import { useClickOutside } from "../../components/useClickOutside";
import { checkRefTypesOptions } from "./api/account-figures";
import { inputClass } from "./shared";

interface CheckNumberFieldProps {
  accountId: number;
  value: string;
  onChange: (text: string) => void;
  /** Whether the menu is open; the row closes it when it empties. */
  open: boolean;
  setOpen: Dispatch<SetStateAction<boolean>>;
  /** Asks for the account's next check number. */
  onNext: () => void;
  /** The keys the menu leaves to the row. */
  onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => void;
}

export function CheckNumberField({ accountId, value, onChange, open, setOpen, onNext, onKeyDown }: CheckNumberFieldProps) {
  const refTypes = useQuery(checkRefTypesOptions(accountId));
  const checkWrap = useRef<HTMLDivElement>(null);
  useClickOutside([checkWrap], open, () => setOpen(false));
  const checkField = useRef<HTMLInputElement>(null);
  // Focus handed back from the menu leaves it closed.
  const returning = useRef(false);
  const backToField = () => {
    returning.current = true;
    checkField.current?.focus();
    returning.current = false;
  };
  const menuItems = () => Array.from(checkWrap.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? []);
  // Alt+ArrowDown opens the menu (when Escape closed it) and moves into it once it is drawn.
  const [enterMenu, setEnterMenu] = useState(false);
  useEffect(() => {
    if (!enterMenu || !open) return;
    setEnterMenu(false);
    menuItems()[0]?.focus();
  }, [enterMenu, open]);

  const closeMenuKey = (e: KeyboardEvent<HTMLElement>) => {
    // The menu is on top: Escape closes it alone, and no row or editor handler sees the key.
    e.preventDefault();
    e.stopPropagation();
    e.nativeEvent.stopImmediatePropagation();
    setOpen(false);
  };

  const menuKeys = (e: KeyboardEvent<HTMLDivElement>) => {
    const items = menuItems();
    const at = items.indexOf(document.activeElement as HTMLElement);
    const move = (i: number) => {
      e.preventDefault();
      items[(i + items.length) % items.length]?.focus();
    };
    if (e.key === "ArrowDown") move(at + 1);
    else if (e.key === "ArrowUp") move(at - 1);
    else if (e.key === "Home") move(0);
    else if (e.key === "End") move(items.length - 1);
    else if (e.key === "Escape") {
      closeMenuKey(e);
      backToField();
    } else if (e.key === "Tab") setOpen(false);
  };

  const fieldKeys = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" && e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      setOpen(true);
      setEnterMenu(true);
      return;
    }
    if (e.key === "Escape" && open) {
      closeMenuKey(e);
      return;
    }
    if (e.key === "Tab") setOpen(false);
    onKeyDown(e);
  };

  const pick = (then: () => void) => () => {
    setOpen(false);
    backToField();
    then();
  };

  return (
    <div ref={checkWrap} className="relative flex min-w-0 items-center">
      <input
        ref={checkField}
        type="text"
        aria-label="Check #"
        aria-haspopup="menu"
        aria-expanded={open}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onFocus={() => {
          if (!returning.current) setOpen(true);
        }}
        onKeyDown={fieldKeys}
        className={inputClass}
      />
      <button type="button" aria-label="Check number choices" tabIndex={-1} onClick={() => setOpen((o) => !o)} className="absolute right-0 px-0.5 text-[10px]">
        <ChevronDown size={10} aria-hidden />
      </button>
      {open && (
        <div role="menu" aria-label="Check number choices" onKeyDown={menuKeys} className="absolute left-0 top-full z-[50] mt-1 min-w-[140px] rounded-[5px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] py-1 shadow-lg">
          <MenuItem label="Next Check Num" onPick={pick(onNext)} />
          {(refTypes.data ?? []).map((r) => (
            <MenuItem key={r.id} label={r.label} onPick={pick(() => onChange(r.label))} />
          ))}
          <MenuItem label="Close" onPick={pick(() => undefined)} />
        </div>
      )}
    </div>
  );
}

function MenuItem({ label, onPick }: { label: string; onPick: () => void }) {
  return (
    <button
      type="button"
      role="menuitem"
      tabIndex={-1}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onPick}
      className="block w-full px-3 py-1 text-left text-[12px] text-[var(--qv-text-primary)] outline-none hover:bg-[var(--qv-row-hover)] focus:bg-[var(--qv-row-hover)]"
    >
      {label}
    </button>
  );
}
