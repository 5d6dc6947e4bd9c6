// A question with two answers on the shared dialog frame: Enter confirms, Escape and an overlay
// press cancel, and focus starts on the confirming button.
import { useEffect, useRef, type ReactNode } from "react";
import { Button } from "./ui/button";
import { Dialog } from "./ui/dialog";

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
  const confirmRef = useRef<HTMLButtonElement>(null);
  const onConfirmRef = useRef(onConfirm);
  onConfirmRef.current = onConfirm;

  // Enter confirms while focus is in this dialog (or nowhere), not while it is in one below.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Enter") return;
      const box = confirmRef.current?.closest('[role="dialog"]');
      if (!box) return;
      const active = document.activeElement;
      const inside = !active || active === document.body || box.contains(active);
      if (!inside) return;
      e.preventDefault();
      onConfirmRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <Dialog
      title={title}
      onClose={onCancel}
      initialFocus={confirmRef}
      bodyClassName="whitespace-pre-line text-[13px] text-[var(--qv-text-secondary)]"
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            {cancelLabel}
          </Button>
          <Button ref={confirmRef} variant={tone === "danger" ? "danger" : "primary"} onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </>
      }
    >
      {message}
    </Dialog>
  );
}
