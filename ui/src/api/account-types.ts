// The kinds of account the backend stores, with the names the page shows for them; read by the
// account manager and by the bank screens when they create or match accounts.

export type AccountType = "checking" | "savings" | "credit_card" | "investment" | "loan";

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
