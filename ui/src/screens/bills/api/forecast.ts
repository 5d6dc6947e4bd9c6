// One account's balance forecast: the projected balances and what is left until a horizon.
import { queryOptions } from "@tanstack/react-query";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";

export const projectionKeys = {
  all: () => [keyRoots.projection] as const,
  forAccount: (accountId: number, days: number) => [keyRoots.projection, accountId, days] as const,
};

export const whatsLeftKeys = {
  all: () => [keyRoots.whatsLeft] as const,
  forAccount: (accountId: number, days: number) => [keyRoots.whatsLeft, accountId, days] as const,
};

export const projectionOptions = (accountId: number, days: number) =>
  queryOptions({
    queryKey: projectionKeys.forAccount(accountId, days),
    queryFn: () => invoke("project_balance", { accountId, daysAhead: days }),
  });

export const whatsLeftOptions = (accountId: number, days: number) =>
  queryOptions({
    queryKey: whatsLeftKeys.forAccount(accountId, days),
    queryFn: () => invoke("whats_left", { accountId, daysAhead: days }),
  });
