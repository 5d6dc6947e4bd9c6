import { describe, expect, it } from "vitest";
import { makeCategory } from "../../../test-support/records";
import { inUseTotal, panelRows, plainDeleteMessage, reassignTargets, subtreeIds, taxSummary, usageSentence, type Category, type CategoryUsage } from "./categoryRules";

const c = (id: number, name: string, parentId: number | null, categoryType = "expense", taxRelevant = false): Category =>
  makeCategory({ id, name, parentId, categoryType, taxRelevant });
const LIST = [
  c(1, "Home", null),
  c(2, "Utilities", 1),
  c(3, "Electric", 2), // a grandchild: not shown, but part of Home's subtree
  c(4, "Auto", null, "expense", true),
  c(5, "Salary", null, "income", true),
  c(6, "Bonus", 5, "expense"), // listed under its parent whatever its own type
  c(7, "Transfer", null, "transfer"),
  c(8, "Rent", 1),
];
const usage = (u: Partial<CategoryUsage>): CategoryUsage => ({ transactions: 0, splits: 0, recurringBills: 0, payeeRules: 0, budgets: 0, loans: 0, ...u });

describe("panels", () => {
  it("lists top-level categories of the type by name with their direct children, two levels only", () => {
    expect(panelRows(LIST, "expense").map((r) => `${r.depth}:${r.category.name}`)).toEqual(["0:Auto", "0:Home", "1:Rent", "1:Utilities"]);
    expect(panelRows(LIST, "income").map((r) => r.category.name)).toEqual(["Salary", "Bonus"]);
    expect(panelRows(LIST, "transfer").length).toBe(1);
  });
});

describe("deleting", () => {
  it("takes the whole subtree, grandchildren included, out of the reassignment targets along with transfers", () => {
    const sub = subtreeIds(LIST, 1);
    expect([...sub].sort()).toEqual([1, 2, 3, 8]);
    expect(reassignTargets(LIST, sub).map((x) => x.id)).toEqual([4, 5, 6]);
  });

  it("counts every reference but budget lines and names the non-zero ones", () => {
    expect(inUseTotal(usage({ budgets: 4 }))).toBe(0);
    expect(inUseTotal(usage({ transactions: 1, splits: 2, recurringBills: 3, payeeRules: 4, loans: 5 }))).toBe(15);
    expect(usageSentence(usage({ transactions: 1, splits: 2 }), false)).toBe("This category is used by 1 transaction, 2 splits.");
    expect(usageSentence(usage({ recurringBills: 2, payeeRules: 1, loans: 3 }), true)).toBe(
      "This category and its subcategories are used by 2 recurring bills, 1 payee rule, 3 loans.",
    );
  });

  it("words the plain confirmation", () => {
    expect(plainDeleteMessage("Food", false, false)).toBe('Delete "Food"?');
    expect(plainDeleteMessage("Food", true, true)).toBe('Delete "Food"? Its subcategories are removed too. Budget lines for this category will be removed.');
    expect(plainDeleteMessage("Food", false, true)).toBe('Delete "Food"? Budget lines for this category will be removed.');
  });
});

describe("tax summary", () => {
  it("counts the marked categories", () => {
    expect(taxSummary([])).toBe("None are marked yet.");
    expect(taxSummary([c(1, "A", null, "expense", true)])).toBe("1 category is marked.");
    expect(taxSummary(LIST)).toBe("2 categories are marked.");
  });
});
