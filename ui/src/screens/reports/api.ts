// The reports' queries: one key per report and its parameters, which is also where the CSV
// export reads each report from.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../../lib/command-client";

export const spendingKey = (from: string, to: string, accountId: number | null) => ["spending_report_grouped", from, to, accountId] as const;
export const cashFlowKey = (from: string, to: string, accountId: number | null) => ["cash_flow_grid", from, to, accountId] as const;
export const drillKey = (categoryId: number | null, withChildren: boolean, from: string, to: string, accountId: number | null) =>
  ["category_drill", categoryId, withChildren, from, to, accountId] as const;
export const monthInReviewKey = (month: string) => ["month_in_review", month] as const;
export const netWorthKey = (from: string, to: string) => ["net_worth_summary", from, to] as const;
export const taxKey = (from: string, to: string) => ["tax_report", from, to] as const;
export const investmentKey = (from: string, to: string) => ["investment_report", from, to] as const;

export const spendingQuery = (from: string, to: string, accountId: number | null) =>
  queryOptions({
    queryKey: spendingKey(from, to, accountId),
    queryFn: async () => (await invoke("spending_by_category_grouped", { dateFrom: from, dateTo: to, accountId })) ?? [],
  });

export const cashFlowQuery = (from: string, to: string, accountId: number | null) =>
  queryOptions({
    queryKey: cashFlowKey(from, to, accountId),
    queryFn: () => invoke("cash_flow_grid", { dateFrom: from, dateTo: to, accountId }),
  });

export const drillQuery = (categoryId: number | null, withChildren: boolean, from: string, to: string, accountId: number | null) =>
  queryOptions({
    queryKey: drillKey(categoryId, withChildren, from, to, accountId),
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
  queryOptions({ queryKey: monthInReviewKey(month), queryFn: () => invoke("month_in_review", { period: month }) });

export const netWorthQuery = (from: string, to: string) =>
  queryOptions({ queryKey: netWorthKey(from, to), queryFn: () => invoke("net_worth_summary", { dateFrom: from, dateTo: to }) });

export const taxQuery = (from: string, to: string) =>
  queryOptions({ queryKey: taxKey(from, to), queryFn: async () => (await invoke("tax_report", { dateFrom: from, dateTo: to })) ?? [] });

export const investmentQuery = (from: string, to: string) =>
  queryOptions({ queryKey: investmentKey(from, to), queryFn: () => invoke("investment_report", { from, to }) });

export const bankConnectionsQuery = queryOptions({
  queryKey: ["bank-connections"],
  queryFn: async () => ((await invoke("list_bank_connections", { accountId: null })) ?? []) as Array<{ accountId: number | null }>,
});
