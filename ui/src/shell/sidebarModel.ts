// What the sidebar lists: ungrouped accounts first, then each group with active members, the
// display names, the review dots, the group subtotals and the totals by kind.
import { readStorage, writeStorage } from "../lib/storage";

export interface SidebarAccount {
  id: number;
  name: string;
  accountType: string;
  institution: string | null;
  balanceThroughToday: number;
  isActive: boolean;
  groupId: number | null;
}

export interface SidebarGroup {
  id: number;
  name: string;
}

export interface PendingImportCount {
  accountId: number;
  count: number;
}

export interface AccountRow {
  account: SidebarAccount;
  displayName: string;
  needsReview: boolean;
}

export interface GroupSection {
  group: SidebarGroup;
  members: AccountRow[];
  subtotal: number;
  collapsed: boolean;
  /** The header's dot: only while collapsed and a member has pending imports. */
  needsReview: boolean;
}

export interface SidebarModel {
  ungrouped: AccountRow[];
  groups: GroupSection[];
}

export type CollapseMap = Record<string, boolean>;

export const COLLAPSE_KEY = "qv:groupCollapse";

export function readCollapseMap(): CollapseMap {
  const text = readStorage(COLLAPSE_KEY);
  if (text === null) return {};
  try {
    const v: unknown = JSON.parse(text);
    if (!v || typeof v !== "object" || Array.isArray(v)) return {};
    const out: CollapseMap = {};
    for (const [k, b] of Object.entries(v as Record<string, unknown>)) if (typeof b === "boolean") out[k] = b;
    return out;
  } catch {
    return {};
  }
}

export function toggleCollapse(map: CollapseMap, groupId: number): CollapseMap {
  const next = { ...map, [String(groupId)]: !map[String(groupId)] };
  writeStorage(COLLAPSE_KEY, JSON.stringify(next));
  return next;
}

/** "{name} ({institution})" when another active account has the same name and this one has an institution. */
function displayName(account: SidebarAccount, active: readonly SidebarAccount[]): string {
  const inst = account.institution?.trim();
  if (!inst) return account.name;
  const clash = active.some((a) => a.id !== account.id && a.name === account.name);
  return clash ? `${account.name} (${account.institution})` : account.name;
}

export function buildSidebar(
  accounts: readonly SidebarAccount[],
  groups: readonly SidebarGroup[],
  collapse: CollapseMap,
  counts: readonly PendingImportCount[] | null,
): SidebarModel {
  const active = accounts.filter((a) => a.isActive);
  const review = new Set((counts ?? []).filter((c) => c.count > 0).map((c) => c.accountId));
  const row = (a: SidebarAccount): AccountRow => ({
    account: a,
    displayName: displayName(a, active),
    needsReview: review.has(a.id),
  });
  const known = new Set(groups.map((g) => g.id));
  const ungrouped = active.filter((a) => a.groupId === null || a.groupId === undefined || !known.has(a.groupId)).map(row);
  const sections: GroupSection[] = [];
  for (const group of groups) {
    const members = active.filter((a) => a.groupId === group.id).map(row);
    if (members.length === 0) continue;
    const collapsed = collapse[String(group.id)] === true;
    sections.push({
      group,
      members,
      subtotal: members.reduce((s, m) => s + (m.account.balanceThroughToday || 0), 0),
      collapsed,
      needsReview: collapsed && members.some((m) => m.needsReview),
    });
  }
  return { ungrouped, groups: sections };
}

export interface SidebarTotals {
  checkingSavings: number;
  creditCards: number;
  investments: number | null;
  loans: number | null;
}

/** Sums over every account in the list, hidden ones included. */
export function sidebarTotals(accounts: readonly SidebarAccount[]): SidebarTotals {
  const sum = (types: string[]) =>
    accounts.filter((a) => types.includes(a.accountType)).reduce((s, a) => s + (a.balanceThroughToday || 0), 0);
  const has = (t: string) => accounts.some((a) => a.accountType === t);
  return {
    checkingSavings: sum(["checking", "savings"]),
    creditCards: sum(["credit_card"]),
    investments: has("investment") ? sum(["investment"]) : null,
    loans: has("loan") ? sum(["loan"]) : null,
  };
}
