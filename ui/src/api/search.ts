// The two searches as a person types: every transaction (the shell's search box) and the payees
// the entry fields suggest.
import { queryOptions } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import { keyRoots } from "./query-keys";

export const globalSearchKeys = {
  query: (query: string | null) => [keyRoots.globalSearch, query] as const,
};

export const payeeSuggestionKeys = {
  query: (query: string) => [keyRoots.payeeSuggestions, query] as const,
};

export const globalSearchOptions = (query: string | null) =>
  queryOptions({
    queryKey: globalSearchKeys.query(query),
    queryFn: async () => (await invoke("global_search", { query: query!, limit: 100 })) ?? [],
    enabled: query !== null,
  });

export const payeeSuggestionsOptions = (query: string, limit: number) =>
  queryOptions({
    queryKey: payeeSuggestionKeys.query(query),
    queryFn: () => invoke("search_payees", { query, limit }),
  });
