// The bank connections, listed whole by the bank screen and the reports and per account by the
// investment screens; the bank screen's writes refresh them by this factory.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import { keyRoots } from "./query-keys";

export const bankConnectionKeys = {
  all: () => [keyRoots.bankConnections] as const,
  forAccount: (accountId: number) => [keyRoots.bankConnections, accountId] as const,
};

/** Every connection. */
export const bankConnectionsOptions = queryOptions({
  queryKey: bankConnectionKeys.all(),
  queryFn: async () => (await invoke("list_bank_connections", { accountId: null })) ?? [],
});

/** The connections of one account. */
export const accountConnectionsOptions = (accountId: number) =>
  queryOptions({
    queryKey: bankConnectionKeys.forAccount(accountId),
    queryFn: async () => ((await invoke("list_bank_connections", { accountId })) ?? []) as unknown[],
  });
