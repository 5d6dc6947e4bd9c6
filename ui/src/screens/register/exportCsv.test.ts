import { describe, expect, it } from "vitest";
import { EXPORT_PAGE_ROWS, pagedRegisterCsv, registerCsv } from "./exportCsv";
import type { Transaction } from "./types";

function row(i: number): Transaction {
  return {
    id: i,
    accountId: 1,
    date: "2024-01-02",
    payee: `Row ${i}`,
    categoryId: null,
    categoryName: null,
    memo: null,
    amount: i % 2 === 0 ? -12.5 : 40,
    balanceAfter: i,
    checkNumber: null,
    status: "cleared",
    source: "manual",
    bankTransactionId: null,
    matchedToId: null,
    recurringBillId: null,
    transferTransactionId: null,
    transferAccountName: null,
    hasSplits: false,
    createdAt: "",
    updatedAt: "",
  };
}

describe("paged register export", () => {
  it.each([0, 1, EXPORT_PAGE_ROWS, 2 * EXPORT_PAGE_ROWS + 7])(
    "asks for %i rows a page at a time, in order, and writes the text of one whole answer",
    async (count) => {
      const all = Array.from({ length: count }, (_, i) => row(i));
      const asked: [number, number][] = [];
      const text = await pagedRegisterCsv("Checking", async (offset, limit) => {
        asked.push([offset, limit]);
        return { transactions: all.slice(offset, offset + limit) };
      });
      expect(text).toBe(registerCsv("Checking", all));
      const pages = Math.floor(count / EXPORT_PAGE_ROWS) + 1;
      expect(asked).toEqual(Array.from({ length: pages }, (_, i) => [i * EXPORT_PAGE_ROWS, EXPORT_PAGE_ROWS]));
    },
  );
});
