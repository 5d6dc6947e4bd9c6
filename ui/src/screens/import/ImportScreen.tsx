// Bringing a QIF, CSV or OFX/QFX file into the ledger in three steps: pick and read the file,
// map its accounts and categories on the preview, then import each chosen account in turn and
// list what came in. Accounts are imported strictly one after another; a failure stops the run
// and keeps what was imported before it.
import { useQueryClient } from "@tanstack/react-query";
import { Loader2, Upload } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { accountsQueryOptions, useAccounts } from "../../api/accounts";
import { categoriesQueryOptions, useCategories } from "../../api/categories";
import { ViewHeader } from "../../components/ViewHeader";
import { focusableElements } from "../../components/useFocusTrap";
import { focusSoon } from "../../components/useFocusReturn";
import { CategoryPicker } from "../../components/pickers";
import { Button } from "../../components/ui/button";
import { Dialog } from "../../components/ui/dialog";
import { holdClose } from "../../lib/closeGuard";
import { errorMessage, openFileDialog, readFileBytesBlob } from "../../lib/command-client";
import { formatDate, formatMoney } from "../../lib/format";
import { showToast } from "../../lib/toast";
import type { Account } from "../../types/commands";
import { goneTargetText, useImportCategoryList, useImportRun, useReadImportFile, type CategoryMapping, type ImportResultRow } from "./api/import-run";
import {
  CREATE_NEW,
  categoriesToCreate,
  categoryListSummary,
  categoryListTaxCount,
  countOf,
  displayName,
  fileNameOf,
  initialChoices,
  initialMapping,
  isInvestmentQifType,
  needsCardSignWarning,
  parserFor,
  progressEstimate,
  progressPercent,
  type ImportAccountChoice,
  type ImportProgress,
} from "./importRules";
import type { HeldAccount, HeldPreview, PreviewReply } from "./previewReply";

type Step = "select" | "preview" | "done";

interface DoneState {
  rows: ImportResultRow[];
  warnings: string[];
  prices: number;
  taxCount: number;
  /** Categories a category-list file created; null after a transaction import. */
  created: number | null;
  stopped: boolean;
}

const CARD_SIGN_WARNING =
  "Most amounts in this file are positive, and you are importing into a credit card account. Some card exports write purchases as positive and payments as negative, which is the opposite of how Quillora stores them. Check the totals below: for a credit card, purchases belong under Total Outflow. If Total Inflow is the larger number, open the file and look at a purchase you recognise. If it is written as a positive number, the signs are reversed and you should flip them in a spreadsheet before importing. An import cannot be undone and there is no invert option.";

const INVESTMENT_NOTE =
  "This file contains investment accounts. Buys, sells, reinvestments, dividends and stock splits import as investment transactions with cost-basis tracking, building each account's holdings at market value. Cash movements (XIn, XOut, contributions, withdrawals, misc income and expenses) land in the account's cash balance.";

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

function SelectStep({ reading, onChoose }: { reading: string | null; onChoose: () => void }) {
  const parsing = reading !== null;
  return (
    <div className="space-y-4">
      <div className="rounded-[6px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-sunken)] p-3 text-[13px] text-[var(--qv-text-secondary)]">
        <h3 className="mb-1 font-semibold text-[var(--qv-text-primary)]">Import from file</h3>
        <p>Quillora supports these formats:</p>
        <ul className="my-2 list-disc space-y-1 pl-5">
          <li>
            <b>QIF</b> — Export from most desktop finance apps (File → Export → QIF). Includes categories, splits, and transfers.
          </li>
          <li>
            <b>CSV</b> — Download from your bank's website, or export from spreadsheets and other apps. Quillora auto-detects column headers.
          </li>
          <li>
            <b>OFX / QFX</b> — Download from your bank's website, often under "Download Transactions", in the format "OFX" or "Quicken".
          </li>
        </ul>
        <p>
          Moving between Quillora apps? Skip the formats above and use the <b>Move between Quillora apps</b> panel just below this one. A transfer file carries
          your whole workspace, including budgets, recurring bills, payee rules, savings goals, and investment holdings that these formats can't express.
        </p>
      </div>
      <div>
        <div className="mb-1 text-[12px] font-medium text-[var(--qv-text-secondary)]">Select file</div>
        <div className="flex items-center gap-3">
          <Button variant="primary" disabled={parsing} onClick={onChoose} data-step-focus>
            <Upload size={14} aria-hidden />
            Choose File...
          </Button>
          <span role="status" className="inline-flex items-center gap-1.5 text-[13px] text-[var(--qv-text-secondary)]">
            {parsing && (
              <>
                <Loader2 size={14} className="animate-spin" aria-hidden />
                Parsing...
              </>
            )}
          </span>
        </div>
        {parsing && <p className="mt-2 text-[12px] text-[var(--qv-text-secondary)]">Reading "{reading}". A large file can take a minute.</p>}
      </div>
    </div>
  );
}

