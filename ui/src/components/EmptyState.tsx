import type { ComponentType, ReactNode } from "react";
import { Button } from "./ui/button";

export interface EmptyStateAction {
  label: string;
  onClick: () => void;
  disabled?: boolean;
}

export function EmptyState({
  icon: Icon,
  title,
  description,
  action,
}: {
  icon: ComponentType<{ size?: number; "aria-hidden"?: boolean }>;
  title: ReactNode;
  description?: ReactNode;
  action?: EmptyStateAction;
}) {
  return (
    <div className="flex flex-col items-center justify-center gap-2 px-6 py-12 text-center">
      <div className="flex h-12 w-12 items-center justify-center rounded-full bg-[var(--qv-bg-sunken)] text-[var(--qv-text-tertiary)]">
        <Icon size={22} aria-hidden />
      </div>
      <div className="text-[14px] font-semibold text-[var(--qv-text-primary)]">{title}</div>
      {description ? <div className="max-w-sm text-[12px] text-[var(--qv-text-secondary)]">{description}</div> : null}
      {action ? (
        <Button variant="primary" className="mt-2" onClick={action.onClick} disabled={action.disabled}>
          {action.label}
        </Button>
      ) : null}
    </div>
  );
}
