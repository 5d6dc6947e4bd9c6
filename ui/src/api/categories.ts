// The category list: its query, and the writes that change categories, each refreshing what it
// changes. Read by the register and the Categories tab.
import { queryOptions, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { invoke } from "../lib/command-client";
import type { Category, CategoryUsage, NewCategory } from "../types/commands";
import { refreshAfterTransactionChange } from "../lib/queryClient";
import { keyRoots, rootKey } from "./query-keys";

export type { Category, CategoryUsage };

export const categoryKeys = {
  list: () => [keyRoots.categories] as const,
};

export const categoriesQueryOptions = queryOptions({
  queryKey: categoryKeys.list(),
  queryFn: () => invoke("list_categories"),
});

export function useCategories() {
  return useQuery(categoriesQueryOptions);
}

/** What refers to a category, by kind. */
export const categoryUsage = (id: number) => invoke("category_usage", { id });

const reloadCategories = (qc: QueryClient) => qc.invalidateQueries({ queryKey: categoryKeys.list(), refetchType: "all" });

export function useCreateCategory() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (input: NewCategory) => invoke("create_category", { input }),
    onSuccess: () => {
      void reloadCategories(qc);
    },
  });
}

/** A rename also changes the category paths registers and reports show. */
export function useRenameCategory() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, name }: { id: number; name: string }) => invoke("update_category", { id, name }),
    onSuccess: () => {
      void reloadCategories(qc);
      void refreshAfterTransactionChange(qc);
    },
  });
}

/** Shows the new mark at once and puts the old list back when the write fails. */
export function useSetCategoryTaxRelevant() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, taxRelevant }: { id: number; taxRelevant: boolean }) => invoke("set_category_tax_relevant", { id, taxRelevant }),
    onMutate: async ({ id, taxRelevant }) => {
      await qc.cancelQueries({ queryKey: categoryKeys.list() });
      const before = qc.getQueryData<Category[]>(categoryKeys.list());
      qc.setQueryData<Category[]>(categoryKeys.list(), (list) => list?.map((c) => (c.id === id ? { ...c, taxRelevant } : c)));
      return { before };
    },
    onSuccess: () => {
      void reloadCategories(qc);
      void qc.invalidateQueries({ queryKey: rootKey(keyRoots.taxReport), refetchType: "all" });
    },
    onError: (_err, _vars, context) => {
      qc.setQueryData(categoryKeys.list(), context?.before);
    },
  });
}

export interface CategoryDelete {
  id: number;
  reassignTo: number | null;
  /** Whether anything referred to the category (or its subtree) before the delete. */
  inUse: boolean;
}

export function useDeleteCategory() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, reassignTo }: CategoryDelete) => invoke("delete_category_with_reassign", { id, reassignTo }),
    onSuccess: (_data, { inUse }) => {
      void reloadCategories(qc);
      // References moved (or were cleared), so registers and reports change too.
      if (inUse) void refreshAfterTransactionChange(qc);
      void qc.invalidateQueries({ queryKey: rootKey(keyRoots.loanTerms), refetchType: "all" });
      void qc.invalidateQueries({ queryKey: rootKey(keyRoots.loanSchedule), refetchType: "all" });
    },
  });
}
