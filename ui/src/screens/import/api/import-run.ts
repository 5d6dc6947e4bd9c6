// The import's calls: reading a file into a preview, the category list import, and the run that
// brings the chosen accounts in strictly one after another. A run stops at its first failure and
// keeps what it imported before; it answers how it ended and the screen says so.
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { accountKeys, accountsQueryOptions } from "../../../api/accounts";
import { categoriesQueryOptions, categoryKeys } from "../../../api/categories";
import { holdingKeys } from "../../../api/holdings";
import { keyRoots, rootKey } from "../../../api/query-keys";
import { errorMessage, invoke, invokeReading, invokeWithJsonArgs } from "../../../lib/command-client";
import { refreshAfterTransactionChange } from "../../../lib/queryClient";
import type { Account, Category } from "../../../types/commands";
import { CREATE_NEW, INITIAL_RATE, accountTypeForQifType, displayName, type ImportAccountChoice, type ImportProgress, type ParseCommand } from "../importRules";
import { PreviewReplyReader, importQifArgsJson, type HeldPreview, type PreviewReply } from "../previewReply";

export type CategoryMapping = Record<string, number | null>;

/** Reads a file's bytes (as the host wrote them, a Blob of JSON text) with `parser` into a preview. */
export const useReadImportFile = () =>
  useMutation({
    mutationFn: ({ parser, fileName, bytes }: { parser: ParseCommand; fileName: string; bytes: Blob }): Promise<PreviewReply> =>
      invokeReading(parser, ['{"fileName":', JSON.stringify(fileName), ',"bytes":', bytes, "}"], new PreviewReplyReader()),
  });

/**
 * Imports a category-list file: its categories, then its tax marks. Answers how many categories
 * the ledger gained (parents made on the way count) and how many were marked; the categories and
 * the tax report refresh whether or not it worked.
 */
export function useImportCategoryList(categories: readonly Category[]) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (preview: HeldPreview) => {
      const before = new Set((await qc.ensureQueryData(categoriesQueryOptions).catch(() => categories)).map((c) => c.id));
      const answer = preview.newCategories.length > 0 ? await invoke("create_import_category_list", { categories: preview.newCategories }) : {};
      const after = Object.keys(answer).length > 0 ? await qc.fetchQuery({ ...categoriesQueryOptions, staleTime: 0 }).catch(() => null) : null;
      const created = after ? after.filter((c) => !before.has(c.id)).length : Object.keys(answer).length;
      const marked = preview.taxRelevantCategories.length > 0 ? await invoke("apply_import_category_tax_flags", { paths: preview.taxRelevantCategories }) : 0;
      return { created, marked };
    },
    onSettled: () => {
      void qc.invalidateQueries({ queryKey: categoryKeys.list() });
      void qc.invalidateQueries({ queryKey: rootKey(keyRoots.taxReport) });
    },
  });
}

export interface ImportResultRow {
  accountName: string;
  imported: number;
  skipped: number;
}

export interface ImportRunResult {
  rows: ImportResultRow[];
  warnings: string[];
  prices: number;
  taxCount: number;
  stopped: boolean;
}

export interface ImportPlan {
  preview: HeldPreview;
  /** Each file account's rows as the preview's JSON text, handed back as they came. */
  rowsJson: readonly string[];
  /** The file accounts to import, in order. */
  included: readonly number[];
  choices: readonly ImportAccountChoice[];
  /** The ledger's accounts as the preview showed them. */
  accounts: readonly Account[];
  mapping: CategoryMapping;
  createMissing: boolean;
  skipDuplicates: boolean;
  /** The rows of every included account. */
  total: number;
  onProgress: (p: ImportProgress) => void;
}

export type ImportRunOutcome =
  /** A chosen target was removed since the preview; nothing was written. */
  | { kind: "target-gone"; index: number; name: string }
  | { kind: "categories-failed"; error: unknown }
  | { kind: "tax-failed"; error: unknown }
  /** The run went through, or stopped part way (`stop` says why, as the screen shows it). */
  | { kind: "finished"; result: ImportRunResult; stop: string | null };

export const goneTargetText = (name: string) => `The account "${name}" no longer exists; choose another.`;

