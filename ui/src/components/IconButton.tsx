import { forwardRef, type ButtonHTMLAttributes, type ComponentType } from "react";
import { Tooltip } from "./Tooltip";

export type IconButtonTone = "neutral" | "primary" | "danger" | "success";

const TONES: Record<IconButtonTone, string> = {
  neutral: "hover:bg-slate-100 hover:text-slate-900",
  primary: "hover:bg-blue-50 hover:text-blue-700",
  danger: "hover:bg-red-50 hover:text-red-700",
  success: "hover:bg-green-50 hover:text-green-700",
};

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  icon: ComponentType<{ size?: number; "aria-hidden"?: boolean }>;
  label: string;
  tone?: IconButtonTone;
  size?: "sm" | "md";
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { icon: Icon, label, tone = "neutral", size = "md", className, type = "button", ...rest },
  ref,
) {
  const px = size === "sm" ? 20 : 24;
  return (
    <Tooltip content={label}>
      <button
        ref={ref}
        type={type}
        aria-label={label}
        style={{ width: px, height: px }}
        className={`inline-flex shrink-0 items-center justify-center rounded-[3px] text-slate-500 transition-colors disabled:cursor-default disabled:opacity-30 ${TONES[tone]} ${className ?? ""}`}
        {...rest}
      >
        <Icon size={size === "sm" ? 12 : 14} aria-hidden />
      </button>
    </Tooltip>
  );
});
