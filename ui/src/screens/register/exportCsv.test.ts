import { describe, expect, it } from "vitest";
import { csvMoney, csvRow, csvText } from "../../lib/csv";
import { jsonTextPart } from "../../lib/command-client";
import {
  EXPORT_PAGE_ROWS,
  EXPORT_STRETCHES,
  type ExportPageFetch,
  pagedRegisterCsvJson,
  registerCsv,
  registerCsvHead,
  registerCsvRows,
  registerStretches,
  stretchCsv,
} from "./exportCsv";
import type { Transaction, TransactionFilter } from "./types";

// The register's CSV as one text, its stretches read here page by page as the export splits them.
async function pagedRegisterCsv(accountName: string, filter: TransactionFilter, fetchPage: ExportPageFetch): Promise<string> {
  const stretches = await registerStretches(filter, fetchPage, (part, skipDate) => stretchCsv(part, skipDate, fetchPage));
  return registerCsvHead(accountName) + stretches.join("");
}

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

const byDate: TransactionFilter = { accountId: 1, search: null, sortBy: "date", sortDir: "desc" };
const byPayee: TransactionFilter = { ...byDate, sortBy: "payee" };

// The register order of the backend for a date sort, descending: date, payments first, id.
function registerOrder(rows: Transaction[]): Transaction[] {
  const key = (t: Transaction) => [t.date, t.amount < 0 ? 1 : 0, t.id] as const;
  return [...rows].sort((a, b) => {
    const [x, y] = [key(a), key(b)];
    for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] < y[i] ? 1 : -1;
    return 0;
  });
}

// The backend's listing over `all` (in descending register order): the filter's dates
// compared as text, ascending as the reverse order, then the rows after the cursor's row.
function backendOf(all: readonly Transaction[], asked: { filter: TransactionFilter; afterId: number | null; limit: number }[] = []): ExportPageFetch {
  return async (filter, afterId, limit) => {
    asked.push({ filter, afterId, limit });
    let rows = all.filter((t) => (filter.dateFrom == null || t.date >= filter.dateFrom) && (filter.dateTo == null || t.date <= filter.dateTo));
    if (filter.sortDir !== "desc") rows = rows.reverse();
    const from = afterId === null ? 0 : rows.findIndex((t) => t.id === afterId) + 1;
    if (from === 0 && afterId !== null) throw new Error(`Not found: Transaction ${afterId} not found`);
    return { transactions: rows.slice(from, from + limit) };
  };
}

// One day per step of `perDay` rows, from 2020-01-01 on, ids out of step with the order.
function daily(count: number, perDay: number): Transaction[] {
  return registerOrder(
    Array.from({ length: count }, (_, i) => ({
      ...row(7919 * i % 100_003),
      date: new Date(Date.UTC(2020, 0, 1) + Math.floor(i / perDay) * 86_400_000).toISOString().slice(0, 10),
      amount: i % 3 === 0 ? -(i % 50) - 0.25 : i % 7,
      balanceAfter: i - 500.5,
    })),
  );
}

