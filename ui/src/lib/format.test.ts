import { describe, expect, it } from "vitest";
import { formatAmountAbs, formatMoney, isNegativeAmount, toIsoDate, trimToCents } from "./format";

describe("money text", () => {
  it.each([
    [-0.004, "0.00"],
    [0.004, "0.00"],
    [-0.005, "-0.01"],
    [1234.5, "1,234.50"],
    [-1234567.891, "-1,234,567.89"],
    [0, "0.00"],
  ])("formatMoney(%d) = %s", (n, text) => {
    expect(formatMoney(n)).toBe(text);
  });

  it("formatAmountAbs shows a sign only when asked", () => {
    expect(formatAmountAbs(-12, { showSign: true })).toBe("-12.00");
    expect(formatAmountAbs(-12)).toBe("12.00");
    expect(formatAmountAbs(12, { showSign: true })).toBe("12.00");
  });

  it("isNegativeAmount ignores half-cent residues", () => {
    expect(isNegativeAmount(-0.005)).toBe(false);
    expect(isNegativeAmount(-0.004)).toBe(false);
    expect(isNegativeAmount(-0.0051)).toBe(true);
  });

  it.each([
    ["1.999", "1.99"],
    ["12.3456", "12.34"],
    ["12.3", "12.3"],
    ["12", "12"],
    ["12.34", "12.34"],
    ["", ""],
  ])("trimToCents(%j) = %j", (a, b) => {
    expect(trimToCents(a)).toBe(b);
  });

  it("toIsoDate uses local date parts", () => {
    expect(toIsoDate(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
  });
});
