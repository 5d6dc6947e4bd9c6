// Pieces shared by the screens shown before a ledger is open (always in the light theme).
import { useEffect, useState, type ReactNode } from "react";

export const DB_FILTER = [{ name: "Quillora Database", extensions: ["db"] }];
const SLOW_AFTER_MS = 4000;

/** True once `busy` has lasted 4 s; false again as soon as it ends. */
export function useStillWorking(busy: boolean): boolean {
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    if (!busy) {
      setSlow(false);
      return;
    }
    const t = setTimeout(() => setSlow(true), SLOW_AFTER_MS);
    return () => clearTimeout(t);
  }, [busy]);
  return slow;
}

export function WordMark({ className = "" }: { className?: string }) {
  return (
    <span className={`font-semibold ${className}`}>
      <span>Quill</span>
      <span className="text-[#3eb489]">Ora</span>
    </span>
  );
}

export function Card({ children, className = "" }: { children: ReactNode; className?: string }) {
  return (
    <div
      className={`w-full max-w-md rounded-[10px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-6 shadow-sm ${className}`}
    >
      {children}
    </div>
  );
}

export function FieldHint({ children, tone = "danger" }: { children: ReactNode; tone?: "danger" | "muted" }) {
  return (
    <p className={`mt-1 text-[12px] ${tone === "danger" ? "text-red-600" : "text-[var(--qv-text-tertiary)]"}`}>{children}</p>
  );
}
