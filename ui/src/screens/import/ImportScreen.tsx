// Bringing a QIF, CSV or OFX/QFX file into the ledger in three steps: pick and read the file,
// map its accounts and categories on the preview, then import each chosen account in turn and
// list what came in. Accounts are imported strictly one after another; a failure stops the run
// and keeps what was imported before it.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { accountsQueryOptions, useAccounts } from "../../api/accounts";
import { categoriesQueryOptions, useCategories } from "../../api/categories";
import { ViewHeader } from "../../components/ViewHeader";
import { focusableElements } from "../../components/useFocusTrap";
import { focusSoon } from "../../components/useFocusReturn";
import { holdClose } from "../../lib/closeGuard";
import { errorMessage, openFileDialog, readFileBytesBlob } from "../../lib/command-client";
import { showToast } from "../../lib/toast";
import { goneTargetText, useImportCategoryList, useImportRun, useReadImportFile, type CategoryMapping } from "./api/import-run";
import { CategoryListStep } from "./CategoryListStep";
import { DoneStep, type DoneState } from "./DoneStep";
import { fileNameOf, initialChoices, initialMapping, parserFor, type ImportAccountChoice, type ImportProgress } from "./importRules";
import type { HeldPreview, PreviewReply } from "./previewReply";
import { PreviewStep } from "./PreviewStep";
import { ProgressDialog } from "./ProgressDialog";
import { SelectStep } from "./SelectStep";

type Step = "select" | "preview" | "done";