describe("register CSV rows", () => {
  // The lines as csvRow writes them, field by field.
  const reference = (rows: readonly Transaction[]) =>
    rows
      .map((t) =>
        csvRow(
          csvText(t.date),
          csvText(t.checkNumber),
          csvText(t.payee),
          csvText(t.memo),
          t.hasSplits ? "--SPLIT--" : t.transferAccountName ? csvText(`[${t.transferAccountName}]`) : csvText(t.categoryName),
          t.amount < 0 ? csvMoney(Math.abs(t.amount)) : "",
          t.amount > 0 ? csvMoney(t.amount) : "",
          t.balanceAfter === null ? "" : csvMoney(t.balanceAfter),
          t.status === "cleared" ? "C" : "",
        ),
      )
      .join("");

  it("writes every field as csvRow does: quotes, commas, line breaks, formulas, splits, transfers", () => {
    const rows: Transaction[] = [
      { ...row(1), payee: 'Say "hi", then go', memo: "line one\nline two", checkNumber: "101", categoryName: "Food, drink" },
      { ...row(2), payee: "=SUM(A1)", memo: "cr\ronly", categoryName: '"Quoted"', status: "reconciled", balanceAfter: null },
      { ...row(3), payee: "-minus", memo: "+plus", checkNumber: "@at", hasSplits: true, categoryName: "ignored" },
      { ...row(4), payee: "Move", transferAccountName: "Savings, \"joint\"", amount: -0.004, balanceAfter: -0.001 },
      { ...row(5), payee: "Tab\tinside", transferAccountName: "=Brokerage", amount: 0, status: "uncleared" },
      { ...row(6), payee: "Café ↔ naïve", memo: "", date: "2024-13-99,odd", amount: 1e9 + 0.5, balanceAfter: -1234567.895 },
    ];
    expect(registerCsvRows(rows)).toBe(reference(rows));
    expect(registerCsvRows(daily(500, 3))).toBe(reference(daily(500, 3)));
  });

  it("leaves out the rows of the date that belongs to the next stretch", () => {
    const rows = daily(30, 5);
    expect(registerCsvRows(rows, rows[29].date)).toBe(reference(rows.slice(0, 25)));
  });
});

