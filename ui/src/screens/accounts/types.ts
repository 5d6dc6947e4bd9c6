// The account records the account manager reads.

export type { Account } from "../../api/accounts";
export type { AccountGroup } from "../../api/account-groups";

export function countLabel(n: number): string {
  return `${n} ${n === 1 ? "account" : "accounts"}`;
}
