// A question with two answers on the shared dialog frame: Enter confirms, Escape and an overlay
// press cancel, and focus starts on the confirming button. An irreversible one (`irreversible`)
// starts on Cancel instead, and there Enter presses the focused button, so one Enter never
// deletes.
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
  irreversible?: boolean;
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
  irreversible = false,
}: ConfirmDialogProps) {
  const confirmRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const onConfirmRef = useRef(onConfirm);
  onConfirmRef.current = onConfirm;

  // Enter confirms while focus is in this dialog (or nowhere), not while it is in one below.
  useEffect(() => {
    if (irreversible) return;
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
  }, [irreversible]);

  return (
    <Dialog
      title={title}
      onClose={onCancel}
      initialFocus={irreversible ? cancelRef : confirmRef}
      bodyClassName="whitespace-pre-line text-[13px] text-[var(--qv-text-secondary)]"
      footer={
        <>
          <Button ref={cancelRef} variant="secondary" onClick={onCancel}>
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
