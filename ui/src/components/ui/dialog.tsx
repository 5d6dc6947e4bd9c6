// The one modal frame: an overlay, a panel with the dialog role named by its heading, focus held
// inside while it is open and given back when it closes, and Escape and a press on the overlay
// closing it. Only the topmost dialog answers Escape and Tab, so a confirmation opened over an
// editor is rendered after it (as a sibling, not inside the panel).
import { X } from "lucide-react";
import { useId, useRef, type CSSProperties, type ReactNode, type RefObject } from "react";
import { IconButton } from "../IconButton";
import { useFocusTrap } from "../useFocusTrap";
import { backdropPress, useEscapeToClose } from "../useDismiss";

export type DialogSize = "md" | "lg" | "xl" | "2xl" | "3xl";

const WIDTHS: Record<DialogSize, string> = {
  md: "max-w-md",
  lg: "max-w-lg",
  xl: "max-w-xl",
  "2xl": "max-w-2xl",
  "3xl": "max-w-3xl",
};

// A sheet lies under the split editor it hands off to, and an editor under the confirmations
// it opens, whatever their order on the page.
const LAYERS = { sheet: "z-[800]", editor: "z-[900]", dialog: "z-[1000]" } as const;

/** "sheet" fills the window instead of floating over an overlay; "drawer" slides in at the right. */
export type DialogVariant = "modal" | "sheet" | "drawer";

export interface DialogFrameProps {
  /** The accessible name, when no heading inside names the dialog through labelledBy. */
  label?: string;
  labelledBy?: string;
  /** Escape and an overlay press call it (a sheet has no overlay). */
  onClose?: () => void;
  /** Whether Escape and overlay presses close it just now. */
  dismissable?: boolean;
  /** Takes focus on opening; otherwise the first control does. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** Leaves focus where it is on opening (the content places it itself). */
  skipInitialFocus?: boolean;
  size?: DialogSize;
  variant?: DialogVariant;
  /** An editor that opens confirmations over itself. */
  layer?: "editor";
  /** Keeps the light colours whatever the theme (the screens before a ledger is open). */
  lightTheme?: boolean;
  /** The panel's inline style (a dialog moved by its heading). */
  style?: CSSProperties;
  testId?: string;
  children: ReactNode;
}

/**
 * The overlay and the dialog panel with its focus trap and dismissal, for a dialog that lays out
 * its own heading and content; the others use Dialog.
 */
export function DialogFrame({
  label,
  labelledBy,
  onClose,
  dismissable = true,
  initialFocus,
  skipInitialFocus = false,
  size = "md",
  variant = "modal",
  layer,
  lightTheme = false,
  style,
  testId,
  children,
}: DialogFrameProps) {
  const box = useRef<HTMLDivElement>(null);
  const close = onClose ?? (() => undefined);
  const canClose = onClose !== undefined && dismissable;
  useFocusTrap(box, { initialFocus, skipInitialFocus });
  useEscapeToClose(box, close, canClose);

  const overlay =
    variant === "sheet"
      ? `fixed inset-0 ${LAYERS.sheet} flex flex-col bg-[var(--qv-bg-surface)]`
      : variant === "drawer"
        ? `fixed inset-0 ${LAYERS[layer ?? "dialog"]} flex justify-end bg-[var(--qv-overlay)]`
        : `fixed inset-0 ${LAYERS[layer ?? "dialog"]} flex items-center justify-center bg-[var(--qv-overlay)] p-4`;
  const panel =
    variant === "sheet"
      ? "flex min-h-0 flex-1 flex-col text-[var(--qv-text-primary)]"
      : variant === "drawer"
        ? "flex h-full w-[640px] max-w-[90vw] flex-col bg-[var(--qv-bg-surface)] text-[var(--qv-text-primary)] shadow-lg"
        : `flex max-h-[90vh] w-full ${WIDTHS[size]} flex-col rounded-[8px] bg-[var(--qv-bg-surface)] text-[var(--qv-text-primary)] shadow-lg`;

  return (
    <div className={lightTheme ? `theme-light-scope ${overlay}` : overlay} onMouseDown={variant === "sheet" ? undefined : backdropPress(close, canClose)}>
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={labelledBy}
        data-testid={testId}
        style={style}
        className={panel}
      >
        {children}
      </div>
    </div>
  );
}

export interface DialogProps extends Pick<DialogFrameProps, "initialFocus" | "skipInitialFocus" | "size" | "variant" | "layer" | "lightTheme"> {
  /** The heading; it names the dialog for assistive technology. */
  title: ReactNode;
  /** A line under the heading. */
  subtitle?: ReactNode;
  /** An icon before the heading. */
  icon?: ReactNode;
  /**
   * Escape, an overlay press and the close button call it. Without it the dialog closes only
   * through its own controls.
   */
  onClose?: () => void;
  /** Shows a close button in the heading row (needs onClose). */
  closeButton?: boolean;
  /** While busy, Escape and overlay presses do nothing and the close button is disabled. */
  busy?: boolean;
  /** Buttons in a bar below the content. */
  footer?: ReactNode;
  /** Added to the content's box (its padding stays). */
  bodyClassName?: string;
  children: ReactNode;
}

export function Dialog({
  title,
  subtitle,
  icon,
  onClose,
  closeButton = false,
  busy = false,
  initialFocus,
  skipInitialFocus = false,
  size = "md",
  variant = "modal",
  layer,
  lightTheme = false,
  footer,
  bodyClassName,
  children,
}: DialogProps) {
  const titleId = useId();
  const sheet = variant !== "modal";
  const pad = sheet ? "px-4" : "px-5";
  const header = sheet ? `border-b border-[var(--qv-border-subtle)] ${pad} py-3` : `${pad} pt-4`;
  const body = footer || sheet ? "py-3" : "pb-5 pt-3";

  return (
    <DialogFrame
      labelledBy={titleId}
      onClose={onClose}
      dismissable={!busy}
      initialFocus={initialFocus}
      skipInitialFocus={skipInitialFocus}
      size={size}
      variant={variant}
      layer={layer}
      lightTheme={lightTheme}
    >
      <div className={`flex items-start gap-3 ${header}`}>
        {icon ? <span className="flex h-6 shrink-0 items-center">{icon}</span> : null}
        <div className="min-w-0 flex-1">
          <h2 id={titleId} className="text-[16px] font-semibold">
            {title}
          </h2>
          {subtitle ? <div className="mt-0.5 text-[12px] text-[var(--qv-text-secondary)]">{subtitle}</div> : null}
        </div>
        {closeButton && onClose ? <IconButton icon={X} label="Close" onClick={onClose} disabled={busy} /> : null}
      </div>
      <div className={`min-h-0 ${sheet ? "flex-1" : ""} overflow-y-auto ${pad} ${body} ${bodyClassName ?? ""}`}>{children}</div>
      {footer ? (
        <div className={`flex items-center justify-end gap-2 border-t border-[var(--qv-border-subtle)] ${pad} py-3`}>{footer}</div>
      ) : null}
    </DialogFrame>
  );
}
