import { describe, expect, it } from "vitest";
import type { Account } from "../../types/commands";
import { defaultFunding, fundingAccounts, plain, principalCents, startingInterest, termsValid } from "./loanLogic";

const account = (id: number, accountType: string, isActive = true) => ({ id, name: `A${id}`, accountType, isActive }) as Account;

describe("loan panel rules", () => {
  it("accepts terms with a rate of 0 to 100, a payment above 0 and a day of 1 to 28", () => {
    const ok = { rate: "6.25", payment: "500.00", day: "1" };
    expect(termsValid(ok)).toBe(true);
    expect(termsValid({ ...ok, rate: "0" })).toBe(true);
    expect(termsValid({ ...ok, rate: "100" })).toBe(true);
    for (const bad of [{ rate: "" }, { rate: "100.01" }, { rate: "-1" }, { payment: "0" }, { payment: "" }, { payment: "abc" }, { day: "29" }, { day: "1.5" }]) {
      expect(termsValid({ ...ok, ...bad })).toBe(false);
    }
  });

  it("funds from active checking or savings, checking first", () => {
    const accounts = [account(1, "loan"), account(2, "savings"), account(3, "checking", false), account(4, "checking"), account(5, "credit_card")];
    const funding = fundingAccounts(accounts, 1);
    expect(funding.map((a) => a.id)).toEqual([2, 4]);
    expect(defaultFunding(funding)).toBe(4);
    expect(defaultFunding(fundingAccounts([account(2, "savings"), account(6, "savings")], 1))).toBe(2);
    expect(defaultFunding([])).toBeNull();
  });

  it("starts from the schedule's own interest and derives the principal in whole cents", () => {
    // 1,128.00 at 4.25%: the schedule's first line says 4.00, which the recorder takes as is.
    expect(startingInterest({ rows: [{ n: 1, date: "2026-01-01", payment: 100, principal: 96, interest: 4, balanceAfter: 1032 }] })).toBe(4);
    expect(startingInterest({ rows: [] })).toBe(0);
    expect(principalCents("500", "50")).toBe(45000);
    expect(principalCents("0.3", "0.1")).toBe(20);
    expect(principalCents("100.10", "3.99")).toBe(9611);
    expect(principalCents("100", "")).toBeNull();
    expect(principalCents("x", "1")).toBeNull();
    expect([plain(500), plain(3.99), plain(0)]).toEqual(["500", "3.99", "0"]);
  });
});