function FileLine({ name }: { name: string }) {
  return (
    <p className="text-[13px] text-[var(--qv-text-secondary)]">
      File: <b className="text-[var(--qv-text-primary)]">{name}</b>
    </p>
  );
}

function CategoryListStep({
  preview,
  ledgerPaths,
  importing,
  onBack,
  onImport,
}: {
  preview: HeldPreview;
  ledgerPaths: readonly string[];
  importing: boolean;
  onBack: () => void;
  onImport: () => void;
}) {
  const taxCount = categoryListTaxCount(preview);
  return (
    <div className="space-y-3 text-[13px] text-[var(--qv-text-secondary)]">
      <FileLine name={preview.fileName} />
      <p>This file contains a category list and no transactions.</p>
      <p>{categoryListSummary(categoriesToCreate(preview.newCategories.map((c) => c.path), ledgerPaths), preview.existingCategoryCount)}</p>
      {taxCount > 0 && <p>{countOf(taxCount, "category", "categories")} you already have will be marked tax-relevant from this file.</p>}
      {preview.newCategories.length > 0 && (
        <ul className="max-h-60 overflow-y-auto rounded-[6px] border border-[var(--qv-border-subtle)] p-2">
          {preview.newCategories.map((c) => (
            <li key={c.path} className="flex items-center gap-2 py-0.5">
              <b className="text-[var(--qv-text-primary)]">{c.path}</b>
              {c.categoryType && <Badge>{c.categoryType}</Badge>}
              {c.taxRelevant && <Badge>tax</Badge>}
            </li>
          ))}
        </ul>
      )}
      <div className="flex gap-2">
        <Button variant="secondary" disabled={importing} onClick={onBack}>
          Back
        </Button>
        <Button variant="primary" disabled={importing} onClick={onImport}>
          {importing ? "Importing..." : "Import categories"}
        </Button>
      </div>
    </div>
  );
}

function Badge({ children }: { children: string }) {
  return <span className="rounded-full bg-[var(--qv-bg-sunken)] px-2 py-0.5 text-[11px] font-medium text-[var(--qv-text-secondary)]">{children}</span>;
}

interface PreviewProps {
  preview: HeldPreview;
  fromOfx: boolean;
  accounts: Account[];
  categories: ReturnType<typeof useCategories>["data"] & object;
  choices: ImportAccountChoice[];
  setChoices: (c: ImportAccountChoice[]) => void;
  baseMapping: () => CategoryMapping;
  mapping: CategoryMapping;
  setMapping: (m: CategoryMapping) => void;
  skipDuplicates: boolean;
  setSkipDuplicates: (v: boolean) => void;
  createMissing: boolean;
  setCreateMissing: (v: boolean) => void;
  importing: boolean;
  canImport: boolean;
  total: number;
  onBack: () => void;
  onImport: () => void;
}

