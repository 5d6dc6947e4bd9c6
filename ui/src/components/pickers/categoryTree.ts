// The category tree a picker shows and its search filter.

/** The fields of a `Category` that the pickers read. */
export interface PickerCategory {
  id: number;
  name: string;
  parentId: number | null;
  fullPath: string;
}

export interface CategoryNode<C extends PickerCategory = PickerCategory> {
  category: C;
  children: CategoryNode<C>[];
}

export interface CategoryRow<C extends PickerCategory = PickerCategory> {
  category: C;
  depth: number;
  /** True when the row itself matched the search, not only one of its descendants. */
  direct: boolean;
}

const collator = new Intl.Collator(undefined);

/**
 * A node whose parent is in the list hangs under it; every other node is a root. Siblings are
 * sorted by name at every level. A parent cycle (never written by the backend) is broken by
 * making its members roots rather than losing them.
 */
export function buildCategoryTree<C extends PickerCategory>(categories: readonly C[]): CategoryNode<C>[] {
  const nodes = new Map<number, CategoryNode<C>>();
  for (const c of categories) nodes.set(c.id, { category: c, children: [] });
  const roots: CategoryNode<C>[] = [];
  for (const c of categories) {
    const node = nodes.get(c.id)!;
    const parent = c.parentId != null ? nodes.get(c.parentId) : undefined;
    if (parent && parent !== node && !isAncestor(node, c.parentId!, nodes)) parent.children.push(node);
    else roots.push(node);
  }
  const sort = (list: CategoryNode<C>[]) => {
    list.sort((a, b) => collator.compare(a.category.name, b.category.name));
    for (const n of list) sort(n.children);
  };
  sort(roots);
  return roots;
}

// True when the category `id` lies in the subtree of `node` through parent links (a cycle).
function isAncestor<C extends PickerCategory>(node: CategoryNode<C>, id: number, nodes: Map<number, CategoryNode<C>>): boolean {
  let cur: number | null = id;
  const seen = new Set<number>();
  while (cur != null && !seen.has(cur)) {
    if (cur === node.category.id) return true;
    seen.add(cur);
    cur = nodes.get(cur)?.category.parentId ?? null;
  }
  return false;
}

/** The rows for search text q: matches and their ancestors, in tree order. */
export function filterCategoryRows<C extends PickerCategory>(tree: readonly CategoryNode<C>[], query: string): CategoryRow<C>[] {
  const q = query.trim().toLowerCase();
  const out: CategoryRow<C>[] = [];
  const visit = (node: CategoryNode<C>, depth: number): boolean => {
    const direct = q === "" || node.category.name.toLowerCase().includes(q) || node.category.fullPath.toLowerCase().includes(q);
    const at = out.length;
    out.push({ category: node.category, depth, direct });
    let any = direct;
    for (const child of node.children) if (visit(child, depth + 1)) any = true;
    if (!any) out.length = at;
    return any;
  };
  for (const root of tree) visit(root, 0);
  return out;
}
