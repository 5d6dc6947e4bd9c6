// The Reports screen's pure rules: period presets, month stepping, the account filter, the
// spending tree's shares, the sparkline path and every tab's CSV text.
import { csvMoney, csvPercent, csvRow, csvText } from "../../lib/csv";
import { plural as word, toIsoDate } from "../../lib/format";
import type {
  Account,
  CashFlowGrid,
  CategorySpendRow,
  CategoryTreeNode,
  InvestmentReport,
  MonthInReview,
  NetWorthAccount,
  NetWorthSummary,
} from "../../types/commands";

export type TabId = "spending" | "cash_flow_grid" | "month_in_review" | "net_worth" | "tax" | "investments";

export const TABS: ReadonlyArray<{ id: TabId; label: string; subtitle: string }> = [
  { id: "spending", label: "Spending by Category", subtitle: "Where it went" },
  { id: "cash_flow_grid", label: "Cash Flow Grid", subtitle: "Categories × months" },
  { id: "month_in_review", label: "Month in Review", subtitle: "Monthly digest" },
  { id: "net_worth", label: "Net Worth", subtitle: "Assets vs liabilities" },
  { id: "tax", label: "Tax Report", subtitle: "Tax-relevant categories" },
  { id: "investments", label: "Investments", subtitle: "Capital gains & income" },
];

export type Preset = "last_30" | "last_90" | "last_180" | "ytd" | "last_12mo" | "this_year" | "last_year" | "all_time" | "custom";

export const PRESETS: ReadonlyArray<{ id: Preset; label: string }> = [
  { id: "last_30", label: "Last 30 days" },
  { id: "last_90", label: "Last 90 days" },
  { id: "last_180", label: "Last 180 days" },
  { id: "ytd", label: "Year to date" },
  { id: "last_12mo", label: "Last 12 months" },
  { id: "this_year", label: "This year" },
  { id: "last_year", label: "Last year" },
  { id: "all_time", label: "All time" },
  { id: "custom", label: "Custom" },
];

export interface Period {
  preset: Preset;
  from: string;
  to: string;
}

export function presetLabel(p: Preset): string {
  return PRESETS.find((x) => x.id === p)?.label ?? "Custom";
}

const daysBack = (today: Date, n: number) => toIsoDate(new Date(today.getFullYear(), today.getMonth(), today.getDate() - n));

/** The window of a preset on the local date `today`; "custom" keeps `current`. */
export function presetWindow(preset: Preset, today: Date, current?: { from: string; to: string }): Period {
  const t = toIsoDate(today);
  const y = today.getFullYear();
  const pad = (n: number) => String(n).padStart(4, "0");
  switch (preset) {
    case "last_30":
      return { preset, from: daysBack(today, 30), to: t };
    case "last_90":
      return { preset, from: daysBack(today, 90), to: t };
    case "last_180":
      return { preset, from: daysBack(today, 180), to: t };
    case "ytd":
      return { preset, from: `${pad(y)}-01-01`, to: t };
    case "last_12mo":
      // Date rolls a day missing from that month into the next one (Feb 29 -> Mar 1).
      return { preset, from: toIsoDate(new Date(y - 1, today.getMonth(), today.getDate())), to: t };
    case "this_year":
      return { preset, from: `${pad(y)}-01-01`, to: `${pad(y)}-12-31` };
    case "last_year":
      return { preset, from: `${pad(y - 1)}-01-01`, to: `${pad(y - 1)}-12-31` };
    case "all_time":
      return { preset, from: "1970-01-01", to: t };
    case "custom":
      return { preset, from: current?.from ?? t, to: current?.to ?? t };
  }
}

/**
 * The first day the cash-flow grid asks for: its "Last 12 months" are twelve whole month
 * columns (this month and the eleven before it), not a thirteenth cut one at the left.
 */
export function cashFlowFrom(p: Period): string {
  return p.preset === "last_12mo" ? `${stepMonth(p.to.slice(0, 7), -11)}-01` : p.from;
}

/** Whether a text is a "YYYY-MM" month. */
export const isMonthText = (text: string): boolean => /^\d{4}-(0[1-9]|1[0-2])$/.test(text);

