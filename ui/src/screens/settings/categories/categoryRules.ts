// What the Categories tab computes from the loaded list: the rows of each panel, a delete's
// subtree and the sentences that describe what a delete touches.

import type { Category, CategoryUsage } from "../../../api/categories";

export type { Category, CategoryUsage };

const collator = new Intl.Collator(undefined);
const byName = (a: Category, b: Category) => collator.compare(a.name, b.name);

export interface PanelRow {
  category: Category;
  depth: 0 | 1;
}

/** The type's top-level categories by name, each followed by its direct children (of any type) by name. */
export function panelRows(categories: readonly Category[], type: string): PanelRow[] {
  const rows: PanelRow[] = [];
  const tops = categories.filter((c) => c.parentId == null && c.categoryType === type).sort(byName);
  for (const top of tops) {
    rows.push({ category: top, depth: 0 });
    for (const child of categories.filter((c) => c.parentId === top.id).sort(byName)) rows.push({ category: child, depth: 1 });
  }
  return rows;
}

/** The category and every descendant reachable through parentId in the loaded list. */
export function subtreeIds(categories: readonly Category[], rootId: number): Set<number> {
  const ids = new Set<number>([rootId]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const c of categories) {
      if (c.parentId != null && ids.has(c.parentId) && !ids.has(c.id)) {
        ids.add(c.id);
        grew = true;
      }
    }
  }
  return ids;
}

/** References that a delete must move or clear; budget lines are simply removed, so they do not count. */
export function inUseTotal(u: CategoryUsage): number {
  return u.transactions + u.splits + u.recurringBills + u.payeeRules + u.loans;
}

const plural = (n: number, noun: string) => `${n} ${noun}${n === 1 ? "" : "s"}`;

export function usageSentence(u: CategoryUsage, hasSubcategories: boolean): string {
  const parts = [
    [u.transactions, "transaction"],
    [u.splits, "split"],
    [u.recurringBills, "recurring bill"],
    [u.payeeRules, "payee rule"],
    [u.loans, "loan"],
  ] as const;
  const counts = parts.filter(([n]) => n !== 0).map(([n, noun]) => plural(n, noun));
  const lead = hasSubcategories ? "This category and its subcategories are used by " : "This category is used by ";
  return `${lead}${counts.join(", ")}.`;
}

export const BUDGET_LINES_SENTENCE = "Budget lines for this category will be removed.";

/** The plain confirmation's message for a category nothing refers to. */
export function plainDeleteMessage(name: string, hasSubcategories: boolean, hasBudgets: boolean): string {
  let text = `Delete "${name}"?`;
  if (hasSubcategories) text += " Its subcategories are removed too.";
  if (hasBudgets) text += ` ${BUDGET_LINES_SENTENCE}`;
  return text;
}

export function taxSummary(categories: readonly Category[]): string {
  const n = categories.filter((c) => c.taxRelevant).length;
  if (n === 0) return "None are marked yet.";
  return n === 1 ? "1 category is marked." : `${n} categories are marked.`;
}

/** Where a delete's references may move: every listed category outside the subtree that is not a transfer. */
export function reassignTargets(categories: readonly Category[], subtree: ReadonlySet<number>): Category[] {
  return categories.filter((c) => !subtree.has(c.id) && c.categoryType !== "transfer");
}
