// The account manager's list of account groups: each can be renamed, deleted or dragged into
// another place, and a new one created.
import { Pencil, Trash2 } from "lucide-react";
import type { DragEvent } from "react";
import { IconButton } from "../../components/IconButton";
import { DragHandle } from "./AccountRow";
import { countLabel, type AccountGroup } from "./types";

export interface GroupLineDrag {
  over: boolean;
  dragging: boolean;
  onDragStart: (e: DragEvent) => void;
  onDragEnd: () => void;
  onDragOver: (e: DragEvent) => void;
  onDrop: (e: DragEvent) => void;
}

export interface GroupsSectionProps {
  groups: readonly AccountGroup[];
  failed: boolean;
  counts: ReadonlyMap<number | null, number>;
  drag: (g: AccountGroup) => GroupLineDrag;
  onNew: () => void;
  onRename: (g: AccountGroup) => void;
  onDelete: (g: AccountGroup) => void;
}

export function GroupsSection({ groups, failed, counts, drag, onNew, onRename, onDelete }: GroupsSectionProps) {
  return (
    <section className="mb-4 rounded-[8px] border border-[var(--qv-border-subtle)] bg-[var(--qv-bg-surface)] p-3" aria-label="Groups">
      <div className="mb-2 flex items-center justify-between">
        <h2 className="text-[14px] font-semibold text-[var(--qv-text-primary)]">Groups</h2>
        <button type="button" className="text-[12px] font-medium text-[var(--qv-text-link)] hover:underline" onClick={onNew}>
          New group
        </button>
      </div>
      {failed ? (
        <p className="text-[12px] text-[var(--qv-text-tertiary)]">Couldn't load groups.</p>
      ) : groups.length === 0 ? (
        <p className="text-[12px] text-[var(--qv-text-tertiary)]">Group accounts to organize your sidebar.</p>
      ) : (
        <ul>
          {groups.map((g) => {
            const d = drag(g);
            return (
              <li
                key={g.id}
                data-testid={`group-line-${g.id}`}
                draggable
                onDragStart={d.onDragStart}
                onDragEnd={d.onDragEnd}
                onDragOver={d.onDragOver}
                onDrop={d.onDrop}
                className={`group flex items-center gap-2 rounded-[3px] px-1 py-1 text-[13px] ${d.over ? "shadow-[inset_0_2px_0_var(--qv-accent)]" : ""} ${
                  d.dragging ? "opacity-50" : ""
                }`}
              >
                <DragHandle />
                <span className="flex-1 truncate text-[var(--qv-text-primary)]">{g.name}</span>
                <span className="text-[12px] text-[var(--qv-text-tertiary)]">{countLabel(counts.get(g.id) ?? 0)}</span>
                <IconButton icon={Pencil} label="Rename group" onClick={() => onRename(g)} />
                <IconButton icon={Trash2} label="Delete group" tone="danger" onClick={() => onDelete(g)} />
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
