// An investment account's holdings, read by the account manager to tell whether its balance
// follows its holdings.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../../../lib/command-client";

export const holdingsKey = (accountId: number) => ["holdings", accountId] as const;

export const holdingsQueryOptions = (accountId: number) =>
  queryOptions({
    queryKey: holdingsKey(accountId),
    queryFn: () => invoke("list_holdings", { accountId }),
  });