/** The import run; once it has written anything, everything it may have changed refreshes. */
export function useImportRun() {
  const qc = useQueryClient();
  const listAccounts = () => qc.fetchQuery({ ...accountsQueryOptions, staleTime: 0 });
  return useMutation({
    mutationFn: async (plan: ImportPlan): Promise<ImportRunOutcome> => {
      const { preview, rowsJson, included, choices, accounts, createMissing, skipDuplicates, total } = plan;
      const merged: CategoryMapping = Object.assign(Object.create(null), plan.mapping);
      // A target removed since the preview (in another tab, say) is caught before anything is
      // written, so the person can choose another.
      const listed = await listAccounts().catch(() => null);
      if (listed) {
        const gone = included.find((i) => choices[i].target !== CREATE_NEW && !listed.some((a) => a.id === Number(choices[i].target)));
        if (gone !== undefined) {
          const name = accounts.find((a) => a.id === Number(choices[gone].target))?.name ?? displayName(preview.accounts[gone], gone);
          return { kind: "target-gone", index: gone, name };
        }
      }
      if (createMissing && preview.unmappedCategories.length > 0) {
        try {
          Object.assign(merged, await invoke("create_import_categories", { paths: preview.unmappedCategories, categories: preview.newCategories }));
        } catch (error) {
          console.error(error);
          return { kind: "categories-failed", error };
        }
      }
      let taxCount = 0;
      if (preview.taxRelevantCategories.length > 0) {
        try {
          taxCount = await invoke("apply_import_category_tax_flags", { paths: preview.taxRelevantCategories });
        } catch (error) {
          console.error(error);
          void qc.invalidateQueries({ queryKey: categoryKeys.list() });
          return { kind: "tax-failed", error };
        }
      }
      const rows: ImportResultRow[] = [];
      const warnings: string[] = [];
      let prices = 0;
      let finished = 0;
      let rate = INITIAL_RATE;
      const t0 = Date.now();
      const stopped = (stop: string, taxCount: number): ImportRunOutcome => ({ kind: "finished", result: { rows, warnings, prices: 0, taxCount, stopped: true }, stop });
      for (const [p, i] of included.entries()) {
        const source = preview.accounts[i];
        const choice = choices[i];
        const name = displayName(source, i);
        const newName = choice.newName.trim() || name;
        // The progress names the account the rows go into, as chosen or typed on the preview.
        const shownName = choice.target === CREATE_NEW ? newName : (accounts.find((a) => a.id === Number(choice.target))?.name ?? name);
        plan.onProgress({ current: p + 1, total: included.length, name: shownName, doneTxns: finished, totalTxns: total, segSize: source.transactionCount, segT0: Date.now(), rate });
        let targetId: number;
        let rowName: string;
        if (choice.target === CREATE_NEW) {
          try {
            const made = await invoke("create_account", { input: { name: newName, accountType: accountTypeForQifType(source.qifType), currentBalance: null } });
            targetId = made.id;
            rowName = made.name;
          } catch (err) {
            console.error(err);
            return stopped(`Failed to create account "${newName}": ${errorMessage(err)}`, 0);
          }
        } else {
          targetId = Number(choice.target);
          rowName = accounts.find((a) => a.id === targetId)?.name ?? name;
        }
        try {
          const result = await invokeWithJsonArgs(
            "import_qif",
            importQifArgsJson({
              targetAccountId: targetId,
              sourceAccountIndex: i,
              transactionsJson: rowsJson[i],
              categoryMapping: merged,
              skipDuplicates,
              prices: preview.prices,
              priceWarnings: p === 0 ? preview.priceWarnings : [],
            }),
          );
          prices += result.pricesApplied;
          finished += source.transactionCount;
          rows.push({ accountName: rowName, imported: result.imported, skipped: result.skippedDuplicates });
          warnings.push(...result.errors);
          const elapsed = (Date.now() - t0) / 1000;
          if (elapsed > 1 && finished > 0) rate = finished / elapsed;
        } catch (err) {
          console.error(err);
          const stillThere =
            choice.target === CREATE_NEW ||
            (await listAccounts()
              .then((list) => list.some((a) => a.id === targetId))
              .catch(() => true));
          return stopped(`Failed importing "${rowName}": ${stillThere ? errorMessage(err) : goneTargetText(rowName)}`, taxCount);
        }
      }
      return { kind: "finished", result: { rows, warnings, prices, taxCount, stopped: false }, stop: null };
    },
    onSuccess: (outcome) => {
      if (outcome.kind !== "finished") return;
      void refreshAfterTransactionChange(qc);
      void qc.invalidateQueries({ queryKey: accountKeys.list() });
      void qc.invalidateQueries({ queryKey: categoryKeys.list() });
      void qc.invalidateQueries({ queryKey: holdingKeys.all(), refetchType: "all" });
      void qc.invalidateQueries({ queryKey: rootKey(keyRoots.investmentReport), refetchType: "all" });
    },
  });
}
