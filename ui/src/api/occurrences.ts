// The bills' occurrences, shown by the bills screen and the dashboard: the upcoming list and
// the writes on single occurrences (enter, edit, skip) and on several at once. Each changes the
// register, so each refreshes what a transaction write refreshes.
import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import type { MutationCallbacks } from "./mutation";
import { keyRoots } from "./query-keys";
import { invoke } from "../lib/command-client";
import { refreshAfterTransactionChange } from "../lib/queryClient";
import type { BatchEnterResult, EditOccurrenceInput, EnterOccurrenceInput, UpcomingOccurrence } from "../types/commands";

export const upcomingOccurrenceKeys = {
  all: () => [keyRoots.upcomingOccurrences] as const,
  /** One account's window, or every account's (`null`). */
  window: (accountId: number | null, windowStart: string, windowEnd: string) =>
    [keyRoots.upcomingOccurrences, accountId ?? "all", windowStart, windowEnd] as const,
};

export const upcomingOptions = (accountId: number | null, windowStart: string, windowEnd: string) =>
  queryOptions({
    queryKey: upcomingOccurrenceKeys.window(accountId, windowStart, windowEnd),
    queryFn: () => invoke("list_upcoming_occurrences", { accountId, windowStart, windowEnd }),
  });

type OccurrenceRef = { recurringBillId: number; occurrenceDate: string };

/** A write on occurrences: the screen's callbacks run first, then the register's refresh. */
function useOccurrenceWrite<TData, TVars>(mutationFn: (v: TVars) => Promise<TData>, { onSuccess, onError, onSettled }: MutationCallbacks<TData, TVars>) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn,
    onSuccess: (data, vars, ctx, m) => {
      void onSuccess?.(data, vars, ctx, m);
      void refreshAfterTransactionChange(qc);
    },
    onError,
    onSettled,
  });
}

export const useSkipOccurrence = (callbacks: MutationCallbacks<null, OccurrenceRef> = {}) =>
  useOccurrenceWrite((o: OccurrenceRef) => invoke("skip_occurrence", o), callbacks);

export const useEnterOccurrence = (callbacks: MutationCallbacks<number, EnterOccurrenceInput> = {}) =>
  useOccurrenceWrite((input: EnterOccurrenceInput) => invoke("enter_occurrence", { input }), callbacks);

export const useEditOccurrence = (callbacks: MutationCallbacks<null, EditOccurrenceInput> = {}) =>
  useOccurrenceWrite((input: EditOccurrenceInput) => invoke("edit_occurrence_override", { input }), callbacks);

export const useEnterOccurrences = (callbacks: MutationCallbacks<BatchEnterResult, UpcomingOccurrence[]> = {}) =>
  useOccurrenceWrite(
    (items: UpcomingOccurrence[]) =>
      invoke("enter_occurrences_batch", { items: items.map((o) => ({ recurringBillId: o.recurringBillId, occurrenceDate: o.date })) }),
    callbacks,
  );