/** "YYYY-MM" moved by `delta` months. */
export function stepMonth(month: string, delta: number): string {
  const y = Number(month.slice(0, 4));
  const m = Number(month.slice(5, 7));
  const total = y * 12 + (m - 1) + delta;
  const ny = Math.floor(total / 12);
  const nm = total - ny * 12 + 1;
  return `${String(ny).padStart(4, "0")}-${String(nm).padStart(2, "0")}`;
}

export function previousMonth(today: Date): string {
  return stepMonth(toIsoDate(today).slice(0, 7), -1);
}

/** The most months the cash-flow grid answers for one range. */
const GRID_MAX_MONTHS = 241;

/**
 * The start sent for the grid: a range of more than 241 months starts on the first day of the
 * month 240 months before `to`'s month, so the grid shows the latest months, not the earliest.
 */
export function gridWindow(from: string, to: string): { from: string; clamped: boolean } {
  const months = (Number(to.slice(0, 4)) - Number(from.slice(0, 4))) * 12 + (Number(to.slice(5, 7)) - Number(from.slice(5, 7))) + 1;
  if (months <= GRID_MAX_MONTHS) return { from, clamped: false };
  return { from: `${stepMonth(to.slice(0, 7), -(GRID_MAX_MONTHS - 1))}-01`, clamped: true };
}

export interface AccountOption {
  id: number;
  label: string;
}

/** The account filter's choices after "All accounts": non-investment accounts, active first. */
export function accountFilterOptions(accounts: readonly Account[]): AccountOption[] {
  const eligible = accounts.filter((a) => a.accountType !== "investment");
  const ordered = [...eligible.filter((a) => a.isActive), ...eligible.filter((a) => !a.isActive)];
  return ordered.map((a) => {
    const clash = eligible.some((o) => o.id !== a.id && o.name === a.name);
    let label = clash && a.institution ? `${a.name} (${a.institution})` : a.name;
    if (!a.isActive) label += " (hidden)";
    return { id: a.id, label };
  });
}

/** "_" and the account's name made safe for a file name, or "" when nothing is left. */
export function accountFileSuffix(name: string | null | undefined): string {
  if (!name) return "";
  const clean = name.replace(/\s+/g, "-").replace(/[^A-Za-z0-9-]/g, "");
  return clean ? `_${clean}` : "";
}

export function share(amount: number, total: number): number {
  return total === 0 ? 0 : (amount / total) * 100;
}

export function shareText(amount: number, total: number): string {
  return `${share(amount, total).toFixed(1)}%`;
}

export const treeTotal = (nodes: readonly CategoryTreeNode[]) => nodes.reduce((s, n) => s + n.amount, 0);

export const expandKey = (n: Pick<CategoryTreeNode, "categoryId" | "categoryName">) => `${n.categoryId ?? "null"}-${n.categoryName}`;

export type { SpendingFocus } from "../../components/screenProps";
import type { SpendingFocus } from "../../components/screenProps";

export type FocusMatch = { kind: "top"; key: string; expand: boolean } | { kind: "child"; parentKey: string; childIndex: number } | null;

/** Where the dashboard's focus lands in the tree: a top-level node, else a child, else nothing. */
export function findFocus(nodes: readonly CategoryTreeNode[], focus: SpendingFocus["category"]): FocusMatch {
  if (!focus) return null;
  const matches = (n: { categoryId: number | null; categoryName: string }) =>
    focus.id !== null && focus.id !== undefined ? n.categoryId === focus.id : n.categoryId === null && n.categoryName === focus.name;
  const top = nodes.find(matches);
  if (top) return { kind: "top", key: expandKey(top), expand: top.children.length > 0 };
  for (const n of nodes) {
    const i = n.children.findIndex(matches);
    if (i >= 0) return { kind: "child", parentKey: expandKey(n), childIndex: i };
  }
  return null;
}