describe("paged register export", () => {
  it.each([
    ["no rows", 0, 1],
    ["one row", 1, 1],
    ["one row a day", 3 * EXPORT_PAGE_ROWS + 11, 1],
    ["a few hundred rows a day", 2 * EXPORT_PAGE_ROWS, 311],
    ["every row on two days", EXPORT_PAGE_ROWS + 3, EXPORT_PAGE_ROWS],
    ["every row on one day", 2 * EXPORT_PAGE_ROWS + 1, 3 * EXPORT_PAGE_ROWS],
  ])("sorted by date, %s, reads stretches of days at once and writes the text of one whole answer", async (_, count, perDay) => {
    const all = daily(count, perDay);
    for (const sortDir of ["desc", "asc"] as const) {
      const asked: Parameters<typeof backendOf>[1] = [];
      const text = await pagedRegisterCsv("Checking", { ...byDate, sortDir }, backendOf(all, asked));
      expect(text).toBe(registerCsv("Checking", sortDir === "desc" ? all : [...all].reverse()));
      expect(asked.every((a) => a.limit <= EXPORT_PAGE_ROWS)).toBe(true);
      const stretches = new Set(asked.filter((a) => a.limit > 1).map((a) => `${a.filter.dateFrom}..${a.filter.dateTo}`));
      expect(stretches.size).toBeLessThanOrEqual(EXPORT_STRETCHES);
      if (count > EXPORT_PAGE_ROWS && perDay === 1) expect(stretches.size).toBe(EXPORT_STRETCHES);
    }
  });

  it("written as parts of a JSON string, some of them Blobs, reads back as the same text", async () => {
    const all = daily(3 * EXPORT_PAGE_ROWS + 11, 3).map((t, i) => (i % 97 === 0 ? { ...t, payee: `"Caf\u00e9", \\ ${i} \ud83d\ude00\n`, memo: "\u2028\t" } : t));
    const fetchPage = backendOf(all, []);
    let k = 0;
    // Every other stretch as a worker hands it over.
    const parts = await pagedRegisterCsvJson('The "Joint" account', byDate, fetchPage, async (part, skip) => {
      const json = jsonTextPart(await stretchCsv(part, skip, fetchPage));
      return k++ % 2 === 0 ? new Blob([json]) : json;
    });
    expect(parts.jsonParts.filter((p) => p instanceof Blob).length).toBeGreaterThan(1);
    const literal = (await Promise.all(parts.jsonParts.map((p) => (typeof p === "string" ? p : p.text())))).join("");
    expect(JSON.parse(`"${literal}"`)).toBe(await pagedRegisterCsv('The "Joint" account', byDate, fetchPage));
    expect(JSON.parse(`"${literal}"`)).toBe(registerCsv('The "Joint" account', all));
  });

  it("keeps the filter's own dates and reads only inside them", async () => {
    const all = daily(4 * EXPORT_PAGE_ROWS, 7);
    const filter = { ...byDate, dateFrom: "2021-02-03", dateTo: "2024-11-30" };
    const asked: Parameters<typeof backendOf>[1] = [];
    const text = await pagedRegisterCsv("Checking", filter, backendOf(all, asked));
    expect(text).toBe(registerCsv("Checking", all.filter((t) => t.date >= "2021-02-03" && t.date <= "2024-11-30")));
    for (const { filter: f } of asked) {
      expect(f.dateFrom! >= "2021-02-03" && f.dateTo! <= "2024-11-30").toBe(true);
      expect({ ...f, dateFrom: null, dateTo: null, sortDir: "desc" }).toEqual({ ...filter, dateFrom: null, dateTo: null });
    }
  });

  it("reads dates that are not plain dates as one stretch", async () => {
    const all = daily(EXPORT_PAGE_ROWS + 5, 2).map((t, i) => (i === 0 ? { ...t, date: "2099-1-1" } : t));
    const asked: Parameters<typeof backendOf>[1] = [];
    expect(await pagedRegisterCsv("Checking", byDate, backendOf(all, asked))).toBe(registerCsv("Checking", all));
    expect(asked.filter((a) => a.limit > 1).map((a) => [a.filter.dateFrom, a.filter.dateTo])).toEqual([
      [undefined, undefined],
      [undefined, undefined],
    ]);
  });

  it.each([0, 1, EXPORT_PAGE_ROWS, 2 * EXPORT_PAGE_ROWS + 7])(
    "sorted by another key, asks for %i rows a page at a time, in order, after each page's last row",
    async (count) => {
      const all = Array.from({ length: count }, (_, i) => row(i));
      const asked: Parameters<typeof backendOf>[1] = [];
      const text = await pagedRegisterCsv("Checking", byPayee, backendOf(all, asked));
      expect(text).toBe(registerCsv("Checking", all));
      const pages = Math.floor(count / EXPORT_PAGE_ROWS) + 1;
      expect(asked.map((a) => [a.filter, a.afterId, a.limit])).toEqual(
        Array.from({ length: pages }, (_, i) => [byPayee, i === 0 ? null : all[i * EXPORT_PAGE_ROWS - 1].id, EXPORT_PAGE_ROWS]),
      );
    },
  );

  it("asks for the next page before the one in hand is written, and fails with its failure", async () => {
    const all = Array.from({ length: 2 * EXPORT_PAGE_ROWS }, (_, i) => row(i));
    const events: string[] = [];
    const failing: ExportPageFetch = async (_filter, afterId, limit) => {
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
    await expect(pagedRegisterCsv("Checking", byPayee, failing)).rejects.toThrow("disk I/O error");
    expect(events).toEqual([
      "ask null",
      `ask ${EXPORT_PAGE_ROWS - 1}`,
      "write null",
      `ask ${2 * EXPORT_PAGE_ROWS - 1}`,
      `write ${EXPORT_PAGE_ROWS - 1}`,
    ]);
  });

  it("sorted by date, fails with the failure of any stretch's page", async () => {
    const all = daily(3 * EXPORT_PAGE_ROWS, 4);
    const backend = backendOf(all);
    const failing: ExportPageFetch = async (filter, afterId, limit) => {
      if (limit > 1 && filter.dateTo && !filter.dateFrom) throw new Error("Database error: disk I/O error");
      return backend(filter, afterId, limit);
    };
    await expect(pagedRegisterCsv("Checking", byDate, failing)).rejects.toThrow("disk I/O error");
  });
});
