// An investment account's transactions (buys, sells, dividends…), by symbol or all, one
// position's detail, and the writes on them; each write refreshes the holdings and the views it
// changes.
import { queryOptions, useMutation, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { holdingKeys, refreshInvestments } from "../../../api/holdings";
import { linkedCashKeys } from "../../../api/linked-cash";
import type { MutationCallbacks } from "../../../api/mutation";
import { keyRoots, rootKey } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";
import type { NewInvestmentTransaction, UpdateInvestmentTransaction } from "../../../types/commands";

export const investmentTxnKeys = {
  all: () => rootKey(keyRoots.investmentTransactions),
  forSymbol: (accountId: number, symbol: string | null) => [keyRoots.investmentTransactions, accountId, symbol] as const,
};

export const positionKeys = {
  all: () => rootKey(keyRoots.positionDetail),
  detail: (accountId: number, symbol: string) => [keyRoots.positionDetail, accountId, symbol] as const,
};

export const investmentTxnsQuery = (accountId: number, symbol: string | null) =>
  queryOptions({
    queryKey: investmentTxnKeys.forSymbol(accountId, symbol),
    queryFn: async () => (await invoke("list_investment_transactions", { accountId, symbol })) ?? [],
  });

export const positionQuery = (accountId: number, symbol: string) =>
  queryOptions({ queryKey: positionKeys.detail(accountId, symbol), queryFn: () => invoke("get_position_detail", { accountId, symbol }) });

type TxnSave = { update: UpdateInvestmentTransaction } | { record: NewInvestmentTransaction };

/** Records a transaction or changes one; the screen's success runs once the lists refreshed. */
export function useSaveInvestmentTransaction(accountId: number, { onSuccess, onError }: MutationCallbacks<void, TxnSave> = {}) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (save: TxnSave) => {
      if ("update" in save) await invoke("update_investment_transaction", { input: save.update });
      else await invoke("record_investment_transaction", { input: save.record });
    },
    onSuccess: async (...args) => {
      await refreshInvestments(qc, accountId, [holdingKeys.forAccount(accountId), investmentTxnKeys.all(), positionKeys.all(), linkedCashKeys.forAccount(accountId)]);
      await onSuccess?.(...args);
    },
    onError,
  });
}

/** Deletes a transaction; `keys` are the shown lists it was on. */
export function useDeleteInvestmentTransaction(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id }: { id: number; keys: ReadonlyArray<QueryKey> }) => invoke("delete_investment_transaction", { id }),
    onSuccess: async (_r, { keys }) => {
      await refreshInvestments(qc, accountId, [holdingKeys.forAccount(accountId), ...keys]);
      await qc.invalidateQueries({ queryKey: linkedCashKeys.forAccount(accountId), refetchType: "all" });
    },
  });
}
