// The payee rename rules: a sortable table of every rule, an in-place editor (Enter saves,
// Escape cancels, a press outside saves a valid row), deleting and the clean-up of learned
// rules. Only the rows in view are rendered: learned rules grow with every accepted match.
import { useVirtualizer } from "@tanstack/react-virtual";
import { Check, Loader2, Pencil, Plus, Trash2, X } from "lucide-react";
import { useMemo, useRef, useState, type KeyboardEvent } from "react";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { IconButton } from "../../../components/IconButton";
import { InfoTip } from "../../../components/InfoTip";
import { Tooltip } from "../../../components/Tooltip";
import { Button } from "../../../components/ui/button";
import { useClickOutside } from "../../../components/useClickOutside";
import { useFocusReturn } from "../../../components/useFocusReturn";
import { errorMessage } from "../../../lib/command-client";
import { showToast } from "../../../lib/toast";
import { useCleanupPayeeRules, useDeletePayeeRule, usePayeeRules, useSavePayeeRule } from "../api/payee-rules";
import { cleanupToast, deleteRuleMessage, nextSort, parsePriority, sortRules, type PayeeRule, type RuleSortColumn, type SortDirection } from "./payeeRules";

const ROW_HEIGHT = 34;
const GRID = "grid grid-cols-[minmax(0,1.4fr)_minmax(0,1fr)_72px_76px_60px] items-center gap-2 px-3";
const COLUMNS: Array<[RuleSortColumn, string]> = [
  ["pattern", "Bank pattern (contains)"],
  ["canonical", "→ Canonical payee"],
  ["priority", "Priority"],
  ["source", "Source"],
];

type Editing = { id: number | "new" } | null;

