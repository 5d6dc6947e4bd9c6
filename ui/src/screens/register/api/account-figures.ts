// One account's figures beside its register: the cleared balance, and the check reference types
// its check-number menu offers.
import { queryOptions } from "@tanstack/react-query";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";

export const clearedBalanceKeys = {
  forAccount: (accountId: number) => [keyRoots.clearedBalance, accountId] as const,
};

export const checkRefTypeKeys = {
  forAccount: (accountId: number) => [keyRoots.checkRefTypes, accountId] as const,
};

export const clearedBalanceOptions = (accountId: number) =>
  queryOptions({ queryKey: clearedBalanceKeys.forAccount(accountId), queryFn: () => invoke("get_cleared_balance", { accountId }) });

/** The account's check reference types (the entry row's check-number menu). */
export const checkRefTypesOptions = (accountId: number) =>
  queryOptions({ queryKey: checkRefTypeKeys.forAccount(accountId), queryFn: () => invoke("list_check_ref_types", { accountId }) });
