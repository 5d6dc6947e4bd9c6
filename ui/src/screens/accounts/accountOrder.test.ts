import { describe, expect, it } from "vitest";
import { displayOrder, groupCounts, moveIntoGroup, reorderGroups, reorderWithinList } from "./accountOrder";
import { makeAccount, makeAccountGroup } from "../../test-support/records";
import type { Account, AccountGroup } from "./types";

const acct = (id: number, groupId: number | null = null, isActive = true): Account => makeAccount({ id, name: `A${id}`, isActive, groupId });
const ids = (list: readonly Account[] | null | undefined) => list?.map((a) => a.id);
const G: AccountGroup[] = [
  makeAccountGroup({ id: 10, name: "Banking" }),
  makeAccountGroup({ id: 20, name: "Cards" }),
  makeAccountGroup({ id: 30, name: "Empty" }),
];

describe("display order", () => {
  it("shows ungrouped accounts (and those of a vanished group) first, then groups in group order", () => {
    const list = [acct(1, 20), acct(2, 10), acct(3), acct(4, 99), acct(5, 10)];
    expect(ids(displayOrder(list, G))).toEqual([3, 4, 2, 5, 1]);
    expect(ids(displayOrder(list, []))).toEqual([1, 2, 3, 4, 5]);
    const counts = groupCounts([...list, acct(6, 10, false)], G);
    expect([counts.get(null), counts.get(10), counts.get(20), counts.get(30)]).toEqual([2, 2, 1, undefined]);
  });
});

describe("reordering within a list", () => {
  const list = [acct(1), acct(2), acct(3), acct(4, null, false), acct(5, null, false)];
  it("places an account after a target below it and before a target above it", () => {
    expect(ids(reorderWithinList(list, 1, 3))).toEqual([2, 3, 1, 4, 5]);
    expect(ids(reorderWithinList(list, 3, 1))).toEqual([3, 1, 2, 4, 5]);
    expect(ids(reorderWithinList(list, 5, 4))).toEqual([1, 2, 3, 5, 4]);
  });
  it("refuses a hidden account dropped on an active row and the reverse", () => {
    expect(reorderWithinList(list, 4, 1)).toBeNull();
    expect(reorderWithinList(list, 1, 5)).toBeNull();
  });
});

describe("moving into a group", () => {
  it("puts an account just before the row it is dropped on, taking that row's group", () => {
    const list = [acct(1), acct(2, 10), acct(3, 10), acct(4, 20), acct(9, 20, false)];
    const r = moveIntoGroup(list, G, 4, { kind: "row", accountId: 3 })!;
    expect(r.groupId).toBe(10);
    expect(ids(r.order)).toEqual([1, 2, 4, 3, 9]);
    expect(r.order.find((a) => a.id === 4)!.groupId).toBe(10);
    expect(moveIntoGroup(list, G, 2, { kind: "row", accountId: 1 })!.groupId).toBeNull();
  });

  it("after the last account of a header's group", () => {
    const list = [acct(1), acct(2, 10), acct(3, 10), acct(4, 20)];
    expect(ids(moveIntoGroup(list, G, 1, { kind: "header", groupId: 10 })!.order)).toEqual([2, 3, 1, 4]);
  });

  it("onto an empty Ungrouped header: at the very start", () => {
    const list = [acct(2, 10), acct(3, 20)];
    const r = moveIntoGroup(list, G, 3, { kind: "header", groupId: null })!;
    expect(ids(r.order)).toEqual([3, 2]);
    expect(r.groupId).toBeNull();
  });

  it("onto an empty group: after the nearest earlier group that has accounts, else at the start", () => {
    const list = [acct(1, 10), acct(2, 10), acct(3, 20)];
    // Cards only holds the dragged account, so after removal Empty's nearest non-empty group is Banking.
    expect(ids(moveIntoGroup(list, G, 3, { kind: "header", groupId: 30 })!.order)).toEqual([1, 2, 3]);
    const onlyCards = [acct(5, 20), acct(6, 20)];
    expect(ids(moveIntoGroup(onlyCards, G, 5, { kind: "header", groupId: 10 })!.order)).toEqual([5, 6]);
    const withUngrouped = [acct(7), acct(8, 20)];
    expect(ids(moveIntoGroup(withUngrouped, G, 8, { kind: "header", groupId: 10 })!.order)).toEqual([7, 8]);
  });

  it("refuses hidden accounts, a drop onto itself and unknown groups", () => {
    const list = [acct(1), acct(2, null, false)];
    expect(moveIntoGroup(list, G, 2, { kind: "header", groupId: 10 })).toBeNull();
    expect(moveIntoGroup(list, G, 1, { kind: "row", accountId: 1 })).toBeNull();
    expect(moveIntoGroup(list, G, 1, { kind: "row", accountId: 2 })).toBeNull();
    expect(moveIntoGroup(list, G, 1, { kind: "header", groupId: 77 })).toBeNull();
  });
});

describe("reordering groups", () => {
  it("takes the group out and inserts it at the target's index", () => {
    expect(reorderGroups(G, 10, 30)!.map((g) => g.id)).toEqual([20, 30, 10]);
    expect(reorderGroups(G, 30, 10)!.map((g) => g.id)).toEqual([30, 10, 20]);
    expect(reorderGroups(G, 10, 10)).toBeNull();
  });
});
