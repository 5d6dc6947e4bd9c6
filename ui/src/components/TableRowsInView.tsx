// A table body drawing only the rows in view of the screen's scroll (see useRowsInView). The rows
// are taken to be `rowPx` high: measuring each as it is drawn would lay the page out once per
// row.
import type { ReactNode } from "react";
import { useRowsInView } from "./useRowsInView";

export interface RowSlot {
  "data-index": number;
}

export function TableRowsInView({
  count,
  rowPx,
  colSpan,
  row,
  overscan,
}: {
  count: number;
  rowPx: number;
  colSpan: number;
  row: (index: number, slot: RowSlot) => ReactNode;
  /** Rows drawn beyond each edge of the view. */
  overscan?: number;
}) {
  const v = useRowsInView<HTMLTableSectionElement>(count, rowPx, overscan);
  const blank = (px: number) => (
    <tr aria-hidden style={{ height: px }}>
      <td colSpan={colSpan} className="p-0" />
    </tr>
  );
  return (
    <tbody ref={v.anchor}>
      {v.before > 0 ? blank(v.before) : null}
      {v.items.map((item) => row(item.index, { "data-index": item.index }))}
      {v.after > 0 ? blank(v.after) : null}
    </tbody>
  );
}
