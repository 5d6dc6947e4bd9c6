// The order rules of the account manager: how accounts are shown with groups, and the new
// full order after a drag. Every function is pure; the screen writes their results into the
// query cache before the command runs.
import type { Account, AccountGroup } from "./types";

/** The group an account is shown under: its group when that group exists, else none. */
export function effectiveGroup(account: Account, groups: readonly AccountGroup[]): number | null {
  return account.groupId != null && groups.some((g) => g.id === account.groupId) ? account.groupId : null;
}

/** Active accounts as shown: ungrouped first, then each group's accounts in group order. */
export function displayOrder(active: readonly Account[], groups: readonly AccountGroup[]): Account[] {
  if (groups.length === 0) return [...active];
  const out = active.filter((a) => effectiveGroup(a, groups) === null);
  for (const g of groups) out.push(...active.filter((a) => a.groupId === g.id));
  return out;
}

/** Moves the item at `from` to the index its target had before the removal. */
function moveWithin<T>(list: readonly T[], from: number, to: number): T[] {
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

export function splitActive(accounts: readonly Account[]): { active: Account[]; hidden: Account[] } {
  return { active: accounts.filter((a) => a.isActive), hidden: accounts.filter((a) => !a.isActive) };
}

/**
 * Reorders within one list (active without groups, or hidden): the full new order, active
 * accounts first. Null when either account is missing or they lie in different lists.
 */
export function reorderWithinList(accounts: readonly Account[], draggedId: number, targetId: number): Account[] | null {
  const { active, hidden } = splitActive(accounts);
  for (const [list, other] of [
    [active, hidden],
    [hidden, active],
  ] as const) {
    const from = list.findIndex((a) => a.id === draggedId);
    const to = list.findIndex((a) => a.id === targetId);
    if (from >= 0 && to >= 0) {
      const moved = moveWithin(list, from, to);
      return list === active ? [...moved, ...other] : [...other, ...moved];
    }
  }
  return null;
}

export type GroupDropTarget = { kind: "row"; accountId: number } | { kind: "header"; groupId: number | null };

/**
 * Moves an active account into the target's group: before the target row, or after the last
 * account of the target header's group (for an empty group, after the nearest earlier group
 * that has accounts, "Ungrouped" counting as the first; else at the start). Returns the full
 * new order (arranged active accounts, then hidden ones in list order) with the account's new
 * group, and that group; null when the drop makes no sense.
 */
export function moveIntoGroup(
  accounts: readonly Account[],
  groups: readonly AccountGroup[],
  draggedId: number,
  target: GroupDropTarget,
): { order: Account[]; groupId: number | null } | null {
  const { active, hidden } = splitActive(accounts);
  const dragged = active.find((a) => a.id === draggedId);
  if (!dragged) return null;
  const rest = displayOrder(active, groups).filter((a) => a.id !== draggedId);

  let groupId: number | null;
  let index: number;
  if (target.kind === "row") {
    if (target.accountId === draggedId) return null;
    const at = rest.findIndex((a) => a.id === target.accountId);
    if (at < 0) return null;
    groupId = effectiveGroup(rest[at], groups);
    index = at;
  } else {
    groupId = target.groupId;
    if (groupId !== null && !groups.some((g) => g.id === groupId)) return null;
    index = insertionAfterGroup(rest, groups, groupId);
  }
  const moved: Account = { ...dragged, groupId };
  const arranged = [...rest.slice(0, index), moved, ...rest.slice(index)];
  return { order: [...arranged, ...hidden], groupId };
}

// The index just after the last account of `groupId`, or of the nearest earlier non-empty group.
function insertionAfterGroup(rest: readonly Account[], groups: readonly AccountGroup[], groupId: number | null): number {
  // Group positions in display order: "Ungrouped" (null) first, then groups in group order.
  const sequence: (number | null)[] = [null, ...groups.map((g) => g.id)];
  const start = sequence.indexOf(groupId);
  for (let s = start; s >= 0; s--) {
    const g = sequence[s];
    let last = -1;
    rest.forEach((a, i) => {
      if (effectiveGroup(a, groups) === g) last = i;
    });
    if (last >= 0) return last + 1;
  }
  return 0;
}

/** Group order after dropping one group on another; null for a drop onto itself. */
export function reorderGroups(groups: readonly AccountGroup[], draggedId: number, targetId: number): AccountGroup[] | null {
  if (draggedId === targetId) return null;
  const from = groups.findIndex((g) => g.id === draggedId);
  const to = groups.findIndex((g) => g.id === targetId);
  if (from < 0 || to < 0) return null;
  return moveWithin(groups, from, to);
}

/** Active accounts counted per group (null = ungrouped). */
export function groupCounts(accounts: readonly Account[], groups: readonly AccountGroup[]): Map<number | null, number> {
  const counts = new Map<number | null, number>();
  for (const a of accounts) {
    if (!a.isActive) continue;
    const g = effectiveGroup(a, groups);
    counts.set(g, (counts.get(g) ?? 0) + 1);
  }
  return counts;
}
