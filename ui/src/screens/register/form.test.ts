import { describe, expect, it } from "vitest";
import { makeAccount } from "../../test-support/records";
import {
  classifyEdit,
  emptyForm,
  formAmount,
  formFromTransaction,
  toNewTransaction,
  transferTargetOptions,
  withDeposit,
  withPayment,
  type TransactionForm,
} from "./form";
import { checkKeyDelta, stepCheck, stepDate } from "./keys";
import type { Transaction } from "./types";

const T: Transaction = {
  id: 7,
  accountId: 1,
  date: "2026-03-10",
  payee: "Grocer",
  categoryId: 4,
  categoryName: "Groceries",
  memo: "weekly",
  amount: -42.5,
  balanceAfter: 100,
  checkNumber: "1001",
  status: "uncleared",
  source: "manual",
  bankTransactionId: null,
  matchedToId: null,
  recurringBillId: null,
  transferTransactionId: null,
  transferAccountName: null,
  hasSplits: false,
  createdAt: "2026-03-10 00:00:00",
  updatedAt: "2026-03-10 00:00:00",
};

const edit = (t: Transaction, change: Partial<TransactionForm>): TransactionForm => ({ ...formFromTransaction(t), ...change });

describe("form amounts", () => {
  it("typing one side empties the other and cuts to cents", () => {
    let f = withDeposit(emptyForm("2026-01-01"), "50");
    f = withPayment(f, "20.129");
    expect(f).toMatchObject({ payment: "20.12", deposit: "" });
    expect(formAmount(f)).toBe(-20.12);
    expect(formAmount(withDeposit(f, "7"))).toBe(7);
    expect(formAmount(emptyForm())).toBe(0);
  });

  it("builds the new transaction: target or staged splits drop the category", () => {
    const f = { ...withPayment(emptyForm("2026-01-02"), "10"), payee: " Shop ", memo: "  ", checkNumber: " 12 ", categoryId: 3 };
    expect(toNewTransaction(f, 1)).toEqual({
      accountId: 1,
      date: "2026-01-02",
      payee: "Shop",
      memo: null,
      checkNumber: "12",
      categoryId: 3,
      amount: -10,
      transferToAccountId: null,
      splits: null,
    });
    expect(toNewTransaction({ ...f, transferToId: 2 }, 1)).toMatchObject({ categoryId: null, transferToAccountId: 2 });
    const split = { categoryId: 3, amount: -10, memo: null, transferToAccountId: null, transferAccountName: null };
    expect(toNewTransaction({ ...f, splits: [split] }, 1)).toMatchObject({ categoryId: null, splits: [split] });
  });

  it("offers every other active account as a transfer target", () => {
    const accounts = [
      makeAccount({ id: 1, name: "Checking" }),
      makeAccount({ id: 2, name: "Savings", accountType: "savings" }),
      makeAccount({ id: 3, name: "Old", accountType: "savings", isActive: false }),
    ];
    expect(transferTargetOptions(accounts, 1)).toEqual([{ key: "xfer:2", label: "[Savings]" }]);
  });
});

describe("classifyEdit", () => {
  it.each<[string, Transaction, Partial<TransactionForm>, unknown]>([
    ["nothing changed", T, {}, { kind: "cancel" }],
    ["payee cleared", T, { payee: "  " }, { kind: "cancel" }],
    [
      "plain edit sends every field",
      T,
      { memo: "", payment: "40" },
      { kind: "update", input: { id: 7, date: "2026-03-10", payee: "Grocer", memo: null, checkNumber: "1001", categoryId: 4, amount: -40 } },
    ],
    [
      "split row, date only: one update without amount or category",
      { ...T, hasSplits: true, categoryId: null },
      { date: "2026-03-11", categoryId: null },
      { kind: "update", input: { id: 7, date: "2026-03-11", memo: "weekly", checkNumber: "1001", payee: "Grocer" } },
    ],
    [
      "split row, amount changed: hands off to the split editor",
      { ...T, hasSplits: true, categoryId: null },
      { categoryId: null, payment: "50" },
      { kind: "splits", pending: { date: "2026-03-10", memo: "weekly", checkNumber: "1001", payee: "Grocer", amount: -50 } },
    ],
    ["target alone converts without a preliminary update", T, { transferToId: 2, categoryId: null }, { kind: "convert", targetAccountId: 2, preliminary: null }],
    [
      "target with an empty payee and a new memo: preliminary update keeps the stored payee",
      T,
      { transferToId: 2, payee: "", memo: "moved" },
      { kind: "convert", targetAccountId: 2, preliminary: { id: 7, date: "2026-03-10", memo: "moved", checkNumber: "1001", amount: -42.5 } },
    ],
  ])("%s", (_name, t, change, expected) => {
    expect(classifyEdit(edit(t, change), t)).toEqual(expected);
  });

  it("a transfer row ignores a chosen target and updates instead", () => {
    const tr = { ...T, categoryId: null, transferTransactionId: 9, transferAccountName: "Savings" };
    expect(classifyEdit(edit(tr, { transferToId: 3, memo: "x" }), tr)).toMatchObject({ kind: "update" });
    expect(classifyEdit(edit(tr, { transferToId: 3, payee: "" }), tr)).toEqual({ kind: "cancel" });
  });
});

describe("stepping keys", () => {
  it.each([
    ["2026-03-01", -1, "2026-02-28"],
    ["2024-02-28", 1, "2024-02-29"],
    ["2025-12-31", 1, "2026-01-01"],
    ["2026-02-30", 1, null],
    ["0001-01-01", -1, null],
    ["junk", 1, null],
  ] as const)("stepDate(%s, %d) = %s", (text, d, out) => {
    expect(stepDate(text, d)).toBe(out);
  });

  it.each([
    ["0099", 1, { kind: "set", text: "0100" }],
    ["1", -1, { kind: "set", text: "1" }],
    ["", 1, { kind: "next" }],
    ["ATM", 1, { kind: "none" }],
    ["1234567890123456", 1, { kind: "none" }],
  ] as const)("stepCheck(%j, %d)", (text, d, out) => {
    expect(stepCheck(text, d)).toEqual(out);
  });

  it("arrows step only without modifiers", () => {
    const k = (key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) =>
      checkKeyDelta({ key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
    expect(k("ArrowUp")).toBe(1);
    expect(k("ArrowUp", { shiftKey: true })).toBeNull();
    expect(k("+", { shiftKey: true })).toBe(1);
    expect(k("-", { ctrlKey: true })).toBeNull();
  });
});
