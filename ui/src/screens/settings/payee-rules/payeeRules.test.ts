import { describe, expect, it } from "vitest";
import { cleanupToast, deleteRuleMessage, nextSort, parsePriority, sortRules, type PayeeRule } from "./payeeRules";

const rule = (id: number, matchPattern: string, canonicalPayee: string, priority: number, isAuto: boolean): PayeeRule => ({
  id,
  matchPattern,
  matchType: "contains",
  canonicalPayee,
  priority,
  isAuto,
  createdAt: "2026-01-01 00:00:00",
});

const rules = [rule(1, "STARBUCKS", "Starbucks", 5, true), rule(2, "amazon", "Amazon", 0, false), rule(3, "SHELL", "Shell", 5, true), rule(4, "Costco", "Costco", 1, false)];
const ids = (list: PayeeRule[]) => list.map((r) => r.id);

describe("payee rule order", () => {
  it.each([
    ["pattern", "asc", [2, 4, 3, 1]],
    ["pattern", "desc", [1, 3, 4, 2]],
    ["canonical", "asc", [2, 4, 3, 1]],
    ["priority", "asc", [2, 4, 1, 3]],
    ["priority", "desc", [1, 3, 4, 2]],
    ["source", "asc", [2, 4, 1, 3]],
    ["source", "desc", [1, 3, 2, 4]],
  ] as const)("by %s %s", (column, direction, expected) => {
    expect(ids(sortRules(rules, column, direction))).toEqual(expected);
  });

  it("flips the sorted column and starts another ascending", () => {
    expect(nextSort({ column: "pattern", direction: "asc" }, "pattern")).toEqual({ column: "pattern", direction: "desc" });
    expect(nextSort({ column: "pattern", direction: "desc" }, "priority")).toEqual({ column: "priority", direction: "asc" });
  });
});

describe("payee rule texts", () => {
  it.each([
    ["7", 7],
    [" -3 ", -3],
    ["abc", 0],
    ["", 0],
    ["2.5", 0],
  ])("priority %j reads as %d", (text, n) => expect(parsePriority(text)).toBe(n));

  it("names both sides of a deleted rule", () => {
    expect(deleteRuleMessage({ matchPattern: "SQ *CAFE", canonicalPayee: "Cafe" })).toBe(
      'Bank pattern "SQ *CAFE" will no longer rename to "Cafe". Existing transactions keep their current payee.',
    );
  });

  it.each([
    [{ deleted: 0, rewritten: 0 }, ["Rules already clean", "No redundant auto-learned rules found."]],
    [{ deleted: 1, rewritten: 3 }, ["Payee rules cleaned up", "1 redundant rule removed, 3 patterns generalized."]],
    [{ deleted: 2, rewritten: 1 }, ["Payee rules cleaned up", "2 redundant rules removed, 1 pattern generalized."]],
  ])("clean-up toast for %j", (summary, expected) => expect(cleanupToast(summary)).toEqual(expected));
});
