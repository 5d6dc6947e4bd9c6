// Why an account's type cannot change (null when it can).
import { queryOptions, useQuery } from "@tanstack/react-query";
import { invoke } from "../../../lib/command-client";

export const accountTypeLockKey = (accountId: number) => ["account-type-lock", accountId] as const;

export const accountTypeLockQueryOptions = (accountId: number) =>
  queryOptions({
    queryKey: accountTypeLockKey(accountId),
    queryFn: () => invoke("get_account_type_lock", { id: accountId }),
  });

/** Asked afresh each time the edit dialog opens. */
export function useAccountTypeLock(accountId: number) {
  return useQuery({ ...accountTypeLockQueryOptions(accountId), refetchOnMount: "always" });
}
