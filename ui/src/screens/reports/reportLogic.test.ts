import { describe, expect, it } from "vitest";
import { compactTick, compactTicks, monthColumn, monthTick, shownTicks, tickCandidates } from "../../lib/chartText";
import type { Account, CashFlowGrid, CategoryTreeNode } from "../../types/commands";
import {
  accountFileSuffix,
  accountFilterOptions,
  accountTypeText,
  cashFlowCsv,
  findFocus,
  gridWindow,
  presetWindow,
  sparklinePath,
  spendingCsv,
  cashFlowFrom,
  isMonthText,
  plural,
  stepMonth,
} from "./reportLogic";

describe("period presets", () => {
  const today = new Date(2024, 2, 15); // 15 March 2024
  it.each([
    ["last_30", "2024-02-14", "2024-03-15"],
    ["last_90", "2023-12-16", "2024-03-15"],
    ["last_180", "2023-09-17", "2024-03-15"],
    ["ytd", "2024-01-01", "2024-03-15"],
    ["last_12mo", "2023-03-15", "2024-03-15"],
    ["this_year", "2024-01-01", "2024-12-31"],
    ["last_year", "2023-01-01", "2023-12-31"],
    ["all_time", "1970-01-01", "2024-03-15"],
  ] as const)("%s runs %s to %s", (preset, from, to) => {
    expect(presetWindow(preset, today)).toEqual({ preset, from, to });
  });
  it("rolls a missing day forward and keeps the window on custom", () => {
    expect(presetWindow("last_12mo", new Date(2024, 1, 29)).from).toBe("2023-03-01");
    expect(presetWindow("custom", today, { from: "2025-05-01", to: "2025-01-01" })).toEqual({ preset: "custom", from: "2025-05-01", to: "2025-01-01" });
  });
});

describe("months", () => {
  it("steps across years and pads", () => {
    expect(stepMonth("2024-01", -1)).toBe("2023-12");
    expect(stepMonth("2023-12", 1)).toBe("2024-01");
    expect(stepMonth("0999-12", 1)).toBe("1000-01");
    expect(stepMonth("2024-05", -240)).toBe("2004-05");
  });
  it("writes counts with digit grouping", () => {
    expect(plural(24721, "transaction", "transactions")).toBe("24,721 transactions");
    expect(plural(1, "transaction", "transactions")).toBe("1 transaction");
  });
  it("asks the grid for twelve whole months under Last 12 months", () => {
    expect(cashFlowFrom({ preset: "last_12mo", from: "2024-06-17", to: "2025-06-17" })).toBe("2024-07-01");
    expect(cashFlowFrom({ preset: "last_12mo", from: "2024-01-31", to: "2025-01-31" })).toBe("2024-02-01");
    expect(cashFlowFrom({ preset: "ytd", from: "2025-01-01", to: "2025-06-17" })).toBe("2025-01-01");
  });
  it.each([
    ["2024-05", true],
    ["2024-13", false],
    ["", false],
    ["2024-5", false],
    ["20240-05", false],
  ])("isMonthText(%j) is %s", (text, ok) => {
    expect(isMonthText(text)).toBe(ok);
  });
  it("labels ticks and grid columns", () => {
    expect(monthTick("2025-01")).toBe("Jan '25");
    expect(monthColumn("2024-12")).toBe("Dec 24");
    expect(monthColumn("2024-13")).toBe("13 24");
  });
  it("keeps the latest 241 months of a long grid range", () => {
    expect(gridWindow("2020-01-01", "2024-06-30")).toEqual({ from: "2020-01-01", clamped: false });
    expect(gridWindow("2004-06-15", "2024-06-30")).toEqual({ from: "2004-06-15", clamped: false });
    expect(gridWindow("1970-01-01", "2026-12-16")).toEqual({ from: "2006-12-01", clamped: true });
  });
});

