// The pure rules of the payee-rule table: its order, what a typed priority means and the
// texts of its confirmations and clean-up toast.
import type { PayeeRule } from "../../../types/commands";

export type { PayeeRule };

export type RuleSortColumn = "pattern" | "canonical" | "priority" | "source";
export type SortDirection = "asc" | "desc";

const collator = new Intl.Collator(undefined);

function compare(a: PayeeRule, b: PayeeRule, column: RuleSortColumn): number {
  switch (column) {
    case "pattern":
      return collator.compare(a.matchPattern, b.matchPattern);
    case "canonical":
      return collator.compare(a.canonicalPayee, b.canonicalPayee);
    case "priority":
      return a.priority - b.priority;
    case "source":
      // Manual rules come first when ascending.
      return Number(a.isAuto) - Number(b.isAuto);
  }
}

/** A sorted copy; rows with equal keys keep the backend's order in either direction. */
export function sortRules(rules: readonly PayeeRule[], column: RuleSortColumn, direction: SortDirection): PayeeRule[] {
  const sign = direction === "asc" ? 1 : -1;
  return rules
    .map((rule, index) => ({ rule, index }))
    .sort((x, y) => sign * compare(x.rule, y.rule, column) || x.index - y.index)
    .map((x) => x.rule);
}

/** The next sort after a header click: the sorted column flips, another one starts ascending. */
export function nextSort(current: { column: RuleSortColumn; direction: SortDirection }, clicked: RuleSortColumn) {
  if (current.column === clicked) return { column: clicked, direction: current.direction === "asc" ? ("desc" as const) : ("asc" as const) };
  return { column: clicked, direction: "asc" as const };
}

/** The typed priority as a whole number; anything else is 0. */
export function parsePriority(text: string): number {
  const t = text.trim();
  return /^[-+]?\d+$/.test(t) ? Number.parseInt(t, 10) : 0;
}

export function deleteRuleMessage(rule: Pick<PayeeRule, "matchPattern" | "canonicalPayee">): string {
  return `Bank pattern "${rule.matchPattern}" will no longer rename to "${rule.canonicalPayee}". Existing transactions keep their current payee.`;
}

/** The success toast of a clean-up: [title, detail]. */
export function cleanupToast({ deleted, rewritten }: { deleted: number; rewritten: number }): [string, string] {
  if (deleted === 0 && rewritten === 0) return ["Rules already clean", "No redundant auto-learned rules found."];
  return [
    "Payee rules cleaned up",
    `${deleted} redundant ${deleted === 1 ? "rule" : "rules"} removed, ${rewritten} ${rewritten === 1 ? "pattern" : "patterns"} generalized.`,
  ];
}
