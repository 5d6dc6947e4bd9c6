// Where prices come from: the quote service, its key and the automatic refresh. Each change is
// answered by reading the settings again.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { keyRoots } from "../../../api/query-keys";
import { invoke } from "../../../lib/command-client";

export const quoteSettingsKeys = {
  settings: () => [keyRoots.quoteSettings] as const,
};

export const quoteSettingsOptions = queryOptions({
  queryKey: quoteSettingsKeys.settings(),
  queryFn: () => invoke("get_quote_settings"),
});

export function useQuoteSettings() {
  return useQuery(quoteSettingsOptions);
}

/** Reads the settings again; the screen awaits it after each change, failed or not. */
export function useReloadQuoteSettings() {
  const qc = useQueryClient();
  return () => qc.invalidateQueries({ queryKey: quoteSettingsKeys.settings() });
}

export const useSetQuoteProvider = () => useMutation({ mutationFn: (provider: string) => invoke("set_quote_provider", { provider }) });

export const useSetQuoteApiKey = () =>
  useMutation({ mutationFn: ({ provider, key }: { provider: string; key: string }) => invoke("set_quote_api_key", { provider, key }) });

export const useSetQuoteAutoRefresh = () => useMutation({ mutationFn: (enabled: boolean) => invoke("set_quote_auto_refresh", { enabled }) });
