// The account records the account manager reads.

export type AccountType = "checking" | "savings" | "credit_card" | "investment" | "loan";

export type { Account } from "../../api/accounts";
export type { AccountGroup } from "../../api/account-groups";

export const ACCOUNT_TYPES: readonly { value: AccountType; label: string }[] = [
  { value: "checking", label: "Checking" },
  { value: "savings", label: "Savings" },
  { value: "credit_card", label: "Credit Card" },
  { value: "investment", label: "Investment" },
  { value: "loan", label: "Loan" },
];

export function accountTypeLabel(type: string): string {
  return ACCOUNT_TYPES.find((t) => t.value === type)?.label ?? type;
}

export function countLabel(n: number): string {
  return `${n} ${n === 1 ? "account" : "accounts"}`;
}
