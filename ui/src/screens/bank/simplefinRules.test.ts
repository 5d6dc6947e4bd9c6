import { describe, expect, it } from "vitest";
import type { ClaimedAccount } from "../../types/commands";
import {
  bestMatch,
  choose,
  claimedAccountLine,
  formatClaimBalance,
  guessAccountType,
  initialChoices,
  mappingsPayload,
  relinkCountLine,
  saveBlocker,
  statusWord,
  typeWarning,
  usesSeveralCurrencies,
  CREATE_NEW,
  type LocalAccount,
  type RowChoice,
} from "./simplefinRules";
import { troubleAdvice, type BankConnection } from "./bankRules";

const claimed = (accountName: string, extra: Partial<ClaimedAccount> = {}): ClaimedAccount => ({
  remoteId: `r-${accountName}`,
  orgName: null,
  accountName,
  balance: "0.00",
  currency: "USD",
  transactionCount: 0,
  holdingCount: 0,
  ...extra,
});
const local = (id: number, name: string, accountType = "checking", institution: string | null = null): LocalAccount => ({ id, name, accountType, institution });

describe("type guess for a new account", () => {
  it.each([
    ["Navy Federal Credit Union Share Savings", null, "0", 0, "savings"],
    ["Chase Sapphire", null, "-512.30", 0, "credit_card"],
    ["Brokerage", "Fidelity", "100", 2, "investment"],
    ["Everyday", "First CREDITUNION", "10", 0, "checking"],
    ["Visa Signature", "Card Services", "10", 0, "credit_card"],
    ["Home Mortgage", null, "-200000", 0, "loan"],
    ["Auto Loan", null, "-5000", 0, "loan"],
    ["Main", null, "-0.01", 0, "credit_card"],
    ["Main", null, "n/a", 0, "checking"],
    ["Main", null, "", 0, "checking"],
  ])("%s at %s with %s and %d holdings is %s", (accountName, orgName, balance, holdingCount, expected) => {
    expect(guessAccountType({ accountName, orgName, balance, holdingCount })).toBe(expected);
  });
});

describe("best match and the starting choices", () => {
  it("prefers the account sharing more words, the earlier on a tie, and none below one word", () => {
    const locals = [local(1, "Chase Sapphire", "credit_card"), local(2, "Checking 1234")];
    expect(bestMatch(claimed("CHASE CHECKING 1234"), locals)?.id).toBe(2);
    expect(bestMatch(claimed("Chase Freedom"), [local(1, "Chase Sapphire"), local(3, "Chase Visa")])?.id).toBe(1);
    expect(bestMatch(claimed("Savings"), locals)).toBeNull();
    // Words under three letters and punctuation do not count.
    expect(bestMatch(claimed("My CD"), [local(4, "my cd")])).toBeNull();
    expect(bestMatch(claimed("Joint", { orgName: "Ally" }), [local(5, "Joint-Account"), local(6, "Spending", "checking", "Ally Bank")])?.id).toBe(5);
    expect(bestMatch(claimed("Spending", { orgName: "Ally Bank" }), [local(5, "Joint"), local(6, "Everyday", "checking", "ally bank")])?.id).toBe(6);
  });

  it("gives a local account to the first claimed account that matches it and skips the next", () => {
    const locals = [local(1, "Checking"), local(2, "Savings", "savings")];
    const rows = initialChoices([claimed("Checking 1"), claimed("Checking 2"), claimed("Savings"), claimed("Brokerage")], locals);
    expect(rows.map((r) => r.target)).toEqual([1, "skip", 2, "skip"]);
  });

  it("plans a new account for every claimed one when there is nothing to map to", () => {
    const rows = initialChoices([claimed("Chase Sapphire", { balance: "-512.30" }), claimed("Brokerage", { holdingCount: 2 })], []);
    expect(rows).toEqual([
      { target: "create", planned: { name: "Chase Sapphire", accountType: "credit_card" } },
      { target: "create", planned: { name: "Brokerage", accountType: "investment" } },
    ]);
  });

  it("keeps a row's planned account while it points elsewhere", () => {
    const c = claimed("Sav Acct");
    let row: RowChoice = choose({ target: "skip", planned: null }, CREATE_NEW, c);
    row = { ...row, planned: { name: "Rainy day", accountType: "savings" } };
    row = choose(row, "7", c);
    expect(row.target).toBe(7);
    expect(choose(row, CREATE_NEW, c).planned).toEqual({ name: "Rainy day", accountType: "savings" });
    expect(choose(row, "", c).target).toBe("skip");
  });
});

