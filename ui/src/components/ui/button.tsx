// The page's one button: a variant for its weight, a size for where it sits.
import { forwardRef, type ButtonHTMLAttributes } from "react";

export type ButtonVariant = "primary" | "secondary" | "danger" | "danger-outline" | "link";
export type ButtonSize = "sm" | "md" | "lg";

// Filled variants carry a transparent border so that they line up with outlined ones.
const VARIANTS: Record<ButtonVariant, string> = {
  primary: "border border-transparent bg-[var(--qv-accent)] font-medium text-white hover:bg-[var(--qv-accent-hover)]",
  secondary: "border border-[var(--qv-border-strong)] text-[var(--qv-text-primary)] hover:bg-[var(--qv-bg-sunken)]",
  danger: "border border-transparent bg-[var(--qv-danger-solid)] font-medium text-white hover:bg-[var(--qv-danger-solid-hover)]",
  "danger-outline": "border border-[var(--qv-status-danger)] text-[var(--qv-status-danger)] hover:bg-[var(--qv-bg-sunken)]",
  link: "text-[var(--qv-text-link)] hover:underline disabled:no-underline",
};

const SIZES: Record<ButtonSize, string> = {
  sm: "px-2 py-0.5",
  md: "px-3 py-1.5",
  lg: "px-4 py-2",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Takes the full width of its container. */
  block?: boolean;
}

/** The class list of a button; for the rare control that must look like one without being a Button. */
function buttonClass({ variant = "secondary", size = "md", block = false }: Pick<ButtonProps, "variant" | "size" | "block"> = {}): string {
  const box = variant === "link" ? "" : `rounded-[6px] ${SIZES[size]}`;
  return [
    "inline-flex shrink-0 items-center justify-center gap-1.5 text-[13px] disabled:cursor-default disabled:opacity-50",
    box,
    VARIANTS[variant],
    block ? "w-full" : "",
  ]
    .filter(Boolean)
    .join(" ");
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant, size, block, className, type = "button", ...rest },
  ref,
) {
  const cls = buttonClass({ variant, size, block });
  return <button ref={ref} type={type} className={className ? `${cls} ${className}` : cls} {...rest} />;
});
