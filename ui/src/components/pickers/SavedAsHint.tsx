// Shown under a date input whose stored text is not a date the input can display.
import { isValidIsoDate } from "./isoDate";

export function SavedAsHint({ raw }: { raw: string | null | undefined }) {
  if (!raw || isValidIsoDate(raw)) return null;
  return <div className="mt-0.5 text-[11px] text-[var(--qv-status-warning)]">Saved as "{raw}"</div>;
}
