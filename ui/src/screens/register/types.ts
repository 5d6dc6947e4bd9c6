// Records of the register as the backend sends and takes them.

export type { Account, Category, Transaction, TransactionPage, TransactionSplit } from "../../types/commands";

export type SortKey = "date" | "check" | "payee" | "memo" | "category" | "amount" | "status";
export type SortDir = "asc" | "desc";

export interface TransactionFilter {
  accountId: number;
  search: string | null;
  sortBy: SortKey;
  sortDir: SortDir;
  dateFrom?: string | null;
  dateTo?: string | null;
  status?: string | null;
  txnType?: string | null;
  minAmount?: number | null;
  maxAmount?: number | null;
  categoryIds?: number[] | null;
}

export interface NewSplit {
  categoryId: number | null;
  amount: number;
  memo: string | null;
  transferToAccountId: number | null;
  transferAccountName: string | null;
}

export interface NewTransaction {
  accountId: number;
  date: string;
  payee: string;
  memo: string | null;
  checkNumber: string | null;
  categoryId: number | null;
  amount: number;
  transferToAccountId: number | null;
  splits: NewSplit[] | null;
}

/** Only the keys present are changed; a null clears a clearable field. */
export interface UpdateTransaction {
  id: number;
  date?: string;
  payee?: string;
  memo?: string | null;
  checkNumber?: string | null;
  categoryId?: number | null;
  amount?: number;
  splits?: NewSplit[];
}
