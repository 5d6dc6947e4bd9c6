// An investment account's holdings, read by the investment screens and by the account manager
// (to tell whether a balance follows its holdings), and the writes on holdings and prices. Every
// investment write ends with `refreshInvestments`.
import { queryOptions, useMutation, useQueryClient, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import { refreshAfterTransactionChange } from "../lib/queryClient";
import type { PriceRow } from "../types/commands";
import type { MutationCallbacks } from "./mutation";
import { keyRoots, rootKey } from "./query-keys";

export const holdingKeys = {
  all: () => rootKey(keyRoots.holdings),
  forAccount: (accountId: number) => [keyRoots.holdings, accountId] as const,
};

export const holdingsQueryOptions = (accountId: number) =>
  queryOptions({
    queryKey: holdingKeys.forAccount(accountId),
    queryFn: () => invoke("list_holdings", { accountId }),
  });

/** After any investment write: the account, the given keys, and the investment report even when off screen. */
export async function refreshInvestments(qc: QueryClient, accountId: number | undefined, keys: ReadonlyArray<QueryKey>): Promise<void> {
  await refreshAfterTransactionChange(qc, accountId === undefined ? {} : { accountId });
  await Promise.allSettled([
    ...keys.map((k) => qc.invalidateQueries({ queryKey: [...k] })),
    qc.invalidateQueries({ queryKey: rootKey(keyRoots.investmentReport), refetchType: "all" }),
  ]);
}

export interface HoldingValues {
  symbol: string;
  description: string | null;
  shares: number;
  price: number | null;
}

type HoldingSave = { id: number | null; values: HoldingValues };

/** Adds a holding, or changes one (`id` given); the screen's success runs once the lists refreshed. */
export function useSaveHolding(accountId: number, { onSuccess, onError }: MutationCallbacks<void, HoldingSave> = {}) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ id, values }: HoldingSave) => {
      if (id !== null) await invoke("update_holding", { input: { id, ...values } });
      else await invoke("create_holding", { accountId, ...values });
    },
    onSuccess: async (...args) => {
      await refreshInvestments(qc, accountId, [holdingKeys.forAccount(accountId)]);
      await onSuccess?.(...args);
    },
    onError,
  });
}

export function useDeleteHolding(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (id: number) => invoke("delete_holding", { id }),
    onSuccess: () => refreshInvestments(qc, accountId, [holdingKeys.forAccount(accountId)]),
  });
}

/** Asks the quote service for every holding's price; every account's holdings refresh. */
export function useRefreshHoldingPrices() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: () => invoke("refresh_all_holding_prices"),
    onSuccess: () => refreshInvestments(qc, undefined, [holdingKeys.all()]),
  });
}

export function useImportHoldingPrices(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (rows: PriceRow[]) => invoke("import_holding_prices", { accountId, rows }),
    onSuccess: () => refreshInvestments(qc, accountId, [holdingKeys.forAccount(accountId)]),
  });
}
