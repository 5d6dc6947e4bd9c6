// Records of the register as the backend sends and takes them.

export type { Account } from "../../types/commands";

export type { Category } from "../../types/commands";

export interface Transaction {
  id: number;
  accountId: number;
  date: string;
  payee: string;
  categoryId: number | null;
  categoryName: string | null;
  memo: string | null;
  amount: number;
  balanceAfter: number | null;
  checkNumber: string | null;
  status: string;
  source?: string;
  bankTransactionId: string | null;
  transferTransactionId: number | null;
  transferAccountName: string | null;
  hasSplits: boolean;
}

export interface TransactionSplit {
  id: number;
  transactionId?: number;
  categoryId: number | null;
  categoryName?: string | null;
  amount: number;
  memo: string | null;
  sortOrder?: number;
  transferTransactionId: number | null;
  transferAccountName: string | null;
  transferAccountId: number | null;
}

export interface TransactionPage {
  transactions: Transaction[];
  totalCount: number;
}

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

export interface CheckRefType {
  id: number;
  accountId?: number;
  label: string;
}
