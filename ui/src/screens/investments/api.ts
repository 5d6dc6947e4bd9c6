// The investment screens' queries and the refresh every investment write ends with.
import { queryOptions, type QueryClient } from "@tanstack/react-query";
import { invoke } from "../../lib/command-client";
import { refreshAfterTransactionChange } from "../../lib/queryClient";
import { holdingsKey, holdingsQueryOptions } from "../accounts/api/holdings";

export { holdingsKey, holdingsQueryOptions };

export const costBasisKey = (accountId: number) => ["cost_basis_method", accountId] as const;
export const investmentTxnsKey = (accountId: number, symbol: string | null) => ["investment_transactions", accountId, symbol] as const;
export const positionKey = (accountId: number, symbol: string) => ["position_detail", accountId, symbol] as const;

export const costBasisQuery = (accountId: number) =>
  queryOptions({ queryKey: costBasisKey(accountId), queryFn: () => invoke("get_cost_basis_method", { accountId }) });

/** The reads an investment account's screen opens with (its holdings tab), started ahead of it. */
export function prefetchHoldingsTab(qc: QueryClient, accountId: number): void {
  void qc.prefetchQuery(holdingsQueryOptions(accountId));
  void qc.prefetchQuery(costBasisQuery(accountId));
}

export const investmentTxnsQuery = (accountId: number, symbol: string | null) =>
  queryOptions({
    queryKey: investmentTxnsKey(accountId, symbol),
    queryFn: async () => (await invoke("list_investment_transactions", { accountId, symbol })) ?? [],
  });

export const positionQuery = (accountId: number, symbol: string) =>
  queryOptions({ queryKey: positionKey(accountId, symbol), queryFn: () => invoke("get_position_detail", { accountId, symbol }) });

export const accountConnectionsQuery = (accountId: number) =>
  queryOptions({
    queryKey: ["bank-connections", accountId],
    queryFn: async () => ((await invoke("list_bank_connections", { accountId })) ?? []) as unknown[],
  });

/** After any investment write: the account, the given keys, and the investment report even when off screen. */
export async function refreshInvestments(qc: QueryClient, accountId: number | undefined, keys: ReadonlyArray<readonly unknown[]>): Promise<void> {
  await refreshAfterTransactionChange(qc, accountId === undefined ? {} : { accountId });
  await Promise.allSettled([
    ...keys.map((k) => qc.invalidateQueries({ queryKey: [...k] })),
    qc.invalidateQueries({ queryKey: ["investment_report"], refetchType: "all" }),
  ]);
}
