// The red box in which a screen shows a refused call or a failed step, as the text it was given.
// The looks are the screens' own: the bank dialogs' and the bill occurrence dialogs' lines say
// "Error:" before the text, the account dialogs' sit above their fields.
export type ErrorBoxVariant = "box" | "line" | "danger" | "form";

const LOOKS: Record<ErrorBoxVariant, { className: string; prefix: string }> = {
  box: { className: "mt-3 whitespace-pre-line break-words rounded-[6px] border border-red-300 bg-red-50 px-3 py-2 text-[13px] text-red-800", prefix: "" },
  line: { className: "rounded-[6px] border border-red-300 bg-red-50 p-2 text-[12px] text-red-800", prefix: "Error: " },
  danger: {
    className:
      "mt-3 rounded-[6px] border border-[var(--qv-status-danger)] bg-[var(--qv-status-danger-bg)] px-3 py-2 text-[12px] text-[var(--qv-status-danger)]",
    prefix: "Error: ",
  },
  form: { className: "mb-3 rounded-[5px] border border-red-300 bg-red-50 px-3 py-2 text-[12px] text-red-700", prefix: "" },
};

export function ErrorBox({ text, variant = "box" }: { text: string | null | undefined; variant?: ErrorBoxVariant }) {
  if (!text) return null;
  const { className, prefix } = LOOKS[variant];
  if (variant === "line") {
    return (
      <p role="alert" className={className}>
        {prefix}
        {text}
      </p>
    );
  }
  return (
    <div role="alert" data-testid={variant === "box" ? "error-box" : undefined} className={className}>
      {prefix}
      {text}
    </div>
  );
}
