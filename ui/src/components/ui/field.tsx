// A labelled form field: the label above its control (notes go below it, among the children), and the one look of
// text inputs, selects and text areas.
import type { ReactNode } from "react";

/** Text inputs, selects and text areas; the caller sets the width (`w-full` in forms). */
export const inputClass =
  "rounded-[6px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2.5 py-1.5 text-[13px] text-[var(--qv-text-primary)] outline-none focus:border-[var(--qv-border-focus)] focus:shadow-[var(--qv-shadow-focus)] disabled:opacity-60";

const labelClass = "mb-1 block text-[12px] font-medium text-[var(--qv-text-secondary)]";

export interface FieldProps {
  label: ReactNode;
  /**
   * The id of the control the label names. Without it the label wraps the children and names
   * the first control among them.
   */
  htmlFor?: string;
  /** Marks the field "(optional)" after its label. */
  optional?: boolean;
  className?: string;
  children: ReactNode;
}

export function Field({ label, htmlFor, optional = false, className, children }: FieldProps) {
  const text = (
    <>
      {label}
      {optional && <span className="font-normal text-[var(--qv-text-tertiary)]"> (optional)</span>}
    </>
  );
  if (htmlFor === undefined) {
    return (
      <div className={className}>
        <label className="block">
          <span className={labelClass}>{text}</span>
          {children}
        </label>
      </div>
    );
  }
  return (
    <div className={className}>
      <label className={labelClass} htmlFor={htmlFor}>
        {text}
      </label>
      {children}
    </div>
  );
}