export function ImportScreen({ onDone, embedded = false }: { onDone: () => void; embedded?: boolean }) {
  const qc = useQueryClient();
  const accounts = useAccounts().data ?? [];
  const categories = useCategories().data ?? [];
  const [step, setStep] = useState<Step>("select");
  // The name of the file being read and previewed, while that runs.
  const [reading, setReading] = useState<string | null>(null);
  const parsing = reading !== null;
  const [preview, setPreview] = useState<HeldPreview | null>(null);
  // Each file account's rows as the preview's JSON text, handed back to import_qif as they came.
  const [rowsJson, setRowsJson] = useState<string[]>([]);
  const [fromOfx, setFromOfx] = useState(false);
  const [choices, setChoices] = useState<ImportAccountChoice[]>([]);
  const [skipDuplicates, setSkipDuplicates] = useState(true);
  const [createMissing, setCreateMissing] = useState(true);
  // The category mapping: the file's texts mapped by path (worked out the first time it is
  // needed, as it reads every row), under the person's own choices.
  const [baseMapping, setBaseMapping] = useState<() => CategoryMapping>(() => () => ({}));
  const [mapping, setMapping] = useState<CategoryMapping>({});
  const [importing, setImporting] = useState(false);
  const importingRef = useRef(false);
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const [done, setDone] = useState<DoneState | null>(null);
  const readFile = useReadImportFile();
  const categoryList = useImportCategoryList(categories);
  const run = useImportRun();

  const chooseFile = async () => {
    if (parsing) return;
    let path: string | string[] | null;
    try {
      path = await openFileDialog({ multiple: false, filters: [{ name: "Financial Files", extensions: ["qif", "csv", "ofx", "qfx"] }] });
    } catch (err) {
      showToast("Couldn't read that file", errorMessage(err), "error");
      return;
    }
    const chosen = Array.isArray(path) ? path[0] : path;
    if (!chosen) return;
    setReading(fileNameOf(chosen));
    try {
      // The bytes go from the read to the parser as the host wrote them, held by the browser: a
      // large file is millions of numbers, which the page would otherwise decode and encode again.
      let bytes: Blob;
      try {
        bytes = await readFileBytesBlob(chosen);
      } catch (err) {
        showToast("Couldn't read that file", errorMessage(err), "error");
        return;
      }
      const fileName = fileNameOf(chosen);
      const parser = parserFor(fileName);
      let reply: PreviewReply;
      try {
        reply = await readFile.mutateAsync({ parser, fileName, bytes });
      } catch (err) {
        showToast("Failed to parse file", errorMessage(err), "error");
        return;
      }
      const ofx = parser === "parse_ofx_file_bytes";
      // The choices start from the ledger as it is now, even when its lists were still loading.
      const [ledgerAccounts, ledgerCategories] = await Promise.all([
        qc.ensureQueryData(accountsQueryOptions).catch(() => accounts),
        qc.ensureQueryData(categoriesQueryOptions).catch(() => categories),
      ]);
      const p = reply.preview;
      setPreview(p);
      setRowsJson(reply.rowsJson);
      setFromOfx(ofx);
      setChoices(initialChoices(p, ledgerAccounts, ofx));
      let base: CategoryMapping | undefined;
      setBaseMapping(() => () => (base ??= initialMapping(reply.categoryTexts(), ledgerCategories)));
      setMapping({});
      setStep("preview");
    } finally {
      setReading(null);
    }
  };

  const begin = () => {
    if (importingRef.current) return null;
    importingRef.current = true;
    setImporting(true);
    return holdClose();
  };
  const end = (release: () => void) => {
    importingRef.current = false;
    setImporting(false);
    setProgress(null);
    release();
  };

  const importCategoryList = async () => {
    if (!preview) return;
    const release = begin();
    if (!release) return;
    try {
      const { created, marked } = await categoryList.mutateAsync(preview);
      setDone({ rows: [], warnings: [], prices: 0, taxCount: marked, created, stopped: false });
      setStep("done");
    } catch (err) {
      console.error(err);
      showToast("Couldn't import the categories", errorMessage(err), "error");
    } finally {
      end(release);
    }
  };

  const included = preview ? choices.flatMap((c, i) => (c.include ? [i] : [])) : [];
  const total = preview ? included.reduce((n, i) => n + preview.accounts[i].transactionCount, 0) : 0;
  const missingTarget = included.some((i) => choices[i].target === "");
  const canImport = included.length > 0 && !importing && !missingTarget;

  const importTransactions = async () => {
    if (!preview || !canImport) return;
    const release = begin();
    if (!release) return;
    try {
      const outcome = await run.mutateAsync({
        preview,
        rowsJson,
        included,
        choices,
        accounts,
        mapping: Object.assign(Object.create(null), baseMapping(), mapping),
        createMissing,
        skipDuplicates,
        total,
        onProgress: setProgress,
      });
      if (outcome.kind === "target-gone") {
        showToast("Nothing was imported", goneTargetText(outcome.name), "error");
        setChoices((cs) => cs.map((c, k) => (k === outcome.index ? { ...c, target: "" } : c)));
      } else if (outcome.kind === "categories-failed") {
        showToast("Failed to create categories", errorMessage(outcome.error), "error");
      } else if (outcome.kind === "tax-failed") {
        showToast("Failed to apply tax flags", errorMessage(outcome.error), "error");
      } else {
        if (outcome.stop !== null) showToast("Import stopped", outcome.stop, "error");
        setDone({ ...outcome.result, created: null });
        setStep("done");
      }
    } finally {
      end(release);
    }
  };

  const restart = () => {
    setPreview(null);
    setRowsJson([]);
    setDone(null);
    setChoices([]);
    setBaseMapping(() => () => ({}));
    setMapping({});
    setStep("select");
  };

  // Each new step takes the focus (its first control, or the done step's title), so the keyboard
  // goes on from the step instead of from the top of the page.
  const stepRef = useRef<HTMLDivElement>(null);
  const shownStep = useRef(step);
  useEffect(() => {
    if (shownStep.current === step) return;
    shownStep.current = step;
    focusSoon(() => {
      const box = stepRef.current;
      return box ? (box.querySelector<HTMLElement>("[data-step-focus]") ?? focusableElements(box)[0]) : null;
    }, true);
  }, [step]);

  const steps: Array<[Step, string]> = [
    ["select", "1. Select File"],
    ["preview", "2. Preview & Map"],
    ["done", "3. Done"],
  ];
  const stepIndex = steps.findIndex(([s]) => s === step);

  return (
    <div data-testid="import-screen" className={embedded ? "" : "flex min-h-0 flex-1 flex-col"}>
      {!embedded && <ViewHeader title="Import" />}
      <div className={embedded ? "space-y-4" : "space-y-4 p-5"}>
        <ol className="flex flex-wrap gap-2" aria-label="Import steps">
          {steps.map(([s, label], i) => {
            const current = i === stepIndex;
            const past = i < stepIndex && s !== "done";
            return (
              <li
                key={s}
                aria-current={current ? "step" : undefined}
                className={`rounded-full px-3 py-1 text-[12px] font-medium ${
                  current
                    ? "bg-[var(--qv-accent)] text-white"
                    : past
                      ? "bg-green-100 text-green-800"
                      : "bg-[var(--qv-bg-sunken)] text-[var(--qv-text-secondary)]"
                }`}
              >
                {past ? `✓ ${label}` : label}
              </li>
            );
          })}
        </ol>

        <div ref={stepRef} className="space-y-4">
        {step === "select" && <SelectStep reading={reading} onChoose={() => void chooseFile()} />}
        {step === "preview" && preview && preview.accounts.length === 0 && (
          <CategoryListStep preview={preview} ledgerPaths={categories.map((c) => c.fullPath)} importing={importing} onBack={restart} onImport={() => void importCategoryList()} />
        )}
        {step === "preview" && preview && preview.accounts.length > 0 && (
          <PreviewStep
            preview={preview}
            fromOfx={fromOfx}
            accounts={accounts}
            categories={categories}
            choices={choices}
            setChoices={setChoices}
            baseMapping={baseMapping}
            mapping={mapping}
            setMapping={setMapping}
            skipDuplicates={skipDuplicates}
            setSkipDuplicates={setSkipDuplicates}
            createMissing={createMissing}
            setCreateMissing={setCreateMissing}
            importing={importing}
            canImport={canImport}
            total={total}
            onBack={restart}
            onImport={() => void importTransactions()}
          />
        )}
        {step === "done" && done && <DoneStep done={done} onDone={onDone} onAnother={restart} />}
        </div>
      </div>
      {importing && progress && <ProgressDialog progress={progress} />}
    </div>
  );
}