function PreviewStep(props: PreviewProps) {
  const { preview, fromOfx, accounts, categories, choices, setChoices, baseMapping, mapping, setMapping, importing, total } = props;
  const investment = preview.accounts.some((a) => isInvestmentQifType(a.qifType));
  const cardWarning = needsCardSignWarning(preview, choices, accounts);
  const unmapped = preview.unmappedCategories.length;
  const edit = (i: number, change: Partial<ImportAccountChoice>) => setChoices(choices.map((c, j) => (j === i ? { ...c, ...change } : c)));
  const includedAccounts = preview.accounts.filter((_, i) => choices[i]?.include);
  return (
    <div className="space-y-4 text-[13px] text-[var(--qv-text-secondary)]">
      <FileLine name={preview.fileName} />
      {investment && <p className="rounded-[6px] border border-blue-200 bg-blue-50 p-3 text-blue-900">{INVESTMENT_NOTE}</p>}
      <div>
        <h3 className="mb-1 font-semibold text-[var(--qv-text-primary)]">Accounts to import</h3>
        <div className="max-h-72 overflow-y-auto rounded-[6px] border border-[var(--qv-border-subtle)]">
          <table className="w-full text-left">
            <thead className="bg-[var(--qv-bg-sunken)] text-[12px]">
              <tr>
                <th className="w-8 px-2 py-1.5">
                  <span className="sr-only">Include</span>
                </th>
                <th className="px-2 py-1.5">Account in file</th>
                <th className="px-2 py-1.5">Import into</th>
              </tr>
            </thead>
            <tbody>
              {preview.accounts.map((a, i) => {
                const c = choices[i];
                const name = displayName(a, i);
                const offerNone = !a.qifName || fromOfx || c.target === "";
                const newLabel = c.newName.trim() || name;
                const shown = accounts.filter((l) => l.isActive || String(l.id) === c.target);
                return (
                  <tr key={i} data-testid="import-account-row" className="border-t border-[var(--qv-border-subtle)] align-top">
                    <td className="px-2 py-2">
                      <input type="checkbox" aria-label={`Include ${name}`} checked={c.include} disabled={importing} onChange={(e) => edit(i, { include: e.target.checked })} />
                    </td>
                    <td className="px-2 py-2">
                      <div className="flex items-center gap-2 text-[var(--qv-text-primary)]">
                        {name}
                        {isInvestmentQifType(a.qifType) && <Badge>Investment account</Badge>}
                      </div>
                      <div className="text-[12px] text-[var(--qv-text-tertiary)]">
                        {a.qifType ?? "?"} · {a.transactionCount.toLocaleString()} transactions
                      </div>
                    </td>
                    <td className="space-y-1 px-2 py-2">
                      <select
                        aria-label={`Import ${name} into`}
                        className="w-full rounded-[6px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2 py-1 text-[13px] text-[var(--qv-text-primary)] disabled:opacity-60"
                        value={c.target}
                        disabled={!c.include || importing}
                        onChange={(e) => edit(i, { target: e.target.value })}
                      >
                        {offerNone && <option value="">— Select account —</option>}
                        <option value={CREATE_NEW}>{`(Create new: "${newLabel}")`}</option>
                        {shown.map((l) => (
                          <option key={l.id} value={String(l.id)}>
                            {l.name}
                          </option>
                        ))}
                      </select>
                      {c.include && c.target === CREATE_NEW && (
                        <input
                          aria-label="New account name"
                          placeholder="New account name"
                          className="w-full rounded-[6px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-2 py-1 text-[13px] text-[var(--qv-text-primary)]"
                          value={c.newName}
                          disabled={importing}
                          onChange={(e) => edit(i, { newName: e.target.value })}
                        />
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      </div>
      {(preview.notices.length > 0 || cardWarning) && (
        <div className="rounded-[6px] border border-amber-300 bg-amber-50 p-3 text-amber-900">
          <p className="font-semibold">Before you import, please check:</p>
          <ul className="mt-1 list-disc space-y-1 pl-5">
            {preview.notices.map((n, k) => (
              <li key={k}>{n}</li>
            ))}
            {cardWarning && <li>{CARD_SIGN_WARNING}</li>}
          </ul>
        </div>
      )}
      <ImportSummary accounts={includedAccounts} />
      <label className="flex items-center gap-2 text-[var(--qv-text-primary)]">
        <input type="checkbox" checked={props.skipDuplicates} disabled={importing} onChange={(e) => props.setSkipDuplicates(e.target.checked)} />
        Skip duplicates (recommended)
      </label>
      {unmapped > 0 && (
        <div className="space-y-2">
          <label className="flex items-center gap-2 text-[var(--qv-text-primary)]">
            <input type="checkbox" checked={props.createMissing} disabled={importing} onChange={(e) => props.setCreateMissing(e.target.checked)} />
            Create missing categories automatically (recommended)
          </label>
          {props.createMissing ? (
            <p>{countOf(categoriesToCreate(preview.unmappedCategories, props.categories.map((c) => c.fullPath)), "new category", "new categories")} will be created.</p>
          ) : (
            <>
              <p>These categories in your file don't match Quillora categories. Map each to an existing category or leave blank to import as uncategorized.</p>
              <div className="max-h-60 overflow-y-auto rounded-[6px] border border-[var(--qv-border-subtle)]">
                <table className="w-full text-left">
                  <thead className="bg-[var(--qv-bg-sunken)] text-[12px]">
                    <tr>
                      <th className="px-2 py-1.5">Category in file</th>
                      <th className="px-2 py-1.5">Map to</th>
                    </tr>
                  </thead>
                  <tbody>
                    {preview.unmappedCategories.map((text) => (
                      <tr key={text} className="border-t border-[var(--qv-border-subtle)]">
                        <td className="px-2 py-1 font-mono text-[12px] text-[var(--qv-text-primary)]">{text}</td>
                        <td className="px-2 py-1">
                          <CategoryPicker
                            categories={categories}
                            value={(Object.hasOwn(mapping, text) ? mapping[text] : baseMapping()[text]) ?? null}
                            onChange={(id) => setMapping({ ...mapping, [text]: id })}
                            emptyLabel="(leave uncategorized)"
                            placeholder="(leave uncategorized)"
                            size="xs"
                            portalFixed
                            disabled={importing}
                            ariaLabel={`Map ${text} to`}
                          />
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            </>
          )}
        </div>
      )}
      {!importing && total >= 2000 && (
        <p>Importing {total.toLocaleString()} transactions may take a few minutes. Please be patient and keep this window open while it runs.</p>
      )}
      <div className="flex gap-2">
        <Button variant="secondary" disabled={importing} onClick={props.onBack}>
          Back
        </Button>
        <Button variant="primary" disabled={!props.canImport} onClick={props.onImport}>
          {importing ? "Importing..." : `Import ${total.toLocaleString()} transactions`}
        </Button>
      </div>
    </div>
  );
}

export function ImportSummary({ accounts }: { accounts: readonly HeldAccount[] }) {
  const count = accounts.reduce((n, a) => n + a.transactionCount, 0);
  const from = accounts.reduce<string | null>((m, a) => (a.earliestDate && (m === null || a.earliestDate < m) ? a.earliestDate : m), null);
  const to = accounts.reduce<string | null>((m, a) => (a.latestDate && (m === null || a.latestDate > m) ? a.latestDate : m), null);
  const outflow = accounts.reduce((n, a) => n + a.totalOutflow, 0);
  const inflow = accounts.reduce((n, a) => n + a.totalInflow, 0);
  const cell = (label: string, value: string, tone = "text-[var(--qv-text-primary)]") => (
    <div className="rounded-[6px] border border-[var(--qv-border-subtle)] p-2">
      <div className="text-[11px] uppercase tracking-wide text-[var(--qv-text-tertiary)]">{label}</div>
      <div className={`text-[14px] font-semibold tabular-nums ${tone}`}>{value}</div>
    </div>
  );
  return (
    <div data-testid="import-summary" className="grid grid-cols-2 gap-2 md:grid-cols-4">
      {cell("Transactions", count.toLocaleString())}
      {cell("Date Range", `${from ? formatDate(from) : "?"} – ${to ? formatDate(to) : "?"}`)}
      {cell("Total Outflow", formatMoney(outflow), "text-red-600")}
      {cell("Total Inflow", formatMoney(inflow), "text-green-600")}
    </div>
  );
}

function ProgressDialog({ progress }: { progress: ImportProgress }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const id = window.setInterval(() => setNow(Date.now()), 250);
    return () => window.clearInterval(id);
  }, []);
  const estimate = progressEstimate(progress, now);
  const percent = progressPercent(estimate, progress.totalTxns);
  return (
    <Dialog title="Importing transactions">
      <div className="flex justify-between gap-3 text-[13px] text-[var(--qv-text-secondary)]">
        <span>
          "{progress.name}" (account {progress.current} of {progress.total})
        </span>
        <span className="tabular-nums">
          {Math.round(estimate).toLocaleString()} of {progress.totalTxns.toLocaleString()} ({percent}%)
        </span>
      </div>
      <div className="mt-2 h-2 rounded-full bg-[var(--qv-bg-sunken)]" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100} aria-label="Import progress">
        <div className="h-2 rounded-full bg-[var(--qv-accent)]" style={{ width: `${Math.max(2, percent)}%` }} />
      </div>
      <p className="mt-3 text-[12px] text-[var(--qv-text-secondary)]">This can take a few minutes for large files. Please keep this window open until it finishes.</p>
    </Dialog>
  );
}

async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    const box = document.createElement("textarea");
    box.value = text;
    box.style.position = "fixed";
    box.style.left = "-9999px";
    document.body.appendChild(box);
    box.select();
    const ok = document.execCommand("copy");
    box.remove();
    if (!ok) throw new Error("The clipboard is not available");
  }
}

function DoneStep({ done, onDone, onAnother }: { done: DoneState; onDone: () => void; onAnother: () => void }) {
  const imported = done.rows.reduce((n, r) => n + r.imported, 0);
  const skipped = done.rows.reduce((n, r) => n + r.skipped, 0);
  const n = done.warnings.length;
  const copy = () =>
    copyText(done.warnings.join("\n")).then(
      () => showToast("Warnings copied", undefined, "success"),
      (err: unknown) => showToast("Couldn't copy warnings", errorMessage(err), "error"),
    );
  return (
    <div className="space-y-3 text-[13px] text-[var(--qv-text-secondary)]">
      <h3 tabIndex={-1} data-step-focus className="text-[16px] font-semibold text-[var(--qv-text-primary)] outline-none">{done.stopped ? "Import stopped early" : "✓ Import Complete"}</h3>
      {done.stopped && <p>The import did not finish. Accounts listed below completed before the error.</p>}
      {done.created !== null && (
        <p>
          {done.created === 0 && done.taxCount === 0
            ? "Every category in this file already exists. Nothing was changed."
            : `Created ${countOf(done.created, "category", "categories")}.`}
        </p>
      )}
      {done.rows.length > 0 && (
        <table className="w-full max-w-md text-left" data-testid="import-results">
          <thead className="text-[12px]">
            <tr>
              <th className="py-1 pr-6">Account</th>
              <th className="py-1 pl-6 text-right">Imported</th>
              <th className="py-1 pl-6 text-right">Skipped</th>
            </tr>
          </thead>
          <tbody className="text-[var(--qv-text-primary)]">
            {done.rows.map((r, i) => (
              <tr key={i} className="border-t border-[var(--qv-border-subtle)]">
                <td className="py-1 pr-6">{r.accountName}</td>
                <td className="py-1 pl-6 text-right tabular-nums">{r.imported.toLocaleString()}</td>
                <td className="py-1 pl-6 text-right tabular-nums">{r.skipped.toLocaleString()}</td>
              </tr>
            ))}
          </tbody>
          <tfoot className="font-semibold text-[var(--qv-text-primary)]">
            <tr className="border-t border-[var(--qv-border-strong)]">
              <td className="py-1 pr-6">Total</td>
              <td className="py-1 pl-6 text-right tabular-nums">{imported.toLocaleString()}</td>
              <td className="py-1 pl-6 text-right tabular-nums">{skipped.toLocaleString()}</td>
            </tr>
          </tfoot>
        </table>
      )}
      {done.prices > 0 && <p>{countOf(done.prices, "security price")} applied</p>}
      {done.taxCount > 0 && <p>{countOf(done.taxCount, "category", "categories")} marked tax-relevant from the file</p>}
      {n > 0 && (
        <div className="rounded-[6px] border border-amber-300 bg-amber-50 p-3 text-amber-900" data-testid="import-warnings">
          <div className="flex items-center justify-between gap-2">
            <p className="font-semibold">{n} warning(s):</p>
            <Button variant="secondary" onClick={() => void copy()}>
              Copy all {n} warnings
            </Button>
          </div>
          <ul className="mt-1 list-disc space-y-0.5 pl-5">
            {done.warnings.slice(0, 10).map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
          {n > 10 && <p className="mt-1">... and {n - 10} more</p>}
        </div>
      )}
      <div className="flex gap-2">
        <Button variant="primary" onClick={onDone}>
          Done
        </Button>
        <Button variant="secondary" onClick={onAnother}>
          Import another file
        </Button>
      </div>
    </div>
  );
}
