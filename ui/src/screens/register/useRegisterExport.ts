// The register's export button: the rows the filter shows, read page after page, saved as CSV.
import { useCallback, useRef } from "react";
import { errorMessage, type JsonTextParts } from "../../lib/command-client";
import { exportFileName, saveCsvExport } from "../../lib/csv";
import { showToast } from "../../lib/toast";
import { fetchRegisterPage } from "./api/transactions";
import { EXPORT_STRETCHES, pagedRegisterCsvJson } from "./exportCsv";
import { exportStretchReader } from "./exportWorkers";
import type { Account, TransactionFilter } from "./types";

/** The export button's handler; it stays the same function from render to render. */
export function useRegisterExport(account: Account | undefined, filter: TransactionFilter): () => void {
  const exportCsv = async () => {
    if (!account) return;
    try {
      const stretches = exportStretchReader(EXPORT_STRETCHES);
      let content: JsonTextParts;
      try {
        content = await pagedRegisterCsvJson(account.name, filter, fetchRegisterPage, stretches.read);
      } finally {
        stretches.close();
      }
      await saveCsvExport(exportFileName(`Ledger_${account.name}`, filter.dateFrom, filter.dateTo), content);
    } catch (e) {
      console.error("Register export failed", e);
      showToast("Export failed", errorMessage(e), "error");
    }
  };
  // A stable callback keeps the memoised filter bar out of the renders that only bring rows.
  const exportRef = useRef(exportCsv);
  exportRef.current = exportCsv;
  return useCallback(() => void exportRef.current(), []);
}
