// The rows of an open category picker and how the active row moves among them.
import { buildCategoryTree, filterCategoryRows, type CategoryNode, type PickerCategory } from "./categoryTree";

export interface ExtraOption {
  key: string;
  label: string;
}

export type PickerRow =
  | { kind: "clear"; label: string }
  | { kind: "heading"; label: string }
  | { kind: "extra"; option: ExtraOption }
  | { kind: "category"; category: PickerCategory; depth: number; direct: boolean }
  | { kind: "empty" };

export function isSelectable(row: PickerRow): boolean {
  return row.kind === "clear" || row.kind === "extra" || row.kind === "category";
}

export function pickerRows(
  tree: readonly CategoryNode[],
  query: string,
  emptyLabel: string,
  extraOptions: readonly ExtraOption[] | undefined,
  extraGroupLabel: string,
): PickerRow[] {
  const q = query.trim().toLowerCase();
  const rows: PickerRow[] = [];
  if (q === "") rows.push({ kind: "clear", label: emptyLabel });
  const extras = (extraOptions ?? []).filter((o) => o.label.toLowerCase().includes(q));
  const cats = filterCategoryRows(tree, query);
  if (extras.length > 0) {
    rows.push({ kind: "heading", label: extraGroupLabel });
    for (const option of extras) rows.push({ kind: "extra", option });
    if (cats.length > 0) rows.push({ kind: "heading", label: "Categories" });
  }
  for (const r of cats) rows.push({ kind: "category", category: r.category, depth: r.depth, direct: r.direct });
  if (rows.length === 0) rows.push({ kind: "empty" });
  return rows;
}

export { buildCategoryTree };

/** After the search changes: the first extra option or direct match, else the first selectable row, else the first. */
export function defaultActiveIndex(rows: readonly PickerRow[]): number {
  const match = rows.findIndex((r) => r.kind === "extra" || (r.kind === "category" && r.direct));
  if (match >= 0) return match;
  const sel = rows.findIndex(isSelectable);
  return sel >= 0 ? sel : 0;
}

/** On opening: the chosen extra option or category when listed, else the first selectable row. */
export function openingActiveIndex(rows: readonly PickerRow[], value: number | null, extraValue: string | null | undefined): number {
  if (extraValue != null) {
    const i = rows.findIndex((r) => r.kind === "extra" && r.option.key === extraValue);
    if (i >= 0) return i;
  }
  if (value != null) {
    const i = rows.findIndex((r) => r.kind === "category" && r.category.id === value);
    if (i >= 0) return i;
  }
  const sel = rows.findIndex(isSelectable);
  return sel >= 0 ? sel : 0;
}

/** The next selectable row in direction dir (+1 or -1), wrapping; the same index when none. */
export function moveActive(rows: readonly PickerRow[], from: number, dir: 1 | -1): number {
  const n = rows.length;
  for (let step = 1; step <= n; step++) {
    const i = (((from + dir * step) % n) + n) % n;
    if (isSelectable(rows[i])) return i;
  }
  return from;
}
