// The optional reply address of a report or a message, with the line that says what it is for.
import type { ReactNode } from "react";
import { inputClass } from "../../components/ui/field";
import { EMAIL_LIMIT } from "./buildReport";

export function EmailField({ value, onChange, note }: { value: string; onChange: (email: string) => void; note: ReactNode }) {
  return (
    <>
      <input
        type="email"
        aria-label="Email"
        maxLength={EMAIL_LIMIT}
        placeholder="Your email, so we can reply"
        className={`${inputClass} w-full mt-3`}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      <p className="mt-1 text-[12px] text-[var(--qv-text-secondary)]">{note}</p>
    </>
  );
}