describe("saving the mapping", () => {
  it.each<[string, RowChoice[], string | null]>([
    ["every row skipped", [{ target: "skip", planned: null }], "No accounts mapped. You'll have to map or create at least one to actually sync anything."],
    ["a new account without a name", [{ target: 1, planned: null }, { target: "create", planned: { name: "  ", accountType: "checking" } }], "Name each new account before saving."],
    ["a blank planned name on a row pointing elsewhere", [{ target: 1, planned: { name: "", accountType: "checking" } }], null],
    ["one mapped row", [{ target: 1, planned: null }, { target: "skip", planned: null }], null],
  ])("%s", (_, rows, expected) => {
    expect(saveBlocker(rows)).toBe(expected);
  });

  it("sends one mapping per claimed account, new names trimmed", () => {
    const list = [claimed("A"), claimed("B"), claimed("C")];
    const rows: RowChoice[] = [
      { target: 4, planned: { name: "unused", accountType: "loan" } },
      { target: "skip", planned: { name: "unused", accountType: "loan" } },
      { target: "create", planned: { name: " New C ", accountType: "savings" } },
    ];
    expect(mappingsPayload(list, rows)).toEqual([
      { remoteId: "r-A", localAccountId: 4 },
      { remoteId: "r-B", localAccountId: null },
      { remoteId: "r-C", localAccountId: null, createNew: { name: "New C", accountType: "savings" } },
    ]);
  });
});

describe("row texts", () => {
  it.each([
    ["-1234.5", "USD", "-$1,234.50"],
    ["1234567", "USD", "$1,234,567.00"],
    ["12.345", "EUR", "12.35"],
    ["pending", "USD", "pending"],
    ["", "USD", ""],
  ])("balance %s %s reads %s", (balance, currency, expected) => {
    expect(formatClaimBalance(balance, currency)).toBe(expected);
  });

  it.each([
    [claimed("A", { orgName: "Ally", transactionCount: 1 }), "Ally · 1 txn · Cash account"],
    [claimed("A", { transactionCount: 0 }), "(unknown bank) · 0 txns · Cash account"],
    [claimed("A", { orgName: "Fidelity", transactionCount: 12, holdingCount: 1 }), "Fidelity · 12 txns · Investment · 1 position"],
    [claimed("A", { orgName: "Fidelity", transactionCount: 2, holdingCount: 3 }), "Fidelity · 2 txns · Investment · 3 positions"],
  ])("%j reads %s", (c, expected) => {
    expect(claimedAccountLine(c)).toBe(expected);
  });

  it("warns when the target's type does not fit what the bank reports", () => {
    const locals = [local(1, "Checking"), local(2, "Brokerage", "investment")];
    const positions = claimed("IRA", { holdingCount: 2 });
    const cash = claimed("Spending");
    expect(typeWarning(positions, { target: 1, planned: null }, locals)).toBe('Reports investment positions, but "Checking" is a Checking account. Positions will not sync.');
    expect(typeWarning(positions, { target: "create", planned: { name: "IRA", accountType: "credit_card" } }, locals)).toBe(
      'Reports investment positions, but "IRA" is a Credit Card account. Positions will not sync.',
    );
    expect(typeWarning(cash, { target: 2, planned: null }, locals)).toMatch(/^Looks like a cash account, but "Brokerage" is an investment account\..*before any history exists\)\.$/);
    expect(typeWarning(cash, { target: "create", planned: { name: "Spend", accountType: "investment" } }, locals)).toMatch(
      /^Looks like a cash account, but "Spend" would be an investment account\..*pick Checking or Savings now\.$/,
    );
    expect(typeWarning(positions, { target: 2, planned: null }, locals)).toBeNull();
    expect(typeWarning(cash, { target: 1, planned: null }, locals)).toBeNull();
    expect(typeWarning(positions, { target: "skip", planned: { name: "x", accountType: "checking" } }, locals)).toBeNull();
  });

  it("counts currencies, connections and states", () => {
    expect(usesSeveralCurrencies([claimed("A"), claimed("B")])).toBe(false);
    expect(usesSeveralCurrencies([claimed("A"), claimed("B", { currency: "CAD" })])).toBe(true);
    expect(relinkCountLine(1)).toBe("Re-linking will rotate 1 connection. Account mappings stay the same; previously-imported transactions are kept.");
    expect(relinkCountLine(3)).toMatch(/^Re-linking will rotate 3 connections\./);
    expect(["ok", "warning", "simplefin_error", "missing_account", "", null].map(statusWord)).toEqual(["OK", "Warning", "Error", "Error", "—", "—"]);
  });
});

describe("the trouble banner's advice", () => {
  const conn = (provider: string, lastSyncStatus: string, lastSyncWarningCount = 0) => ({ provider, lastSyncStatus, lastSyncWarningCount, isActive: true }) as BankConnection;
  it.each([
    [[conn("simplefin", "warning", 2)], /^Transactions were still imported\./],
    [[conn("simplefin", "warning", 3)], /^Repeated upstream warnings usually mean/],
    [[conn("simplefin", "simplefin_error"), conn("ofx_direct", "ofx_error")], /^For SimpleFIN issues, visit SimpleFIN/],
  ])("%#", (trouble, expected) => {
    expect(troubleAdvice(trouble)).toMatch(expected);
  });
  it("has none for OFX failures alone", () => {
    expect(troubleAdvice([conn("ofx_direct", "ofx_error")])).toBeNull();
  });
});
