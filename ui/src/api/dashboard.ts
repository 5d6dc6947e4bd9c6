// The dashboard aggregate: the account list, then the seven reads every dashboard panel but
// the hero's trend is drawn from, in parallel; any failure fails the whole.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import type {
  Account,
  BudgetGrid,
  CategorySpendRow,
  IncomeExpensePeriod,
  ProjectionPoint,
  ReportTransaction,
  UpcomingOccurrence,
  WhatsLeft,
} from "../types/commands";
import { keyRoots } from "./query-keys";

export interface DashboardParams {
  whatsLeftDays: number;
  projectionDays: number;
  upcomingFrom: string;
  upcomingTo: string;
  spendingFrom: string;
  spendingTo: string;
  cashFlowFrom: string;
  cashFlowTo: string;
  budgetFrom: string;
  budgetTo: string;
  recentLimit: number;
}

export interface DashboardData {
  primaryCheckingId: number | null;
  whatsLeft: WhatsLeft | null;
  projection: ProjectionPoint[];
  upcoming: UpcomingOccurrence[];
  spending: CategorySpendRow[];
  recent: ReportTransaction[];
  cashFlow: IncomeExpensePeriod[];
  budget: BudgetGrid | null;
}

/** The first checking account in list order, hidden ones included. */
export function primaryChecking(accounts: readonly Pick<Account, "id" | "accountType">[]): number | null {
  return accounts.find((a) => a.accountType === "checking")?.id ?? null;
}

export async function dashboard(p: DashboardParams): Promise<DashboardData> {
  const accounts = (await invoke("list_accounts")) ?? [];
  const primary = primaryChecking(accounts);
  const [whatsLeft, projection, upcoming, spending, recent, cashFlow, budget] = await Promise.all([
    primary === null ? Promise.resolve(null) : invoke("whats_left", { accountId: primary, daysAhead: p.whatsLeftDays }),
    primary === null ? Promise.resolve([]) : invoke("project_balance", { accountId: primary, daysAhead: p.projectionDays }),
    invoke("list_upcoming_occurrences", { accountId: null, windowStart: p.upcomingFrom, windowEnd: p.upcomingTo }),
    invoke("spending_by_category", { dateFrom: p.spendingFrom, dateTo: p.spendingTo, accountId: null }),
    invoke("recent_transactions", { limit: p.recentLimit }),
    invoke("income_vs_expense", { dateFrom: p.cashFlowFrom, dateTo: p.cashFlowTo, accountId: null }),
    invoke("budget_vs_actuals", { dateFrom: p.budgetFrom, dateTo: p.budgetTo }),
  ]);
  return {
    primaryCheckingId: primary,
    whatsLeft: whatsLeft ?? null,
    projection: projection ?? [],
    upcoming: upcoming ?? [],
    spending: spending ?? [],
    recent: recent ?? [],
    cashFlow: cashFlow ?? [],
    budget: budget ?? null,
  };
}

/** The dates the dashboard's panels cover, worked out once when it opens. */
export interface DashboardWindows {
  upcomingFrom: string;
  upcomingTo: string;
  spendingFrom: string;
  cashFlowFrom: string;
  budgetMonth: string;
}

export const dashboardKeys = {
  all: () => [keyRoots.dashboard] as const,
  view: (w: DashboardWindows, today: string) => [keyRoots.dashboard, w.upcomingFrom, w.upcomingTo, w.spendingFrom, w.cashFlowFrom, w.budgetMonth, today] as const,
  heroTrend: (from: string, to: string) => [keyRoots.netWorthOverTimeHero, from, to] as const,
};

export const dashboardOptions = (w: DashboardWindows, today: string) =>
  queryOptions({
    queryKey: dashboardKeys.view(w, today),
    queryFn: () =>
      dashboard({
        whatsLeftDays: 30,
        projectionDays: 90,
        upcomingFrom: w.upcomingFrom,
        upcomingTo: w.upcomingTo,
        spendingFrom: w.spendingFrom,
        spendingTo: today,
        cashFlowFrom: w.cashFlowFrom,
        cashFlowTo: today,
        budgetFrom: w.budgetMonth,
        budgetTo: w.budgetMonth,
        recentLimit: 6,
      }),
  });

/** The net worth by month behind the hero's figure. */
export const heroTrendOptions = (from: string, to: string) =>
  queryOptions({
    queryKey: dashboardKeys.heroTrend(from, to),
    queryFn: async () => (await invoke("net_worth_over_time", { dateFrom: from, dateTo: to })) ?? [],
  });
