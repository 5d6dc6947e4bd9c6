import { describe, expect, it } from "vitest";
import { readMoney, typedMoneyText } from "./money";

describe("readMoney", () => {
  it.each([
    ["", 0],
    ["   ", 0],
    ["12", 12],
    ["12.5", 12.5],
    ["12.", 12],
    [".5", 0.5],
    ["0.00", 0],
    ["1,234.56", 1234.56],
    ["2,500.00", 2500],
    ["1,234,567.89", 1234567.89],
    ["1234567.89", 1234567.89],
    ["$20", 20],
    ["$ 20.10", 20.1],
    ["€1,000", 1000],
    ["  42.00  ", 42],
  ])("reads %j as %d", (text, n) => {
    expect(readMoney(text)).toBe(n);
  });

  it.each([
    ["12abc"],
    ["abc"],
    ["$"],
    ["1,23.45"],
    ["12,34"],
    ["1.2.3"],
    ["12.345"],
    ["1e5"],
    ["0x10"],
    ["Infinity"],
    ["20$"],
    ["1 234"],
    ["--5"],
    ["-5"],
    ["+5"],
  ])("refuses %j", (text) => {
    expect(readMoney(text)).toBeNull();
  });

  it.each([
    ["-12.50", -12.5],
    ["-1,234.56", -1234.56],
    ["-$20", -20],
    ["$-20", -20],
    ["-0.00", 0],
  ])("with a sign reads %j as %d", (text, n) => {
    expect(readMoney(text, { signed: true })).toBe(n);
  });

  it.each([["--5"], ["5-"], ["-"], ["-$"], ["$-$5"]])("with a sign refuses %j", (text) => {
    expect(readMoney(text, { signed: true })).toBeNull();
  });
});

describe("typedMoneyText", () => {
  it.each([
    // [before, after the keystroke, kept]
    ["0.00", "0.002", "2"],
    ["0.00", "0.0025", "25"],
    ["0", "02", "02"],
    ["-0.00", "-0.005", "-5"],
    ["12.34", "12.345", "12.34"],
    ["12.3", "12.345", "12.34"],
    ["", "12.345", "12.34"],
    ["0.00", "0.00a", "0.00a"],
    ["0.50", "0.505", "0.50"],
    ["1,234.5", "1,234.56", "1,234.56"],
    // Text that cannot be read is refused as typed, never cut into another shape first.
    ["1.234,5", "1.234,56", "1.234,56"],
    ["", "1.2345x", "1.2345x"],
  ])("%j then %j leaves %j", (before, after, kept) => {
    expect(typedMoneyText(before, after)).toBe(kept);
  });
});