describe("axis ticks", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [-250.4, "-250"],
    [1500, "1.5k"],
    [-1500, "-1.5k"],
    [15000, "15k"],
    [1_500_000, "1.5M"],
    [12_000_000, "12M"],
  ])("%d reads %s", (v, text) => expect(compactTick(v)).toBe(text));

  it("keeps only the ticks whose compact labels differ", () => {
    expect(compactTicks([-1, -0.5, 0, 0.5, 1]).map(compactTick)).toEqual(["-1", "0", "1"]);
    expect(compactTicks([0, 0.25, 0.5, 0.75, 1])).toEqual([0, 1]);
    expect(compactTicks([0, 2500, 5000, 7500])).toEqual([0, 2500, 5000, 7500]);
    expect(compactTicks([1000, 1500, 2000])).toEqual([1000, 1500, 2000]);
  });

  it("offers a long axis evenly spaced candidates that end at its last value", () => {
    const months = Array.from({ length: 323 }, (_, i) => i);
    const picked = tickCandidates(months);
    expect(picked.length).toBeLessThanOrEqual(40);
    expect(picked[picked.length - 1]).toBe(322);
    const gaps = new Set(picked.slice(1).map((v, i) => v - picked[i]));
    expect([...gaps]).toEqual([9]);
    expect(picked[0]).toBeLessThan(9);
  });

  it("keeps every value of a short axis", () => {
    expect(tickCandidates(["a", "b", "c"])).toEqual(["a", "b", "c"]);
    expect(tickCandidates([])).toEqual([]);
    expect(tickCandidates(Array.from({ length: 40 }, (_, i) => i))).toHaveLength(40);
  });

  // Eleven points 10 px apart, from x 50 to 150 unless moved; every label 10 px wide.
  const eleven = Array.from({ length: 11 }, (_, i) => i);
  it.each([
    ["keeps every label that fits", { from: 50, to: 150, width: 200, minGap: 0 }, eleven, 0],
    ["drops the labels too close to the one after them, counting from the last", { from: 50, to: 150, width: 200, minGap: 8 }, [0, 2, 4, 6, 8, 10], 0],
    ["moves the last label in from the right edge and spaces the rest from it", { from: 50, to: 150, width: 152, minGap: 0 }, [0, 1, 2, 3, 4, 5, 6, 7, 8, 10], 3],
    ["drops a first label that would cross the left edge", { from: 3, to: 103, width: 200, minGap: 0 }, eleven.slice(1), 0],
  ])("%s", (_name, box, values, lastShift) => {
    expect(shownTicks(eleven, eleven, { ...box, labelPx: () => 10 })).toEqual({ values, lastShift });
  });

  it("places the candidates by their index among all the points", () => {
    // 9 sits at 140, too close to 10 at 150 (it would fit at 100, the middle of three candidates).
    expect(shownTicks(eleven, [0, 9, 10], { from: 50, to: 150, width: 200, minGap: 8, labelPx: () => 10 })).toEqual({ values: [0, 10], lastShift: 0 });
    expect(shownTicks(["only"], ["only"], { from: 50, to: 150, width: 200, minGap: 0, labelPx: () => 20 })).toEqual({ values: ["only"], lastShift: 0 });
  });
});

const acct = (id: number, name: string, extra: Partial<Account> = {}): Account =>
  ({ id, name, accountType: "checking", institution: null, isActive: true, ...extra }) as Account;

describe("account filter", () => {
  it("names clashes by institution, lists hidden ones last and leaves out investments", () => {
    const list = [
      acct(1, "Checking", { institution: "First Bank" }),
      acct(2, "Savings", { isActive: false }),
      acct(3, "Checking", { institution: "Credit Union" }),
      acct(4, "Brokerage", { accountType: "investment" }),
      acct(5, "Checking"),
    ];
    expect(accountFilterOptions(list).map((o) => o.label)).toEqual([
      "Checking (First Bank)",
      "Checking (Credit Union)",
      "Checking",
      "Savings (hidden)",
    ]);
  });
  it("makes the file-name suffix from letters, digits and dashes", () => {
    expect(accountFileSuffix("Joint  Checking #2")).toBe("_Joint-Checking-2");
    expect(accountFileSuffix("€€")).toBe("");
    expect(accountFileSuffix(null)).toBe("");
  });
  it("writes account types in words", () => {
    expect(accountTypeText("credit_card")).toBe("Credit Card");
    expect(accountTypeText("checking")).toBe("Checking");
  });
});

