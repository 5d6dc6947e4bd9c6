// Why an account's type cannot change (null when it can).
import { queryOptions, useQuery } from "@tanstack/react-query";
import { api } from "../../../lib/command-client";

export const accountTypeLockKey = (accountId: number) => ["account-type-lock", accountId] as const;

export const accountTypeLockQueryOptions = (accountId: number) =>
  queryOptions({
    queryKey: accountTypeLockKey(accountId),
    queryFn: () => api.getAccountTypeLock(accountId) as Promise<string | null>,
  });

/** Asked afresh each time the edit dialog opens. */
export function useAccountTypeLock(accountId: number) {
  return useQuery({ ...accountTypeLockQueryOptions(accountId), refetchOnMount: "always" });
}
