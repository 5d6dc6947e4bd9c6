// Query keys and readers of the account manager.
import { api } from "../../lib/command-client";
import type { Account, AccountGroup } from "./types";

export const ACCOUNTS_KEY = ["accounts"] as const;
export const GROUPS_KEY = ["account-groups"] as const;

export const accountsQuery = { queryKey: ACCOUNTS_KEY, queryFn: () => api.listAccounts() as Promise<Account[]> };
export const groupsQuery = { queryKey: GROUPS_KEY, queryFn: () => api.listAccountGroups() as Promise<AccountGroup[]> };

export const holdingsQuery = (accountId: number) => ({
  queryKey: ["holdings", accountId] as const,
  queryFn: () => api.listHoldings(accountId) as Promise<unknown[]>,
});

export const typeLockQuery = (accountId: number) => ({
  queryKey: ["account-type-lock", accountId] as const,
  queryFn: () => api.getAccountTypeLock(accountId) as Promise<string | null>,
});
