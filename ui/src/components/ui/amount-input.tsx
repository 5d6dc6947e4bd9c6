// The one money field: it keeps what was typed, cuts it to cents as it is typed, selects a
// prefilled amount on focus (by Tab or by a click) so typing replaces it, and marks text that
// is no amount as invalid on the spot.
import { forwardRef, useId, useRef, type InputHTMLAttributes } from "react";
import { MONEY_INVALID_TEXT, readMoney, typedMoneyText } from "../../lib/money";

export interface AmountInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "type"> {
  value: string;
  onChange: (text: string) => void;
  /** Takes a leading "-". */
  signed?: boolean;
  /** The message floats under the field (in grid rows) instead of taking a line of its own. */
  floatingMessage?: boolean;
  wrapperClassName?: string;
}

export const AmountInput = forwardRef<HTMLInputElement, AmountInputProps>(function AmountInput(
  { value, onChange, signed = false, floatingMessage = false, wrapperClassName, className, onFocus, onMouseDown, onMouseUp, ...rest },
  ref,
) {
  const messageId = useId();
  const invalid = readMoney(value, { signed }) === null;
  // A click that focuses the field would put the caret where it lands and undo the selection.
  const focusingClick = useRef(false);
  return (
    <div className={`${floatingMessage ? "relative" : ""} min-w-0 ${wrapperClassName ?? ""}`}>
      <input
        ref={ref}
        type="text"
        inputMode="decimal"
        autoComplete="off"
        value={value}
        aria-invalid={invalid || undefined}
        aria-describedby={invalid ? messageId : undefined}
        onChange={(e) => onChange(typedMoneyText(value, e.target.value))}
        onMouseDown={(e) => {
          focusingClick.current = document.activeElement !== e.currentTarget;
          onMouseDown?.(e);
        }}
        onMouseUp={(e) => {
          if (focusingClick.current) {
            e.preventDefault();
            e.currentTarget.select();
          }
          focusingClick.current = false;
          onMouseUp?.(e);
        }}
        onFocus={(e) => {
          e.currentTarget.select();
          onFocus?.(e);
        }}
        className={`${className ?? ""} ${invalid ? "border-[var(--qv-status-danger)] focus:border-[var(--qv-status-danger)]" : ""}`}
        {...rest}
      />
      {invalid && (
        <p
          id={messageId}
          role="alert"
          className={
            floatingMessage
              ? "absolute right-0 top-full z-[40] mt-0.5 whitespace-nowrap rounded-[3px] border border-[var(--qv-status-danger)] bg-[var(--qv-bg-surface)] px-1.5 py-0.5 text-[11px] text-[var(--qv-status-danger)] shadow"
              : "mt-1 text-[11px] text-[var(--qv-status-danger)]"
          }
        >
          {MONEY_INVALID_TEXT}
        </p>
      )}
    </div>
  );
});
