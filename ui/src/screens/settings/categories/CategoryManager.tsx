// The Settings "Categories" tab: the expense and income trees, adding, renaming and deleting
// categories (moving a used category's references elsewhere first) and the tax-relevant mark.
import { Check, Pencil, Plus, Receipt, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { IconButton } from "../../../components/IconButton";
import { InfoTip } from "../../../components/InfoTip";
import { CategoryPicker } from "../../../components/pickers";
import { showToast } from "../../../lib/toast";
import { Tooltip } from "../../../components/Tooltip";
import { Button } from "../../../components/ui/button";
import { Dialog } from "../../../components/ui/dialog";
import { categoryUsage, useCategories, useCreateCategory, useDeleteCategory, useRenameCategory, useSetCategoryTaxRelevant } from "../../../api/categories";
import { errorMessage } from "../../../lib/command-client";
import { runGuarded } from "../../../lib/guard";
import { useFocusReturn } from "../../../components/useFocusReturn";
import {
  BUDGET_LINES_SENTENCE,
  inUseTotal,
  panelRows,
  plainDeleteMessage,
  reassignTargets,
  subtreeIds,
  taxSummary,
  usageSentence,
  type Category,
  type CategoryUsage,
} from "./categoryRules";

const rowButton = (id: number, label: string) =>
  document.querySelector<HTMLElement>(`[data-testid="category-row-${id}"] button[aria-label="${label}"]`);

type Editing = { kind: "new"; type: string; parentId: number | null } | { kind: "rename"; category: Category } | null;

interface PendingDelete {
  category: Category;
  usage: CategoryUsage;
  subtree: Set<number>;
}

export function CategoryManager() {
  const categoriesQ = useCategories();
  const categories = categoriesQ.data ?? [];
  const [editing, setEditingState] = useState<Editing>(null);
  // Closing an editing row puts focus back on what opened it (a renamed row's own Rename button).
  const focusBack = useFocusReturn();
  const setEditing = (next: Editing) => {
    if (next) focusBack.remember(next.kind === "rename" ? () => rowButton(next.category.id, "Rename") : undefined);
    else focusBack.giveBack();
    setEditingState(next);
  };
  const create = useCreateCategory();
  const rename = useRenameCategory();
  const remove = useDeleteCategory();
  const setTax = useSetCategoryTaxRelevant();
  const saveRef = useRef(false);
  const busy = create.isPending || rename.isPending || remove.isPending;
  const taxBusy = setTax.isPending;
  const [pending, setPending] = useState<PendingDelete | null>(null);

  const save = (text: string) => {
    const name = text.trim();
    if (!editing || name === "" || busy) return;
    const target = editing;
    void runGuarded(saveRef, async () => {
      try {
        if (target.kind === "new") await create.mutateAsync({ name, parentId: target.parentId, categoryType: target.type });
        else await rename.mutateAsync({ id: target.category.id, name });
      } catch (err) {
        showToast(target.kind === "new" ? "Failed to add category" : "Failed to rename category", errorMessage(err), "error");
        return;
      }
      setEditing(null);
    });
  };

  const toggleTax = (category: Category) =>
    setTax.mutateAsync({ id: category.id, taxRelevant: !category.taxRelevant }).catch((err) => {
      showToast("Couldn't update tax setting", errorMessage(err), "error");
    });

  const startDelete = async (category: Category) => {
    let usage: CategoryUsage;
    try {
      usage = await categoryUsage(category.id);
    } catch (err) {
      showToast("Couldn't check category usage", errorMessage(err), "error");
      return;
    }
    setPending({ category, usage, subtree: subtreeIds(categories, category.id) });
  };

  const runDelete = async (p: PendingDelete, reassignTo: number | null): Promise<boolean> => {
    try {
      await remove.mutateAsync({ id: p.category.id, reassignTo, inUse: inUseTotal(p.usage) > 0 });
    } catch (err) {
      showToast("Failed to delete category", errorMessage(err), "error");
      return false;
    }
    setPending(null);
    return true;
  };

  return (
    <div data-testid="category-manager" className="space-y-4">
      <p className="flex flex-wrap items-center gap-1 text-[13px] text-[var(--qv-text-secondary)]">
        <span>
          The receipt icon on a category marks it <b>tax relevant</b>. {taxSummary(categories)}
        </span>
        <InfoTip
          label="About tax relevant categories"
          content="Marking a category tax relevant is what puts its total in the Tax report. Use the receipt icon on any row to include or exclude it."
        />
      </p>
      {categoriesQ.isError && (
        <p role="alert" className="text-[13px] text-[var(--qv-status-danger)]">
          {errorMessage(categoriesQ.error)}
        </p>
      )}
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        {(
          [
            ["expense", "Expense categories"],
            ["income", "Income categories"],
          ] as const
        ).map(([type, title]) => (
          <Panel
            key={type}
            type={type}
            title={title}
            categories={categories}
            editing={editing}
            busy={busy}
            taxBusy={taxBusy}
            onEdit={setEditing}
            onSave={save}
            onToggleTax={toggleTax}
            onDelete={startDelete}
          />
        ))}
      </div>

      {pending && inUseTotal(pending.usage) === 0 && (
        <ConfirmDialog
          open
          title="Delete category?"
          message={plainDeleteMessage(pending.category.name, pending.subtree.size > 1, pending.usage.budgets > 0)}
          confirmLabel="Delete"
          tone="danger"
          onCancel={() => setPending(null)}
          onConfirm={() => {
            const p = pending;
            setPending(null);
            void runDelete(p, null);
          }}
        />
      )}
      {pending && inUseTotal(pending.usage) > 0 && (
        <CategoryDeleteDialog pending={pending} categories={categories} onCancel={() => setPending(null)} onDelete={(to) => runDelete(pending, to)} />
      )}
    </div>
  );
}

interface PanelProps {
  type: string;
  title: string;
  categories: readonly Category[];
  editing: Editing;
  busy: boolean;
  taxBusy: boolean;
  onEdit: (e: Editing) => void;
  onSave: (text: string) => void;
  onToggleTax: (c: Category) => void;
  onDelete: (c: Category) => void;
}

function Panel({ type, title, categories, editing, busy, taxBusy, onEdit, onSave, onToggleTax, onDelete }: PanelProps) {
  const rows = panelRows(categories, type);
  const addingTop = editing?.kind === "new" && editing.type === type && editing.parentId === null;
  const editRow = (placeholder: string, initial: string, depth: number) => (
    <EditingRow placeholder={placeholder} initial={initial} depth={depth} busy={busy} onSave={onSave} onCancel={() => onEdit(null)} />
  );
  return (
    <section aria-label={title} className="rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)]">
      <header className="flex items-center justify-between border-b border-[var(--qv-border-subtle)] px-3 py-2">
        <h3 className="text-[14px] font-semibold text-[var(--qv-text-primary)]">{title}</h3>
        <button
          type="button"
          disabled={busy}
          onClick={() => onEdit({ kind: "new", type, parentId: null })}
          className="inline-flex items-center gap-1 text-[12px] font-medium text-[var(--qv-text-link)] hover:underline disabled:opacity-50"
        >
          <Plus size={12} aria-hidden />
          Add category
        </button>
      </header>
      <div className="py-1">
        {addingTop && editRow("New category name", "", 0)}
        {rows.length === 0 && !addingTop && (
          <p className="px-3 py-2 text-[12px] text-[var(--qv-text-tertiary)]">No categories yet. Use "Add category" to create one.</p>
        )}
        {rows.map((row, i) => {
          const c = row.category;
          const renaming = editing?.kind === "rename" && editing.category.id === c.id;
          const next = rows[i + 1];
          // The new-subcategory row goes after the parent's last child.
          const parentId = row.depth === 0 ? c.id : c.parentId;
          const lastOfParent = !next || next.depth === 0;
          const addingHere = editing?.kind === "new" && editing.type === type && editing.parentId === parentId && lastOfParent;
          return (
            <div key={c.id}>
              {renaming ? (
                editRow("", c.name, row.depth)
              ) : (
                <CategoryRow
                  category={c}
                  depth={row.depth}
                  busy={busy}
                  taxBusy={taxBusy}
                  onAddChild={() => onEdit({ kind: "new", type, parentId: c.id })}
                  onRename={() => onEdit({ kind: "rename", category: c })}
                  onDelete={() => onDelete(c)}
                  onToggleTax={() => onToggleTax(c)}
                />
              )}
              {addingHere && editRow("New subcategory name", "", 1)}
            </div>
          );
        })}
      </div>
    </section>
  );
}

function CategoryRow({
  category,
  depth,
  busy,
  taxBusy,
  onAddChild,
  onRename,
  onDelete,
  onToggleTax,
}: {
  category: Category;
  depth: number;
  busy: boolean;
  taxBusy: boolean;
  onAddChild: () => void;
  onRename: () => void;
  onDelete: () => void;
  onToggleTax: () => void;
}) {
  const marked = category.taxRelevant;
  return (
    <div
      data-testid={`category-row-${category.id}`}
      className="group flex h-7 items-center gap-1 pr-2 hover:bg-[var(--qv-row-hover)]"
      style={{ paddingLeft: 12 + 18 * depth }}
    >
      <Tooltip content={category.fullPath}>
        <span tabIndex={-1} className={`flex-1 truncate text-[13px] text-[var(--qv-text-primary)] ${depth === 0 ? "font-semibold" : ""}`}>
          {category.name}
        </span>
      </Tooltip>
      <IconButton
        icon={Receipt}
        label={marked ? "Included in the Tax report. Click to remove." : "Include in the Tax report"}
        aria-pressed={marked}
        tone="success"
        disabled={busy || taxBusy}
        onClick={onToggleTax}
        className={marked ? "!text-green-600" : "opacity-0 focus-visible:opacity-100 group-hover:opacity-100 group-focus-within:opacity-100"}
      />
      <span className="flex gap-0.5 opacity-0 group-hover:opacity-100 group-focus-within:opacity-100">
        {depth === 0 && <IconButton icon={Plus} label="Add subcategory" disabled={busy} onClick={onAddChild} />}
        <IconButton icon={Pencil} label="Rename" disabled={busy} onClick={onRename} />
        <IconButton icon={Trash2} label="Delete" tone="danger" disabled={busy} onClick={onDelete} />
      </span>
    </div>
  );
}

function EditingRow({
  placeholder,
  initial,
  depth,
  busy,
  onSave,
  onCancel,
}: {
  placeholder: string;
  initial: string;
  depth: number;
  busy: boolean;
  onSave: (text: string) => void;
  onCancel: () => void;
}) {
  const [text, setText] = useState(initial);
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const canSave = text.trim() !== "" && !busy;
  return (
    <div className="flex h-8 items-center gap-1 pr-2" style={{ paddingLeft: 12 + 18 * depth }}>
      <input
        ref={ref}
        type="text"
        value={text}
        placeholder={placeholder || undefined}
        aria-label={placeholder || "Category name"}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            if (canSave) onSave(text);
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            onCancel();
          }
        }}
        className="min-w-0 flex-1 rounded-[3px] border border-[var(--qv-border-focus)] bg-[var(--qv-bg-surface)] px-1.5 py-0.5 text-[13px] text-[var(--qv-text-primary)] outline-none"
      />
      <IconButton icon={Check} label="Save" tone="primary" disabled={!canSave} onClick={() => onSave(text)} />
      <IconButton icon={X} label="Cancel" onClick={onCancel} />
    </div>
  );
}

