// The preview of a file that holds a category list and no transactions: what it would create
// and mark tax-relevant.
import { Button } from "../../components/ui/button";
import { categoriesToCreate, categoryListSummary, categoryListTaxCount, countOf } from "./importRules";
import { Badge, FileLine } from "./ImportBits";
import type { HeldPreview } from "./previewReply";

export function CategoryListStep({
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
