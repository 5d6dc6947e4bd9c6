// The frame both help dialogs share: overlay, focus trap, Escape and overlay press close.
import { X } from "lucide-react";
import { useRef, type ReactNode, type RefObject } from "react";
import { useFocusTrap } from "../../components/useFocusTrap";
import { backdropPress, useEscapeToClose } from "../../components/useDismiss";

export function Modal({
  title,
  titleId,
  subtitle,
  onClose,
  initialFocus,
  children,
  footer,
}: {
  title: string;
  titleId: string;
  subtitle?: ReactNode;
  onClose: () => void;
  initialFocus?: RefObject<HTMLElement | null>;
  children: ReactNode;
  footer: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box, { initialFocus });
  useEscapeToClose(box, onClose);
  return (
    <div
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-[var(--qv-overlay)] p-4"
      onMouseDown={backdropPress(onClose)}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="flex max-h-[90vh] w-full max-w-xl flex-col rounded-[8px] bg-[var(--qv-bg-surface)] text-[var(--qv-text-primary)] shadow-lg"
      >
        <div className="flex items-start gap-3 px-5 pt-4">
          <div className="min-w-0 flex-1">
            <h2 id={titleId} className="text-[16px] font-semibold">
              {title}
            </h2>
            {subtitle ? <div className="mt-0.5 text-[12px] text-[var(--qv-text-secondary)]">{subtitle}</div> : null}
          </div>
          <button
            type="button"
            aria-label="Close"
            onClick={onClose}
            className="flex h-7 w-7 items-center justify-center rounded-[5px] text-[var(--qv-text-tertiary)] hover:bg-[var(--qv-bg-sunken)]"
          >
            <X size={15} aria-hidden />
          </button>
        </div>
        <div className="min-h-0 overflow-y-auto px-5 py-3">{children}</div>
        <div className="flex justify-end gap-2 border-t border-[var(--qv-border-subtle)] px-5 py-3">{footer}</div>
      </div>
    </div>
  );
}

export const areaClass =
  "w-full rounded-[6px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2.5 py-1.5 text-[13px] outline-none focus:border-[var(--qv-border-focus)]";
export const secondaryClass =
  "rounded-[6px] border border-[var(--qv-border-strong)] px-3 py-1.5 text-[13px] hover:bg-[var(--qv-bg-sunken)] disabled:opacity-50";
export const primaryClass =
  "rounded-[6px] bg-[var(--qv-accent)] px-3 py-1.5 text-[13px] font-medium text-white hover:bg-[var(--qv-accent-hover)] disabled:cursor-default disabled:opacity-50";