function CategoryDeleteDialog({
  pending,
  categories,
  onCancel,
  onDelete,
}: {
  pending: PendingDelete;
  categories: readonly Category[];
  onCancel: () => void;
  onDelete: (reassignTo: number | null) => Promise<boolean>;
}) {
  const [target, setTarget] = useState<number | null>(null);
  const [running, setRunning] = useState(false);
  const { category, usage, subtree } = pending;
  const title = `Delete "${category.name}"?`;
  const targets = reassignTargets(categories, subtree);
  const submit = async () => {
    setRunning(true);
    const done = await onDelete(target);
    if (!done) setRunning(false);
  };
  return (
    <Dialog title={title} onClose={onCancel} busy={running}>
      <p className="text-[13px] text-[var(--qv-text-secondary)]">{usageSentence(usage, subtree.size > 1)}</p>
      {usage.budgets > 0 && <p className="mt-1 text-[13px] text-[var(--qv-text-secondary)]">{BUDGET_LINES_SENTENCE}</p>}
      <div className="mt-3">
        <div className="mb-1 text-[12px] font-medium text-[var(--qv-text-secondary)]">Move them to</div>
        <CategoryPicker
          categories={targets}
          value={target}
          onChange={setTarget}
          emptyLabel="(leave uncategorized)"
          placeholder="(leave uncategorized)"
          ariaLabel="Move them to"
          className="w-full"
        />
      </div>
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={running} onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="danger" disabled={running} onClick={() => void submit()}>
          {running ? "Deleting..." : "Delete"}
        </Button>
      </div>
    </Dialog>
  );
}
