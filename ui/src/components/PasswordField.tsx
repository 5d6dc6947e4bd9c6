// A labelled master-password input.
import type { ReactNode, RefObject } from "react";
import { Field, inputClass } from "./ui/field";

export interface PasswordFieldProps {
  id: string;
  label: ReactNode;
  value: string;
  onChange: (password: string) => void;
  autoComplete?: "current-password" | "new-password";
  inputRef?: RefObject<HTMLInputElement | null>;
  /** The field's box (its spacing). */
  className?: string;
  /** The input's width. */
  width?: string;
  /** Enter in the field, where it is not in a form that submits. */
  onEnter?: () => void;
}

export function PasswordField({ id, label, value, onChange, autoComplete, inputRef, className, width = "w-full", onEnter }: PasswordFieldProps) {
  return (
    <Field label={label} htmlFor={id} className={className}>
      <input
        id={id}
        ref={inputRef}
        type="password"
        className={`${inputClass} ${width}`}
        value={value}
        autoComplete={autoComplete}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={
          onEnter
            ? (e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  onEnter();
                }
              }
            : undefined
        }
      />
    </Field>
  );
}