const node = (id: number | null, name: string, amount: number, children: CategoryTreeNode["children"] = [], direct = 0): CategoryTreeNode => ({
  categoryId: id,
  categoryName: name,
  amount,
  txnCount: 2,
  directAmount: direct,
  directTxnCount: direct ? 1 : 0,
  children,
});
const child = (id: number, name: string, amount: number) => ({ categoryId: id, categoryName: name, categoryGroup: null, amount, txnCount: 1 });

describe("spending tree", () => {
  const tree = [node(1, "Food", 300, [child(11, "Groceries", 200), child(12, "Dining", 50)], 50), node(null, "(Uncategorized)", 100)];
  it("finds the focus among top-level nodes, then children, else nothing", () => {
    expect(findFocus(tree, { id: 1, name: "Food" })).toEqual({ kind: "top", key: "1-Food", expand: true });
    expect(findFocus(tree, { id: null, name: "(Uncategorized)" })).toEqual({ kind: "top", key: "null-(Uncategorized)", expand: false });
    expect(findFocus(tree, { id: 12, name: "Dining" })).toEqual({ kind: "child", parentKey: "1-Food", childIndex: 1 });
    expect(findFocus(tree, { id: 99, name: "Food" })).toBeNull();
    expect(findFocus(tree, null)).toBeNull();
  });
  it("exports totals, direct rows, children and quoted names", () => {
    const csv = spendingCsv([...tree, node(3, "=Fees, misc", 0)], "2024-01-01", "2024-03-31");
    expect(csv.split("\r\n")).toEqual([
      "Report,Spending by Category,2024-01-01,to,2024-03-31",
      "",
      "Category Group,Category,Amount,Transactions,% of Total",
      "Food,Food (total),300.00,2,75.0%",
      "Food,Food (direct),50.00,1,12.5%",
      "Food,Groceries,200.00,1,50.0%",
      "Food,Dining,50.00,1,12.5%",
      "(Uncategorized),(Uncategorized),100.00,2,25.0%",
      `"'=Fees, misc","'=Fees, misc",0.00,2,0.0%`,
      "",
      ",Total,400.00",
      "",
    ]);
  });
});

describe("cash flow grid", () => {
  it("exports rows, totals and the net with averages over the periods", () => {
    const g: CashFlowGrid = {
      periods: ["2024-01", "2024-02"],
      incomeRows: [{ categoryId: 1, categoryName: "Salary", kind: "income", amounts: [1000, 1000], total: 2000, avg: 1000 }],
      expenseRows: [{ categoryId: 2, categoryName: "Rent", kind: "expense", amounts: [700, 0], total: 700, avg: 350 }],
      incomeTotals: [1000, 1000],
      expenseTotals: [700, 0],
      netPerPeriod: [300, 1000],
      incomeGrandTotal: 2000,
      expenseGrandTotal: 700,
      netGrandTotal: 1300,
    };
    expect(cashFlowCsv(g).split("\r\n")).toEqual([
      "Category,Type,2024-01,2024-02,Average,Total",
      "Salary,Income,1000.00,1000.00,1000.00,2000.00",
      "Total Income,,1000.00,1000.00,1000.00,2000.00",
      "",
      "Rent,Expense,700.00,0.00,350.00,700.00",
      "Total Expense,,700.00,0.00,350.00,700.00",
      "",
      "Net,,300.00,1000.00,650.00,1300.00",
      "",
    ]);
  });
  it("draws the sparkline between max(1, top) and min(0, bottom)", () => {
    expect(sparklinePath([])).toBe("");
    expect(sparklinePath([0, 0])).toBe("M0,18 L80,18");
    expect(sparklinePath([5])).toBe("M0,0");
    expect(sparklinePath([-10, 10, 0])).toBe("M0,18 L40,0 L80,9");
    expect(sparklinePath([1, 2, 7, 3])).toBe("M0,15.43 L26.67,12.86 L53.33,0 L80,10.29");
  });
});

