// The reports' queries: one key per report and its parameters, which is also where the CSV
// export reads each report from.
import { queryOptions } from "@tanstack/react-query";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";

export const reportKeys = {
  spending: (from: string, to: string, accountId: number | null) => [keyRoots.spendingReportGrouped, from, to, accountId] as const,
  cashFlow: (from: string, to: string, accountId: number | null) => [keyRoots.cashFlowGrid, from, to, accountId] as const,
  drill: (categoryId: number | null, withChildren: boolean, from: string, to: string, accountId: number | null) =>
    [keyRoots.categoryDrill, categoryId, withChildren, from, to, accountId] as const,
  monthInReview: (month: string) => [keyRoots.monthInReview, month] as const,
  netWorth: (from: string, to: string) => [keyRoots.netWorthSummary, from, to] as const,
  tax: (from: string, to: string) => [keyRoots.taxReport, from, to] as const,
  investment: (from: string, to: string) => [keyRoots.investmentReport, from, to] as const,
};

export const spendingQuery = (from: string, to: string, accountId: number | null) =>
  queryOptions({
    queryKey: reportKeys.spending(from, to, accountId),
    queryFn: async () => (await invoke("spending_by_category_grouped", { dateFrom: from, dateTo: to, accountId })) ?? [],
  });

export const cashFlowQuery = (from: string, to: string, accountId: number | null) =>
  queryOptions({
    queryKey: reportKeys.cashFlow(from, to, accountId),
    queryFn: () => invoke("cash_flow_grid", { dateFrom: from, dateTo: to, accountId }),
  });

export const drillQuery = (categoryId: number | null, withChildren: boolean, from: string, to: string, accountId: number | null) =>
  queryOptions({
    queryKey: reportKeys.drill(categoryId, withChildren, from, to, accountId),
    queryFn: async () => {
      const rows = await invoke("list_transactions_by_category", {
        categoryId,
        includeDescendants: withChildren,
        dateFrom: from,
        dateTo: to,
        accountId,
      });
      return { transactions: rows ?? [] };
    },
  });

export const monthInReviewQuery = (month: string) =>
  queryOptions({ queryKey: reportKeys.monthInReview(month), queryFn: () => invoke("month_in_review", { period: month }) });

export const netWorthQuery = (from: string, to: string) =>
  queryOptions({ queryKey: reportKeys.netWorth(from, to), queryFn: () => invoke("net_worth_summary", { dateFrom: from, dateTo: to }) });

export const taxQuery = (from: string, to: string) =>
  queryOptions({ queryKey: reportKeys.tax(from, to), queryFn: async () => (await invoke("tax_report", { dateFrom: from, dateTo: to })) ?? [] });

export const investmentQuery = (from: string, to: string) =>
  queryOptions({ queryKey: reportKeys.investment(from, to), queryFn: () => invoke("investment_report", { from, to }) });

/** Writes the realized gains between two dates to a TXF file; answers how many it wrote. */
export const writeTxf = (from: string, to: string, path: string) => invoke("export_txf", { from, to, path });