export function spendingCsv(nodes: readonly CategoryTreeNode[], from: string, to: string): string {
  const total = treeTotal(nodes);
  let out = csvRow("Report", "Spending by Category", from, "to", to) + csvRow();
  out += csvRow("Category Group", "Category", "Amount", "Transactions", "% of Total");
  for (const n of nodes) {
    const name = csvText(n.categoryName);
    if (n.children.length === 0) {
      out += csvRow(name, name, csvMoney(n.amount), n.txnCount, csvPercent(n.amount, total));
      continue;
    }
    out += csvRow(name, csvText(`${n.categoryName} (total)`), csvMoney(n.amount), n.txnCount, csvPercent(n.amount, total));
    if (n.directAmount > 0)
      out += csvRow(name, csvText(`${n.categoryName} (direct)`), csvMoney(n.directAmount), n.directTxnCount, csvPercent(n.directAmount, total));
    for (const c of n.children) out += csvRow(name, csvText(c.categoryName), csvMoney(c.amount), c.txnCount, csvPercent(c.amount, total));
  }
  return out + csvRow() + csvRow("", "Total", csvMoney(total));
}

export function cashFlowCsv(g: CashFlowGrid): string {
  const n = g.periods.length || 1;
  const sum = (xs: readonly number[]) => xs.reduce((s, x) => s + x, 0);
  let out = csvRow("Category", "Type", ...g.periods, "Average", "Total");
  for (const r of g.incomeRows) out += csvRow(csvText(r.categoryName), "Income", ...r.amounts.map(csvMoney), csvMoney(r.avg), csvMoney(r.total));
  out += csvRow("Total Income", "", ...g.incomeTotals.map(csvMoney), csvMoney(sum(g.incomeTotals) / n), csvMoney(g.incomeGrandTotal));
  out += csvRow();
  for (const r of g.expenseRows) out += csvRow(csvText(r.categoryName), "Expense", ...r.amounts.map(csvMoney), csvMoney(r.avg), csvMoney(r.total));
  out += csvRow("Total Expense", "", ...g.expenseTotals.map(csvMoney), csvMoney(sum(g.expenseTotals) / n), csvMoney(g.expenseGrandTotal));
  out += csvRow();
  out += csvRow("Net", "", ...g.netPerPeriod.map(csvMoney), csvMoney(sum(g.netPerPeriod) / n), csvMoney(g.netGrandTotal));
  return out;
}

export function savingsRateText(rate: number): string {
  return `${(rate * 100).toFixed(1)}%`;
}

export function monthInReviewCsv(m: MonthInReview): string {
  let out = csvRow("Report", "Month in Review", m.periodLabel) + csvRow();
  out += csvRow("[Summary]");
  out += csvRow("Income", csvMoney(m.income));
  out += csvRow("Expense", csvMoney(m.expense));
  out += csvRow("Net", csvMoney(m.net));
  out += csvRow("Prior Month Net", csvMoney(m.priorNet));
  out += csvRow("Savings Rate", savingsRateText(m.savingsRate));
  out += csvRow("Recurring Spend", csvMoney(m.recurringTotal));
  out += csvRow("Discretionary Spend", csvMoney(m.discretionaryTotal));
  out += csvRow("Transaction Count", m.txnCount);
  out += csvRow() + csvRow("[Top Categories vs 6-Month Average]");
  out += csvRow("Category", "Amount", "6-Month Avg", "Delta", "Transactions");
  for (const c of m.topCategories) out += csvRow(csvText(c.categoryName), csvMoney(c.amount), csvMoney(c.avgAmount), csvMoney(c.delta), c.txnCount);
  out += csvRow() + csvRow("[Biggest Transactions]");
  out += csvRow("Date", "Payee", "Account", "Category", "Amount");
  for (const t of m.topTransactions)
    out += csvRow(t.date, csvText(t.payee), csvText(t.accountName), csvText(t.categoryName), csvMoney(t.amount));
  return out;
}

/** An account of the net-worth list by name; a hidden one says so, as it still counts in the totals. */
export function netWorthAccountName(a: NetWorthAccount): string {
  return a.isActive ? a.accountName : `${a.accountName} (hidden)`;
}

