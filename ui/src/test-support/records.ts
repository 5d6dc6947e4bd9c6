// Whole backend records for tests, with every field the wire carries; a test names only the
// fields it is about.
import type { Account, AccountGroup, Category, UpcomingOccurrence } from "../types/commands";

export function makeAccount(fields: Partial<Account> & Pick<Account, "id" | "name">): Account {
  return {
    accountType: "checking",
    institution: null,
    accountNumberMasked: null,
    currentBalance: 0,
    balanceThroughToday: 0,
    creditLimit: null,
    isActive: true,
    autoAddImports: false,
    sortOrder: 0,
    groupId: null,
    createdAt: "2026-01-01 00:00:00",
    updatedAt: "2026-01-01 00:00:00",
    ...fields,
  };
}

export function makeCategory(fields: Partial<Category> & Pick<Category, "id" | "name">): Category {
  return {
    parentId: null,
    categoryType: "expense",
    categoryGroup: null,
    icon: null,
    color: null,
    taxRelevant: false,
    isActive: true,
    fullPath: fields.name,
    ...fields,
  };
}

export function makeAccountGroup(fields: Partial<AccountGroup> & Pick<AccountGroup, "id" | "name">): AccountGroup {
  return { sortOrder: 0, createdAt: "2026-01-01 00:00:00", updatedAt: "2026-01-01 00:00:00", ...fields };
}

export function makeOccurrence(fields: Partial<UpcomingOccurrence> & Pick<UpcomingOccurrence, "date">): UpcomingOccurrence {
  return {
    recurringBillId: 1,
    accountId: 1,
    payee: "Bill",
    categoryId: null,
    categoryName: null,
    memo: null,
    amount: -50,
    autoEnter: false,
    isSkipped: false,
    isDismissed: false,
    isEntered: false,
    isTransfer: false,
    transferToAccountId: null,
    ...fields,
  };
}
