import { Info } from "lucide-react";
import type { ReactNode } from "react";
import { Tooltip } from "./Tooltip";

export function InfoTip({ label, content }: { label: string; content: ReactNode }) {
  return (
    <Tooltip content={content}>
      <button
        type="button"
        aria-label={label}
        className="inline-flex h-4 w-4 items-center justify-center rounded-full text-[var(--qv-text-tertiary)] hover:text-[var(--qv-text-secondary)]"
      >
        <Info size={13} aria-hidden />
      </button>
    </Tooltip>
  );
}