export function netWorthCsv(s: NetWorthSummary): string {
  let out = csvRow("[Account Balances]") + csvRow("Account", "Type", "Side", "Balance");
  for (const a of s.accounts) out += csvRow(csvText(netWorthAccountName(a)), a.accountType, a.side, csvMoney(a.balance));
  out += csvRow();
  out += csvRow("Total Assets", "", "", csvMoney(s.assetsNow));
  out += csvRow("Total Liabilities", "", "", csvMoney(s.liabilitiesNow));
  out += csvRow("Net Worth", "", "", csvMoney(s.netWorthNow));
  out += csvRow() + csvRow("[Monthly Trend]") + csvRow("Date", "Assets", "Liabilities", "Net Worth");
  for (const p of s.trend) out += csvRow(p.date, csvMoney(p.assets), csvMoney(p.liabilities), csvMoney(p.netWorth));
  return out;
}

export function taxCsv(rows: readonly CategorySpendRow[], from: string, to: string): string {
  let out = csvRow("Report", "Tax Report", from, "to", to) + csvRow();
  out += csvRow("Category Group", "Category", "Amount", "Transactions");
  for (const r of rows) out += csvRow(csvText(r.categoryGroup), csvText(r.categoryName), csvMoney(r.amount), r.txnCount);
  return out + csvRow() + csvRow("", "Total", csvMoney(rows.reduce((s, r) => s + r.amount, 0)));
}

export const incomeTypeLabel = (t: string) => (t === "reinvest" ? "Reinvested" : "Dividend");

export function investmentCsv(r: InvestmentReport, from: string, to: string): string {
  let out = csvRow("Report", "Investment Report", from, "to", to) + csvRow();
  out += csvRow("[Capital Gains]");
  out += csvRow("Account", "Symbol", "Sold", "Shares", "Proceeds", "Cost Basis", "Gain", "Term");
  for (const g of r.realizedGains)
    out += csvRow(
      csvText(g.accountName),
      csvText(g.symbol),
      g.sellDate,
      g.shares,
      csvMoney(g.proceeds),
      csvMoney(g.costBasis),
      csvMoney(g.gain),
      g.longTerm ? "Long-term" : "Short-term",
    );
  out += csvRow() + csvRow("[Investment Income]") + csvRow("Date", "Account", "Symbol", "Type", "Amount", "Memo");
  for (const i of r.income)
    out += csvRow(i.date, csvText(i.accountName), csvText(i.symbol), incomeTypeLabel(i.txnType), csvMoney(i.amount), csvText(i.memo));
  const t = r.totals;
  out += csvRow() + csvRow("[Totals]");
  out += csvRow("Short-Term Gain", csvMoney(t.shortTermGain));
  out += csvRow("Long-Term Gain", csvMoney(t.longTermGain));
  out += csvRow("Total Gain", csvMoney(t.totalGain));
  out += csvRow("Total Proceeds", csvMoney(t.totalProceeds));
  out += csvRow("Total Cost Basis", csvMoney(t.totalCostBasis));
  out += csvRow("Total Income", csvMoney(t.totalIncome));
  return out;
}

export const SPARK_W = 80;
export const SPARK_H = 18;

/** The sparkline's SVG path over `values`, or "" for none. */
export function sparklinePath(values: readonly number[]): string {
  if (values.length === 0) return "";
  let top = 1;
  let bottom = 0;
  for (const v of values) {
    if (v > top) top = v;
    if (v < bottom) bottom = v;
  }
  const span = top - bottom || 1;
  const step = Math.max(1, values.length - 1);
  // Two decimals are finer than a pixel; a grid row's line has one point a month, up to 241.
  const at = (n: number) => Math.round(n * 100) / 100;
  let d = "";
  for (let i = 0; i < values.length; i++) {
    const x = at((i / step) * SPARK_W);
    const y = at(SPARK_H - ((values[i] - bottom) / span) * SPARK_H);
    d += `${i === 0 ? "M" : " L"}${x},${y}`;
  }
  return d;
}

/** "credit_card" as "Credit Card". */
export function accountTypeText(t: string): string {
  return t
    .replace("_", " ")
    .split(" ")
    .map((w) => (w ? w[0].toUpperCase() + w.slice(1) : w))
    .join(" ");
}

/** "{n} {word}" with digit grouping. */
export const plural = (n: number, one: string, many: string) => `${n.toLocaleString()} ${word(n, one, many)}`;

/** An error as the inline failure texts show it. */
export function failureText(e: unknown): string {
  return e instanceof Error ? `Error: ${e.message}` : String(e);
}
