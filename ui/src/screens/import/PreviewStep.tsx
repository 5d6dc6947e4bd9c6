// The preview of a transaction file: each file account and where it goes, the notices to check,
// the totals of what is included, and how its categories map.
import { CategoryPicker } from "../../components/pickers";
import { Button } from "../../components/ui/button";
import { formatDate, formatMoney } from "../../lib/format";
import type { Account, Category } from "../../types/commands";
import type { CategoryMapping } from "./api/import-run";
import { CREATE_NEW, categoriesToCreate, countOf, displayName, isInvestmentQifType, needsCardSignWarning, type ImportAccountChoice } from "./importRules";
import { Badge, FileLine } from "./ImportBits";
import type { HeldAccount, HeldPreview } from "./previewReply";

const CARD_SIGN_WARNING =
  "Most amounts in this file are positive, and you are importing into a credit card account. Some card exports write purchases as positive and payments as negative, which is the opposite of how Quillora stores them. Check the totals below: for a credit card, purchases belong under Total Outflow. If Total Inflow is the larger number, open the file and look at a purchase you recognise. If it is written as a positive number, the signs are reversed and you should flip them in a spreadsheet before importing. An import cannot be undone and there is no invert option.";

const INVESTMENT_NOTE =
  "This file contains investment accounts. Buys, sells, reinvestments, dividends and stock splits import as investment transactions with cost-basis tracking, building each account's holdings at market value. Cash movements (XIn, XOut, contributions, withdrawals, misc income and expenses) land in the account's cash balance.";

interface PreviewProps {
  preview: HeldPreview;
  fromOfx: boolean;
  accounts: Account[];
  categories: Category[];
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

export function PreviewStep(props: PreviewProps) {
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

function ImportSummary({ accounts }: { accounts: readonly HeldAccount[] }) {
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
