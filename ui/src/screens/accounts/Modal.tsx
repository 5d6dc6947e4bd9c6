// The frame of the account manager's dialogs: overlay, dialog role, Escape and an overlay press
// cancel, focus held inside.
import { useRef, type ReactNode, type RefObject } from "react";
import { useFocusTrap } from "../../components/useFocusTrap";
import { backdropPress, useEscapeToClose } from "../../components/useDismiss";

export interface ModalProps {
  title: string;
  onCancel: () => void;
  children: ReactNode;
  initialFocus?: RefObject<HTMLElement | null>;
  /** While busy, an overlay press does not cancel. */
  busy?: boolean;
  width?: string;
}

export function Modal({ title, onCancel, children, initialFocus, busy = false, width = "max-w-md" }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box, { initialFocus: initialFocus as RefObject<HTMLElement> | undefined });
  useEscapeToClose(box, onCancel);
  return (
    <div
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-[var(--qv-overlay)] p-4"
      onMouseDown={backdropPress(onCancel, !busy)}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`flex max-h-[90vh] w-full ${width} flex-col overflow-y-auto rounded-[8px] bg-[var(--qv-bg-surface)] p-5 shadow-lg`}
      >
        <h2 className="mb-3 text-[16px] font-semibold text-[var(--qv-text-primary)]">{title}</h2>
        {children}
      </div>
    </div>
  );
}

export const inputClass =
  "w-full rounded-[5px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2 py-1.5 text-[13px] text-[var(--qv-text-primary)] outline-none focus:border-[var(--qv-border-focus)] disabled:opacity-60";
export const labelClass = "mb-1 block text-[12px] font-medium text-[var(--qv-text-secondary)]";
export const primaryButton =
  "rounded-[5px] bg-[var(--qv-accent)] px-3 py-1.5 text-[13px] font-medium text-white hover:bg-[var(--qv-accent-hover)] disabled:opacity-50";
export const secondaryButton =
  "rounded-[5px] border border-[var(--qv-border-strong)] px-3 py-1.5 text-[13px] text-[var(--qv-text-primary)] hover:bg-[var(--qv-bg-sunken)] disabled:opacity-50";

export function ErrorBox({ children }: { children: ReactNode }) {
  return (
    <div role="alert" className="mb-3 rounded-[5px] border border-red-300 bg-red-50 px-3 py-2 text-[12px] text-red-700">
      {children}
    </div>
  );
}
