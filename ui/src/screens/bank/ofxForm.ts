// The rules of the OFX Direct Connect form: its account types, the values it starts with and
// when it may be sent.
import type { Account, BankConnection, NewBankConnection, UpdateBankConnection } from "../../types/commands";

export const OFX_ACCOUNT_TYPES: Array<[string, string]> = [
  ["CHECKING", "Checking"],
  ["SAVINGS", "Savings"],
  ["MONEYMRKT", "Money Market"],
  ["CREDITLINE", "Line of Credit"],
];

export { accountTypeLabel } from "../../api/account-types";

export interface OfxFields {
  accountId: number | null;
  url: string;
  org: string;
  fid: string;
  bankId: string;
  acctType: string;
  acctId: string;
  username: string;
  password: string;
}

export function initialOfxFields(editing: BankConnection | null, choices: readonly Pick<Account, "id" | "accountType">[]): OfxFields {
  const first = choices[0];
  return {
    accountId: editing ? editing.accountId : (first?.id ?? null),
    url: editing?.ofxUrl ?? "",
    org: editing?.ofxOrg ?? "",
    fid: editing?.ofxFid ?? "",
    bankId: editing?.ofxBankId ?? "",
    acctType: editing?.ofxAcctType ?? (first?.accountType === "credit_card" ? "CREDITLINE" : "CHECKING"),
    acctId: "",
    username: "",
    password: "",
  };
}

/** A new connection to a card account stays a line of credit. */
export function heldAcctType(chosen: string, isNew: boolean, accountType: string | undefined): string {
  return isNew && accountType === "credit_card" ? "CREDITLINE" : chosen;
}

export function canSubmitOfx(f: OfxFields, isNew: boolean, saving: boolean): boolean {
  if (saving || f.accountId === null) return false;
  if (!f.url.trim() || !f.org.trim() || !f.fid.trim() || !f.acctType) return false;
  if (!isNew) return true;
  // A card statement request carries no bank id.
  const bankIdNeeded = f.acctType !== "CREDITLINE";
  return (!bankIdNeeded || f.bankId.trim() !== "") && f.acctId.trim() !== "" && f.username.trim() !== "" && f.password !== "";
}

const orNull = (s: string) => (s.trim() === "" ? null : s.trim());

export function newConnectionPayload(f: OfxFields): NewBankConnection {
  return {
    accountId: f.accountId ?? 0,
    provider: "ofx_direct",
    ofxUrl: orNull(f.url),
    ofxOrg: orNull(f.org),
    ofxFid: orNull(f.fid),
    ofxBankId: orNull(f.bankId),
    ofxAcctId: orNull(f.acctId),
    ofxAcctType: f.acctType,
    ofxUsername: orNull(f.username),
    ofxPassword: f.password === "" ? null : f.password,
  };
}

/** Secrets left blank are left out, so the stored ones stay. */
export function updateConnectionPayload(id: number, f: OfxFields): UpdateBankConnection {
  const p: UpdateBankConnection = {
    id,
    provider: "ofx_direct",
    ofxUrl: orNull(f.url),
    ofxOrg: orNull(f.org),
    ofxFid: orNull(f.fid),
    ofxBankId: orNull(f.bankId),
    ofxAcctType: f.acctType,
  };
  if (f.acctId.trim() !== "") p.ofxAcctId = f.acctId.trim();
  if (f.username.trim() !== "") p.ofxUsername = f.username.trim();
  if (f.password !== "") p.ofxPassword = f.password;
  return p;
}
