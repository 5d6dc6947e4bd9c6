import { describe, expect, it } from "vitest";
import {
  addSplitAmount,
  draftLines,
  isBalanced,
  lineAmount,
  linesReadable,
  linesToSend,
  remaining,
  savedLines,
  singleTransferBlocked,
} from "./splitMath";
import type { TransactionSplit } from "./types";

const split = (id: number, amount: number, extra: Partial<TransactionSplit> = {}): TransactionSplit => ({
  id,
  transactionId: 1,
  categoryId: id,
  categoryName: null,
  amount,
  memo: null,
  sortOrder: id,
  transferTransactionId: null,
  transferAccountName: null,
  transferAccountId: null,
  ...extra,
});

describe("mixed-sign splits", () => {
  it.each([
    ["deposit +1000 = +1200 and -200", 1000, [1200, -200], ["1200.00", "-200.00"]],
    ["payment -1000 = -1200 and +200", -1000, [-1200, 200], ["1200.00", "-200.00"]],
    ["plain payment", -30, [-10, -20], ["10.00", "20.00"]],
  ])("%s opens balanced and saves unchanged", (_n, amount, stored, shown) => {
    const { lines } = savedLines(amount, amount, null, stored.map((a, i) => split(i + 1, a)));
    expect(lines.map((l) => l.amount)).toEqual(shown);
    expect(isBalanced(remaining(amount, lines))).toBe(true);
    expect(linesToSend(lines, amount).map((s) => s.amount)).toEqual(stored);
  });

  it("remaining uses the signed sum; add-split never goes below zero", () => {
    const { lines } = savedLines(1000, 1000, null, [split(1, 1200)]);
    expect(remaining(1000, lines)).toBe(-200);
    expect(addSplitAmount(1000, lines)).toBe("0.00");
    expect(addSplitAmount(1000, [...lines, { amount: "-300" }])).toBe("100.00");
  });

  it("the pending amount of a split row's edit becomes the total", () => {
    const { lines } = savedLines(-50, -40, null, [split(1, -25), split(2, -15)]);
    expect(remaining(-50, lines)).toBe(10);
    expect(linesToSend(lines, -50).map((s) => s.amount)).toEqual([-25, -15]);
  });

  it("a draft keeps its staged lines' signs and otherwise holds the whole amount", () => {
    const staged = [
      { categoryId: 1, amount: 1200, memo: "pay", transferToAccountId: null, transferAccountName: null },
      { categoryId: 2, amount: -200, memo: null, transferToAccountId: null, transferAccountName: null },
    ];
    expect(draftLines(1000, staged, null).map((l) => [l.amount, l.memo])).toEqual([
      ["1200.00", "pay"],
      ["-200.00", ""],
    ]);
    expect(draftLines(-75.5, [], 9).map((l) => [l.amount, l.categoryId])).toEqual([["75.50", 9]]);
  });
});

describe("split lines", () => {
  it("amounts are read as shown, a leading minus included; text that is no amount stops the save", () => {
    expect(["1,234.56", "-12.50", "$20", ""].map(lineAmount)).toEqual([1234.56, -12.5, 20, 0]);
    expect(linesReadable([{ amount: "1,234.56" }, { amount: "-5" }, { amount: "" }])).toBe(true);
    expect(linesReadable([{ amount: "10" }, { amount: "12abc" }])).toBe(false);
    expect(linesReadable([{ amount: "1-2" }])).toBe(false);
  });

  it("sends parsable lines with trimmed memos and orphan names only without a target", () => {
    const lines = [
      { key: 1, categoryId: 3, amount: "10", memo: "  a ", transferToId: null, orphanName: null },
      { key: 2, categoryId: null, amount: "x", memo: "", transferToId: null, orphanName: null },
      { key: 3, categoryId: null, amount: "5", memo: "", transferToId: null, orphanName: "Broker" },
      { key: 4, categoryId: null, amount: "5", memo: "", transferToId: 8, orphanName: "Broker" },
    ];
    expect(linesToSend(lines, -20)).toEqual([
      { categoryId: 3, amount: -10, memo: "a", transferToAccountId: null, transferAccountName: null },
      { categoryId: null, amount: -5, memo: null, transferToAccountId: null, transferAccountName: "Broker" },
      { categoryId: null, amount: -5, memo: null, transferToAccountId: 8, transferAccountName: null },
    ]);
  });

  it("linked legs take their mirror account; stored names become orphans; a lone transfer line is blocked", () => {
    const { lines, unlinkedLegs } = savedLines(-30, -30, null, [
      split(1, -10, { categoryId: null, transferTransactionId: 50, transferAccountId: 2, transferAccountName: "Savings" }),
      split(2, -10, { categoryId: null, transferTransactionId: 51, transferAccountId: null, transferAccountName: "Gone" }),
      split(3, -10, { categoryId: null, transferAccountName: "Broker" }),
    ]);
    expect(lines.map((l) => [l.transferToId, l.orphanName])).toEqual([
      [2, null],
      [null, "Gone"],
      [null, "Broker"],
    ]);
    expect(unlinkedLegs).toEqual([{ splitId: 2, mirrorId: 51 }]);
    expect(singleTransferBlocked(lines.slice(2))).toBe(true);
    expect(singleTransferBlocked(lines)).toBe(false);
  });
});
