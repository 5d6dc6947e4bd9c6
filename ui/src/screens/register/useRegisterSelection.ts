// The register's selected rows (the wide layout only), by id.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Transaction } from "./types";

export function useRegisterSelection(rows: readonly Transaction[]) {
  // Ids that left the loaded rows leave the selection.
  const [selected, setSelected] = useState<Set<number>>(() => new Set());
  const hasSelection = useRef(false);
  hasSelection.current = selected.size > 0;
  useEffect(() => {
    // With nothing selected there is nothing to drop, and no state update (which would cost a
    // render of the whole register before the new rows are painted).
    if (!hasSelection.current) return;
    setSelected((sel) => {
      if (sel.size === 0) return sel;
      const ids = new Set(rows.map((r) => r.id));
      const next = new Set([...sel].filter((id) => ids.has(id)));
      return next.size === sel.size ? sel : next;
    });
  }, [rows]);
  const select = useCallback(
    (row: Transaction, on: boolean) =>
      setSelected((s) => {
        const n = new Set(s);
        if (on) n.add(row.id);
        else n.delete(row.id);
        return n;
      }),
    [],
  );
  return { selected, setSelected, select };
}
