// An investment account's cost-basis method, and the reads its holdings tab opens with.
import { queryOptions, useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { holdingKeys, holdingsQueryOptions, refreshInvestments } from "../../../api/holdings";
import { keyRoots, rootKey } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";

export const costBasisKeys = {
  forAccount: (accountId: number) => [keyRoots.costBasisMethod, accountId] as const,
};

export const costBasisQuery = (accountId: number) =>
  queryOptions({ queryKey: costBasisKeys.forAccount(accountId), queryFn: () => invoke("get_cost_basis_method", { accountId }) });

/** The reads an investment account's screen opens with (its holdings tab), started ahead of it. */
export function prefetchHoldingsTab(qc: QueryClient, accountId: number): void {
  void qc.prefetchQuery(holdingsQueryOptions(accountId));
  void qc.prefetchQuery(costBasisQuery(accountId));
}

/** A new method changes every holding's basis and every position's lots. */
export function useSetCostBasisMethod(accountId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (method: string) => invoke("set_cost_basis_method", { accountId, method }),
    onSuccess: () =>
      refreshInvestments(qc, accountId, [costBasisKeys.forAccount(accountId), holdingKeys.forAccount(accountId), rootKey(keyRoots.positionDetail)]),
  });
}
