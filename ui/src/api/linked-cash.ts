// Which of an investment account's cash transactions carry a recorded investment transaction:
// the register marks them, and the investment writes refresh the list.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import { keyRoots } from "./query-keys";

export const linkedCashKeys = {
  forAccount: (accountId: number) => [keyRoots.linkedCashTxns, accountId] as const,
};

export const linkedCashOptions = (accountId: number) =>
  queryOptions({
    queryKey: linkedCashKeys.forAccount(accountId),
    queryFn: () => invoke("list_linked_cash_transactions", { accountId }),
  });
