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

// The backend's cursor paging over `all` (already in register order): the rows after the one
// whose id is `afterId`, at most `limit`.
function pagesOf(all: readonly Transaction[], asked: [number | null, number][]) {
  return async (afterId: number | null, limit: number) => {
    asked.push([afterId, limit]);
    const from = afterId === null ? 0 : all.findIndex((t) => t.id === afterId) + 1;
    if (from === 0 && afterId !== null) throw new Error(`Not found: Transaction ${afterId} not found`);
    return { transactions: all.slice(from, from + limit) };
  };
}

describe("paged register export", () => {
  it.each([0, 1, EXPORT_PAGE_ROWS, 2 * EXPORT_PAGE_ROWS + 7])(
    "asks for %i rows a page at a time, in order, and writes the text of one whole answer",
    async (count) => {
      const all = Array.from({ length: count }, (_, i) => row(i));
      const asked: [number | null, number][] = [];
      const text = await pagedRegisterCsv("Checking", pagesOf(all, asked));
      expect(text).toBe(registerCsv("Checking", all));
      const pages = Math.floor(count / EXPORT_PAGE_ROWS) + 1;
      expect(asked).toEqual(
        Array.from({ length: pages }, (_, i) => [i === 0 ? null : all[i * EXPORT_PAGE_ROWS - 1].id, EXPORT_PAGE_ROWS]),
      );
    },
  );

  it("goes on after the last row of each page, however many rows share its date and sign", async () => {
    // Register order (date, then payments first, then id, all descending) with ids out of
    // step with the position: every page boundary falls inside one day's payments.
    const all = Array.from({ length: 3 * EXPORT_PAGE_ROWS + 2 }, (_, i) => ({
      ...row(10 * (3 * EXPORT_PAGE_ROWS + 2 - i)),
      date: i < 2 * EXPORT_PAGE_ROWS + 1 ? "2024-05-01" : "2024-04-30",
      amount: -1,
      balanceAfter: 3 * EXPORT_PAGE_ROWS + 2 - i,
    }));
    const asked: [number | null, number][] = [];
    const text = await pagedRegisterCsv("Checking", pagesOf(all, asked));
    expect(text).toBe(registerCsv("Checking", all));
    expect(asked.map(([afterId]) => afterId)).toEqual([
      null,
      all[EXPORT_PAGE_ROWS - 1].id,
      all[2 * EXPORT_PAGE_ROWS - 1].id,
      all[3 * EXPORT_PAGE_ROWS - 1].id,
    ]);
    const lines = text.split("\r\n");
    expect(lines.length).toBe(3 + all.length + 1);
    expect(new Set(lines).size).toBe(lines.length - 1); // the header's empty row and the end's
  });

  it("asks for the next page before the one in hand is written, and fails with its failure", async () => {
    const all = Array.from({ length: 2 * EXPORT_PAGE_ROWS }, (_, i) => row(i));
    const events: string[] = [];
    const failing = async (afterId: number | null, limit: number) => {
      events.push(`ask ${afterId}`);
      if (afterId === all[2 * EXPORT_PAGE_ROWS - 1].id) throw new Error("Database error: disk I/O error");
      const from = afterId === null ? 0 : afterId + 1;
      const rows = all.slice(from, from + limit);
      // The page's first row tells when the page becomes text.
      const first = { ...rows[0] };
      Object.defineProperty(first, "date", {
        get: () => {
          events.push(`write ${afterId}`);
          return rows[0].date;
        },
      });
      return { transactions: [first, ...rows.slice(1)] };
    };
    await expect(pagedRegisterCsv("Checking", failing)).rejects.toThrow("disk I/O error");
    expect(events).toEqual([
      "ask null",
      `ask ${EXPORT_PAGE_ROWS - 1}`,
      "write null",
      `ask ${2 * EXPORT_PAGE_ROWS - 1}`,
      `write ${EXPORT_PAGE_ROWS - 1}`,
    ]);
  });
});
