// The category list: its query, and the writes that change categories, each refreshing what it
// changes. Read by the register and the Categories tab.
import { queryOptions, useMutation, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { api } from "../lib/command-client";
import { refreshAfterTransactionChange } from "../lib/queryClient";

export interface Category {
  id: number;
  name: string;
  parentId: number | null;
  categoryType: string;
  categoryGroup: string | null;
  icon: string | null;
  color: string | null;
  taxRelevant: boolean;
  isActive: boolean;
  fullPath: string;
}

/** What refers to a category, by kind. */
export interface CategoryUsage {
  transactions: number;
  splits: number;
  recurringBills: number;
  payeeRules: number;
  budgets: number;
  loans: number;
}

export const CATEGORIES_KEY = ["categories"] as const;

export const categoriesQueryOptions = queryOptions({
  queryKey: CATEGORIES_KEY,
  queryFn: () => api.listCategories() as Promise<Category[]>,
});

export function useCategories() {
  return useQuery(categoriesQueryOptions);
}

export const categoryUsage = (id: number) => api.categoryUsage(id) as Promise<CategoryUsage>;

const reloadCategories = (qc: QueryClient) => qc.invalidateQueries({ queryKey: CATEGORIES_KEY, refetchType: "all" });

export function useCreateCategory() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (input: { name: string; parentId: number | null; categoryType: string }) => api.createCategory(input),
    onSuccess: () => {
      void reloadCategories(qc);
    },
  });
}

/** A rename also changes the category paths registers and reports show. */
export function useRenameCategory() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, name }: { id: number; name: string }) => api.updateCategory(id, name),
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
    mutationFn: ({ id, taxRelevant }: { id: number; taxRelevant: boolean }) => api.setCategoryTaxRelevant(id, taxRelevant),
    onMutate: async ({ id, taxRelevant }) => {
      await qc.cancelQueries({ queryKey: CATEGORIES_KEY });
      const before = qc.getQueryData<Category[]>(CATEGORIES_KEY);
      qc.setQueryData<Category[]>(CATEGORIES_KEY, (list) => list?.map((c) => (c.id === id ? { ...c, taxRelevant } : c)));
      return { before };
    },
    onSuccess: () => {
      void reloadCategories(qc);
      void qc.invalidateQueries({ queryKey: ["tax_report"], refetchType: "all" });
    },
    onError: (_err, _vars, context) => {
      qc.setQueryData(CATEGORIES_KEY, context?.before);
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
    mutationFn: ({ id, reassignTo }: CategoryDelete) => api.deleteCategoryWithReassign(id, reassignTo),
    onSuccess: (_data, { inUse }) => {
      void reloadCategories(qc);
      // References moved (or were cleared), so registers and reports change too.
      if (inUse) void refreshAfterTransactionChange(qc);
      void qc.invalidateQueries({ queryKey: ["loan_terms"], refetchType: "all" });
      void qc.invalidateQueries({ queryKey: ["loan_schedule"], refetchType: "all" });
    },
  });
}