describe("the other tabs' CSV files", () => {
  it("writes the tax report with groups and its total", async () => {
    const { taxCsv } = await import("./reportLogic");
    const rows = [{ categoryId: 1, categoryName: "Charity, local", categoryGroup: null, amount: 50, txnCount: 2 }];
    expect(taxCsv(rows, "2024-01-01", "2024-12-31").split("\r\n")).toEqual([
      "Report,Tax Report,2024-01-01,to,2024-12-31",
      "",
      "Category Group,Category,Amount,Transactions",
      ',"Charity, local",50.00,2',
      "",
      ",Total,50.00",
      "",
    ]);
  });
  it("writes net worth without a title row and the month's digest with its rate", async () => {
    const { netWorthCsv, monthInReviewCsv } = await import("./reportLogic");
    const nw = netWorthCsv({
      trend: [{ date: "2024-01-31", assets: 100, liabilities: 20, netWorth: 80 }],
      accounts: [
        { accountId: 1, accountName: "Card", accountType: "credit_card", balance: -20, side: "liability", isActive: true },
        { accountId: 2, accountName: "Old Savings", accountType: "savings", balance: 0, side: "asset", isActive: false },
      ],
      assetsNow: 100,
      liabilitiesNow: 20,
      netWorthNow: 80,
      netWorthPriorMonth: 0,
      netWorthPriorYear: 0,
    });
    expect(nw.split("\r\n").slice(0, 7)).toEqual([
      "[Account Balances]",
      "Account,Type,Side,Balance",
      "Card,credit_card,liability,-20.00",
      "Old Savings (hidden),savings,asset,0.00",
      "",
      "Total Assets,,,100.00",
      "Total Liabilities,,,20.00",
    ]);
    expect(nw.endsWith("Date,Assets,Liabilities,Net Worth\r\n2024-01-31,100.00,20.00,80.00\r\n")).toBe(true);
    const m = monthInReviewCsv({
      period: "2024-02",
      periodLabel: "February 2024",
      dateFrom: "2024-02-01",
      dateTo: "2024-02-29",
      income: 0,
      expense: 10,
      net: -10,
      priorNet: 5,
      savingsRate: 0,
      topCategories: [],
      topTransactions: [{ id: 1, date: "2024-02-03", payee: "Shop", accountName: "Everyday", categoryName: null, amount: -10 }],
      recurringTotal: 0,
      discretionaryTotal: 10,
      txnCount: 1,
    });
    expect(m).toContain("Savings Rate,0.0%\r\n");
    expect(m.endsWith("Date,Payee,Account,Category,Amount\r\n2024-02-03,Shop,Everyday,,-10.00\r\n")).toBe(true);
  });
  it("writes the investment report's sections and totals", async () => {
    const { investmentCsv } = await import("./reportLogic");
    const csv = investmentCsv(
      {
        realizedGains: [{ accountId: 1, accountName: "Brokerage", symbol: "VTI", sellDate: "2024-06-10", shares: 4, proceeds: 600, costBasis: 400, gain: 200, longTerm: false, acquiredDate: null }],
        income: [{ accountId: 1, accountName: "Brokerage", symbol: "VTI", date: "2024-03-01", txnType: "reinvest", amount: 12.5, memo: null }],
        totals: { shortTermGain: 200, longTermGain: 0, totalGain: 200, totalProceeds: 600, totalCostBasis: 400, totalIncome: 12.5 },
        hasAnyTransactions: true,
      },
      "2024-01-01",
      "2024-12-31",
    );
    expect(csv).toContain("\r\nBrokerage,VTI,2024-06-10,4,600.00,400.00,200.00,Short-term\r\n");
    expect(csv).toContain("\r\n2024-03-01,Brokerage,VTI,Reinvested,12.50,\r\n");
    expect(csv.endsWith("Total Cost Basis,400.00\r\nTotal Income,12.50\r\n")).toBe(true);
  });
});