export function PayeeRulesEditor() {
  const rulesQ = usePayeeRules();
  const [sort, setSort] = useState<{ column: RuleSortColumn; direction: SortDirection }>({ column: "pattern", direction: "asc" });
  const rows = useMemo(() => sortRules(rulesQ.data ?? [], sort.column, sort.direction), [rulesQ.data, sort]);
  const [editing, setEditingState] = useState<Editing>(null);
  // A closed editor puts focus back on what opened it: "New rule", or the edited rule's own Edit button.
  const focusBack = useFocusReturn();
  const setEditing = (next: Editing) => {
    if (next) {
      const id = next.id;
      focusBack.remember(id === "new" ? undefined : () => document.querySelector<HTMLElement>(`[data-rule-id="${id}"] button[aria-label="Edit rule"]`));
    } else focusBack.giveBack();
    setEditingState(next);
  };
  const [toDelete, setToDelete] = useState<PayeeRule | null>(null);
  const [confirmCleanup, setConfirmCleanup] = useState(false);
  const save = useSavePayeeRule();
  const remove = useDeletePayeeRule();
  const cleanup = useCleanupPayeeRules();
  const busy = save.isPending || remove.isPending || cleanup.isPending;
  const locked = busy || editing !== null;

  const listRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => listRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
    getItemKey: (i) => rows[i].id,
    initialRect: { width: 800, height: 480 },
  });

  const saveRow = async (id: number | null, input: { pattern: string; canonical: string; priority: number }) => {
    try {
      await save.mutateAsync({ id, ...input });
    } catch (err) {
      showToast(id === null ? "Failed to create rule" : "Failed to update rule", errorMessage(err), "error");
      return;
    }
    setEditing(null);
  };

  const runDelete = async (rule: PayeeRule) => {
    try {
      await remove.mutateAsync(rule.id);
    } catch (err) {
      showToast("Failed to delete rule", errorMessage(err), "error");
    }
  };

  const runCleanup = async () => {
    try {
      const summary = await cleanup.mutateAsync();
      const [title, detail] = cleanupToast(summary);
      showToast(title, detail, "success");
    } catch (err) {
      showToast("Failed to clean up rules", errorMessage(err), "error");
    }
  };

  const editorFor = (rule: PayeeRule | null) => (
    <RuleEditorRow
      key={rule?.id ?? "new"}
      rule={rule}
      saving={save.isPending}
      onSave={(input) => void saveRow(rule?.id ?? null, input)}
      onCancel={() => setEditing(null)}
    />
  );

  return (
    <div data-testid="payee-rules" className="space-y-3">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <p className="flex items-center gap-1 text-[13px] text-[var(--qv-text-secondary)]">
          <span>Maps bank-supplied payee strings to your preferred names. Edit or delete a rule here if it's mis-firing.</span>
          <InfoTip
            label="About payee rules"
            content="Rules learn automatically when you accept matches or edit pending rows. Add a new rule manually to seed before any bank rows arrive."
          />
        </p>
        <div className="flex gap-2">
          <Tooltip content="Consolidate auto-learned rules that differ only by trailing account/reference numbers">
            <Button variant="secondary" disabled={locked} onClick={() => setConfirmCleanup(true)}>
              {cleanup.isPending && <Loader2 size={14} className="animate-spin" aria-hidden />}
              Clean up
            </Button>
          </Tooltip>
          <Button variant="primary" disabled={locked} onClick={() => setEditing({ id: "new" })}>
            <Plus size={14} aria-hidden />
            New rule
          </Button>
        </div>
      </div>
      {rulesQ.isError && (
        <p role="alert" className="text-[13px] text-[var(--qv-status-danger)]">
          {errorMessage(rulesQ.error)}
        </p>
      )}
      <div role="table" aria-label="Payee rules" aria-rowcount={rows.length + 1} className="rounded-[6px] border border-[var(--qv-border-subtle)]">
        <div role="row" className={`${GRID} h-8 border-b border-[var(--qv-border-subtle)] bg-[var(--qv-bg-sunken)] text-[12px] font-medium text-[var(--qv-text-secondary)]`}>
          {COLUMNS.map(([column, label]) => {
            const sorted = sort.column === column;
            return (
              <div key={column} role="columnheader" aria-sort={sorted ? (sort.direction === "asc" ? "ascending" : "descending") : "none"}>
                <button type="button" className="text-left hover:text-[var(--qv-text-primary)]" onClick={() => setSort(nextSort(sort, column))}>
                  {label}
                  {sorted ? (sort.direction === "asc" ? " ▲" : " ▼") : ""}
                </button>
              </div>
            );
          })}
          <div role="columnheader">
            <span className="sr-only">Actions</span>
          </div>
        </div>
        {editing?.id === "new" && editorFor(null)}
        {rows.length === 0 && editing?.id !== "new" ? (
          <p className="px-3 py-3 text-[13px] text-[var(--qv-text-tertiary)]">
            No rules yet. Rules are learned automatically as you accept bank-row matches in the Match Review pane.
          </p>
        ) : (
          <div ref={listRef} className="max-h-[480px] overflow-y-auto" data-testid="payee-rule-list">
            <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
              {virtualizer.getVirtualItems().map((item) => {
                const rule = rows[item.index];
                return (
                  <div key={item.key} style={{ position: "absolute", top: 0, left: 0, right: 0, height: ROW_HEIGHT, transform: `translateY(${item.start}px)` }}>
                    {editing?.id === rule.id ? (
                      editorFor(rule)
                    ) : (
                      <RuleRow
                        rule={rule}
                        disabled={locked}
                        onEdit={() => setEditing({ id: rule.id })}
                        onDelete={() => setToDelete(rule)}
                      />
                    )}
                  </div>
                );
              })}
            </div>
          </div>
        )}
      </div>
      <ConfirmDialog
        open={toDelete !== null}
        title="Delete rule?"
        message={toDelete ? deleteRuleMessage(toDelete) : ""}
        confirmLabel="Delete"
        tone="danger"
        onCancel={() => setToDelete(null)}
        onConfirm={() => {
          const rule = toDelete;
          setToDelete(null);
          if (rule) void runDelete(rule);
        }}
      />
      <ConfirmDialog
        open={confirmCleanup}
        title="Clean up auto-learned rules?"
        message="Rules that differ only by trailing account or reference numbers will be merged into one generalized rule, and rules already covered by a broader rule with the same payee will be removed. Rules you created manually are not touched."
        confirmLabel="Clean up"
        onCancel={() => setConfirmCleanup(false)}
        onConfirm={() => {
          setConfirmCleanup(false);
          void runCleanup();
        }}
      />
    </div>
  );
}

