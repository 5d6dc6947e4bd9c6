import { describe, expect, it } from "vitest";
import { buildSidebar, COLLAPSE_KEY, readCollapseMap, sidebarTotals, toggleCollapse, type SidebarAccount } from "./sidebarModel";

let nextId = 1;
function acct(p: Partial<SidebarAccount> & { name: string }): SidebarAccount {
  return {
    id: nextId++,
    accountType: "checking",
    institution: null,
    balanceThroughToday: 0,
    isActive: true,
    groupId: null,
    ...p,
  };
}

describe("sidebar order", () => {
  it("lists ungrouped accounts first in list order, then groups in group order with their active members", () => {
    const a = acct({ name: "A", groupId: 20 });
    const b = acct({ name: "B" });
    const c = acct({ name: "C", groupId: 10 });
    const orphan = acct({ name: "Orphan", groupId: 99 }); // its group was deleted elsewhere
    const d = acct({ name: "D", groupId: 20 });
    const hiddenOnly = acct({ name: "Hidden", groupId: 30, isActive: false });
    const hiddenUngrouped = acct({ name: "Gone", isActive: false });
    const m = buildSidebar(
      [a, b, c, orphan, d, hiddenOnly, hiddenUngrouped],
      [
        { id: 20, name: "Family" },
        { id: 30, name: "All hidden" },
        { id: 10, name: "Work" },
      ],
      {},
      [],
    );
    expect(m.ungrouped.map((r) => r.account.name)).toEqual(["B", "Orphan"]);
    expect(m.groups.map((g) => g.group.name)).toEqual(["Family", "Work"]);
    expect(m.groups[0].members.map((r) => r.account.name)).toEqual(["A", "D"]);
  });

  it("adds the institution only to a name another active account shares", () => {
    const a = acct({ name: "Checking", institution: "First Bank" });
    const b = acct({ name: "Checking" });
    const c = acct({ name: "Savings", institution: "First Bank" });
    expect(buildSidebar([a, b, c], [], {}, []).ungrouped.map((r) => r.displayName)).toEqual([
      "Checking (First Bank)",
      "Checking",
      "Savings",
    ]);
    // With the twin hidden, both rules fall away.
    const hiddenTwin = { ...b, isActive: false };
    expect(buildSidebar([a, hiddenTwin], [], {}, []).ungrouped.map((r) => r.displayName)).toEqual(["Checking"]);
  });

  it("sums group subtotals, shows review dots, and marks a collapsed group's header", () => {
    const a = acct({ name: "A", groupId: 1, balanceThroughToday: 100.25 });
    const b = acct({ name: "B", groupId: 1, balanceThroughToday: -40 });
    const c = acct({ name: "C", balanceThroughToday: 5 });
    const counts = [
      { accountId: b.id, count: 3 },
      { accountId: c.id, count: 0 },
    ];
    const open = buildSidebar([a, b, c], [{ id: 1, name: "G" }], {}, counts);
    expect(open.groups[0].subtotal).toBeCloseTo(60.25);
    expect(open.groups[0].members.map((r) => r.needsReview)).toEqual([false, true]);
    expect(open.groups[0].needsReview).toBe(false);
    expect(open.ungrouped[0].needsReview).toBe(false);
    const closed = buildSidebar([a, b, c], [{ id: 1, name: "G" }], { "1": true }, counts);
    expect(closed.groups[0].collapsed).toBe(true);
    expect(closed.groups[0].needsReview).toBe(true);
    // Counts that failed to load: no dots at all.
    const none = buildSidebar([a, b, c], [{ id: 1, name: "G" }], { "1": true }, null);
    expect(none.groups[0].needsReview).toBe(false);
  });

  it("totals every account by kind, hidden ones included, and shows investment and loan lines only when present", () => {
    const list = [
      acct({ name: "C", balanceThroughToday: 10 }),
      acct({ name: "S", accountType: "savings", balanceThroughToday: 5, isActive: false }),
      acct({ name: "Card", accountType: "credit_card", balanceThroughToday: -7 }),
    ];
    expect(sidebarTotals(list)).toEqual({ checkingSavings: 15, creditCards: -7, investments: null, loans: null });
    const more = [...list, acct({ name: "Inv", accountType: "investment", balanceThroughToday: 1 })];
    expect(sidebarTotals(more).investments).toBe(1);
    expect(sidebarTotals(more).loans).toBeNull();
  });
});

describe("collapse map", () => {
  it("flips one group and stores the whole map; unreadable storage means all expanded", () => {
    localStorage.setItem(COLLAPSE_KEY, "not json");
    expect(readCollapseMap()).toEqual({});
    let m = toggleCollapse({ "2": true }, 5);
    expect(JSON.parse(localStorage.getItem(COLLAPSE_KEY)!)).toEqual({ "2": true, "5": true });
    m = toggleCollapse(m, 5);
    expect(readCollapseMap()).toEqual({ "2": true, "5": false });
  });
});
