// Dragging in the account manager: an account onto another (its place in the list or its
// group), onto a group's heading (into that group), and a group onto another group's line. The
// floating label follows the pointer; one drop of each kind at a time, and a drop while its
// write runs is ignored.
import { useEffect, useRef, useState, type DragEvent } from "react";
import { useReorderAccountGroups } from "../../api/account-groups";
import { useMoveAccountToGroup, useReorderAccounts } from "../../api/accounts";
import { errorMessage } from "../../lib/command-client";
import { runGuarded } from "../../lib/guard";
import { showToast } from "../../lib/toast";
import { moveIntoGroup, reorderGroups, reorderWithinList, type GroupDropTarget } from "./accountOrder";
import { logFailure } from "./log";
import type { Account, AccountGroup } from "./types";

export type Dragged = { kind: "account"; id: number; hidden: boolean; name: string } | { kind: "group"; id: number; name: string };

// A transparent 1 × 1 image replaces the browser's drag picture; the floating label shows instead.
const BLANK_DRAG_IMAGE =
  typeof Image !== "undefined"
    ? Object.assign(new Image(1, 1), { src: "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7" })
    : null;

export function useAccountDrag(accounts: readonly Account[], groups: readonly AccountGroup[]) {
  const reorderRef = useRef(false);
  const moveRef = useRef(false);
  const groupsRef = useRef(false);
  const reorderAccounts = useReorderAccounts();
  const moveAccount = useMoveAccountToGroup();
  const reorderGroupsM = useReorderAccountGroups();

  const [dragged, setDragged] = useState<Dragged | null>(null);
  const [overRow, setOverRow] = useState<number | null>(null);
  const [overHeader, setOverHeader] = useState<string | null>(null);
  const [overGroup, setOverGroup] = useState<number | null>(null);
  const [labelPos, setLabelPos] = useState<{ x: number; y: number } | null>(null);

  useEffect(() => {
    if (!dragged) return;
    const onOver = (e: globalThis.DragEvent) => setLabelPos({ x: e.clientX, y: e.clientY });
    window.addEventListener("dragover", onOver);
    return () => window.removeEventListener("dragover", onOver);
  }, [dragged]);

  const endDrag = () => {
    setDragged(null);
    setOverRow(null);
    setOverHeader(null);
    setOverGroup(null);
    setLabelPos(null);
  };

  const startDrag = (e: DragEvent, item: Dragged) => {
    e.dataTransfer.setData("text/plain", String(item.id));
    e.dataTransfer.effectAllowed = "move";
    if (BLANK_DRAG_IMAGE) e.dataTransfer.setDragImage(BLANK_DRAG_IMAGE, 0, 0);
    setDragged(item);
    setLabelPos({ x: e.clientX, y: e.clientY });
  };

  const dropIntoGroup = (accountId: number, target: GroupDropTarget) => {
    if (moveRef.current) return;
    const r = moveIntoGroup(accounts, groups, accountId, target);
    if (!r) return;
    void runGuarded(moveRef, () =>
      moveAccount.mutateAsync({ accountId, groupId: r.groupId, order: r.order }).catch((err) => {
        logFailure("moveAccountToGroup failed", err);
        showToast("Couldn't move account", errorMessage(err), "error");
      }),
    );
  };

  const dropOnAccount = (target: Account) => {
    const d = dragged;
    endDrag();
    if (!d || d.kind !== "account" || d.id === target.id) return;
    if (d.hidden !== !target.isActive) return;
    if (d.hidden || groups.length === 0) {
      if (reorderRef.current) return;
      const order = reorderWithinList(accounts, d.id, target.id);
      if (!order) return;
      void runGuarded(reorderRef, () =>
        reorderAccounts.mutateAsync(order).catch((err) => {
          logFailure("reorderAccounts failed", err);
          showToast("Couldn't reorder accounts", errorMessage(err), "error");
        }),
      );
      return;
    }
    dropIntoGroup(d.id, { kind: "row", accountId: target.id });
  };

  const dropOnHeader = (groupId: number | null) => {
    const d = dragged;
    endDrag();
    if (!d || d.kind !== "account" || d.hidden) return;
    dropIntoGroup(d.id, { kind: "header", groupId });
  };

  const dropOnGroupLine = (target: AccountGroup) => {
    const d = dragged;
    endDrag();
    if (!d || d.kind !== "group" || groupsRef.current) return;
    const order = reorderGroups(groups, d.id, target.id);
    if (!order) return;
    void runGuarded(groupsRef, () =>
      reorderGroupsM.mutateAsync(order).catch((err) => {
        logFailure("reorderAccountGroups failed", err);
        showToast("Couldn't reorder groups", errorMessage(err), "error");
      }),
    );
  };

  /** The handlers of an account row. */
  const accountRow = (account: Account) => ({
    dragging: dragged?.kind === "account" && dragged.id === account.id,
    dropLine: overRow === account.id,
    onDragStart: (e: DragEvent) => startDrag(e, { kind: "account", id: account.id, hidden: !account.isActive, name: account.name }),
    onDragEnd: endDrag,
    onDragOver: (e: DragEvent) => {
      if (dragged?.kind !== "account") return;
      e.preventDefault();
      setOverHeader(null);
      setOverRow(dragged.id === account.id ? null : account.id);
    },
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      dropOnAccount(account);
    },
  });

  /** The handlers of a group's heading in the accounts table ("ungrouped" or the group's id). */
  const groupHeader = (key: string, groupId: number | null) => ({
    over: overHeader === key,
    onDragOver: (e: DragEvent) => {
      if (dragged?.kind !== "account" || dragged.hidden) return;
      e.preventDefault();
      setOverRow(null);
      setOverHeader(key);
    },
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      dropOnHeader(groupId);
    },
  });

  /** The handlers of a group's line in the groups list. */
  const groupLine = (g: AccountGroup) => ({
    over: overGroup === g.id,
    dragging: dragged?.kind === "group" && dragged.id === g.id,
    onDragStart: (e: DragEvent) => startDrag(e, { kind: "group", id: g.id, name: g.name }),
    onDragEnd: endDrag,
    onDragOver: (e: DragEvent) => {
      if (dragged?.kind !== "group") return;
      e.preventDefault();
      setOverGroup(dragged.id === g.id ? null : g.id);
    },
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      dropOnGroupLine(g);
    },
  });

  return { dragged, labelPos, accountRow, groupHeader, groupLine };
}
