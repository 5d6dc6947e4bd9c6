import { useEffect, useRef, type ReactNode } from "react";
import { useFocusTrap } from "./useFocusTrap";

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  message: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: "primary" | "danger";
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  if (!props.open) return null;
  return <ConfirmDialogBody {...props} />;
}

function ConfirmDialogBody({
  title,
  message,
  confirmLabel = "OK",
  cancelLabel = "Cancel",
  tone = "primary",
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  useFocusTrap(box, { initialFocus: confirmRef });
  const handlers = useRef({ onConfirm, onCancel });
  handlers.current = { onConfirm, onCancel };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!box.current) return;
      const inside = !document.activeElement || document.activeElement === document.body || box.current.contains(document.activeElement);
      if (!inside) return;
      if (e.key === "Enter") {
        e.preventDefault();
        handlers.current.onConfirm();
      } else if (e.key === "Escape") {
        e.preventDefault();
        handlers.current.onCancel();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const confirmClass =
    tone === "danger"
      ? "bg-[var(--qv-danger-solid)] hover:bg-[var(--qv-danger-solid-hover)] text-white"
      : "bg-[var(--qv-accent)] hover:bg-[var(--qv-accent-hover)] text-white";
  return (
    <div
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-[var(--qv-overlay)] p-4"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby="confirm-dialog-title"
        className="flex max-h-[80vh] w-full max-w-md flex-col rounded-[8px] bg-[var(--qv-bg-surface)] shadow-lg"
      >
        <h2 id="confirm-dialog-title" className="px-5 pt-4 text-[16px] font-semibold text-[var(--qv-text-primary)]">
          {title}
        </h2>
        <div className="overflow-y-auto whitespace-pre-line px-5 py-3 text-[13px] text-[var(--qv-text-secondary)]">{message}</div>
        <div className="flex justify-end gap-2 border-t border-[var(--qv-border-subtle)] px-5 py-3">
          <button
            type="button"
            onClick={onCancel}
            className="rounded-[5px] border border-[var(--qv-border-strong)] px-3 py-1.5 text-[13px] text-[var(--qv-text-primary)] hover:bg-[var(--qv-bg-sunken)]"
          >
            {cancelLabel}
          </button>
          <button ref={confirmRef} type="button" onClick={onConfirm} className={`rounded-[5px] px-3 py-1.5 text-[13px] font-medium ${confirmClass}`}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