function RuleRow({ rule, disabled, onEdit, onDelete }: { rule: PayeeRule; disabled: boolean; onEdit: () => void; onDelete: () => void }) {
  const open = () => {
    if (!disabled) onEdit();
  };
  return (
    <div role="row" data-testid="payee-rule-row" data-rule-id={rule.id} className={`${GRID} group h-full border-b border-[var(--qv-border-subtle)] text-[13px] hover:bg-[var(--qv-row-hover)]`}>
      <div role="cell" onDoubleClick={open} className="truncate font-mono text-[12px] text-[var(--qv-text-primary)]" title={rule.matchPattern}>
        {rule.matchPattern}
      </div>
      <div role="cell" onDoubleClick={open} className="truncate text-[var(--qv-text-primary)]">
        {rule.canonicalPayee}
      </div>
      <div role="cell" onDoubleClick={open} className="tabular-nums text-[var(--qv-text-primary)]">
        {rule.priority}
      </div>
      <div role="cell">
        <span
          className={`rounded-full px-2 py-0.5 text-[11px] font-medium ${
            rule.isAuto ? "bg-[var(--qv-bg-sunken)] text-[var(--qv-text-secondary)]" : "bg-[var(--qv-accent)] text-white"
          }`}
        >
          {rule.isAuto ? "Auto" : "Manual"}
        </span>
      </div>
      <div role="cell" className="flex justify-end gap-0.5 opacity-0 group-hover:opacity-100 group-focus-within:opacity-100">
        <IconButton icon={Pencil} label="Edit rule" disabled={disabled} onClick={onEdit} />
        <IconButton icon={Trash2} label="Delete rule" tone="danger" disabled={disabled} onClick={onDelete} />
      </div>
    </div>
  );
}

const fieldClass =
  "min-w-0 w-full rounded-[3px] border border-[var(--qv-border-strong)] bg-[var(--qv-bg-surface)] px-1.5 py-0.5 text-[13px] text-[var(--qv-text-primary)] outline-none focus:border-[var(--qv-border-focus)]";

function RuleEditorRow({
  rule,
  saving,
  onSave,
  onCancel,
}: {
  rule: PayeeRule | null;
  saving: boolean;
  onSave: (input: { pattern: string; canonical: string; priority: number }) => void;
  onCancel: () => void;
}) {
  const [pattern, setPattern] = useState(rule?.matchPattern ?? "");
  const [payee, setPayee] = useState(rule?.canonicalPayee ?? "");
  const [priority, setPriority] = useState(String(rule?.priority ?? 0));
  const rowRef = useRef<HTMLDivElement>(null);
  const valid = pattern.trim() !== "" && payee.trim() !== "";
  const submit = () => {
    if (!valid || saving) return;
    onSave({ pattern: pattern.trim(), canonical: payee.trim(), priority: parsePriority(priority) });
  };
  useClickOutside([rowRef], !saving, (e) => {
    // Only a press decides; focus leaving for a toast or dialog does not.
    if (e.type !== "mousedown") return;
    if (valid) submit();
    else onCancel();
  });
  const keys = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      submit();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onCancel();
    }
  };
  return (
    <div ref={rowRef} role="row" data-testid="payee-rule-editor" onKeyDown={keys} className={`${GRID} h-[34px] border-b border-[var(--qv-border-subtle)] bg-amber-50`}>
      <div role="cell">
        <input
          autoFocus
          aria-label="Bank pattern (contains)"
          placeholder="e.g. STARBUCKS #1234 SEATTLE"
          className={`${fieldClass} font-mono text-[12px]`}
          value={pattern}
          onChange={(e) => setPattern(e.target.value)}
        />
      </div>
      <div role="cell">
        <input aria-label="Canonical payee" placeholder="e.g. Starbucks" className={fieldClass} value={payee} onChange={(e) => setPayee(e.target.value)} />
      </div>
      <div role="cell">
        <input aria-label="Priority" type="number" className={fieldClass} value={priority} onChange={(e) => setPriority(e.target.value)} />
      </div>
      <div role="cell" className="text-[var(--qv-text-tertiary)]">
        —
      </div>
      <div role="cell" className="flex justify-end gap-0.5">
        <IconButton icon={Check} label="Save rule" tone="primary" disabled={!valid || saving} onClick={submit} />
        <IconButton icon={X} label="Cancel" onClick={onCancel} />
      </div>
    </div>
  );
}
