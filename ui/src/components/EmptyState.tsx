import type { ComponentType, ReactNode } from "react";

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
        <button
          type="button"
          onClick={action.onClick}
          disabled={action.disabled}
          className="mt-2 rounded-[5px] bg-[var(--qv-accent)] px-3 py-1.5 text-[13px] font-medium text-white hover:bg-[var(--qv-accent-hover)] disabled:opacity-50"
        >
          {action.label}
        </button>
      ) : null}
    </div>
  );
}
