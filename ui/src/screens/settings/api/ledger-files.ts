// The whole-ledger files of the Import / Export tab: the transfer file out and in, and the QIF
// export. After an import the page reloads, so nothing is refreshed here.
import { useMutation } from "@tanstack/react-query";
import { invoke } from "../../../lib/command-client";

export const useExportTransfer = () => useMutation({ mutationFn: (path: string) => invoke("export_transfer", { path }) });

export const useImportTransfer = () => useMutation({ mutationFn: (bytes: number[]) => invoke("import_transfer", { bytes }) });

export const useExportQif = () => useMutation({ mutationFn: (path: string) => invoke("export_qif", { path }) });
