import { describe, expect, it } from "vitest";
import { hitDetail, searchQuery } from "./GlobalSearch";

describe("global search text", () => {
  it("searches from two trimmed characters and writes the hit's details", () => {
    expect(searchQuery(" a ")).toBeNull();
    expect(searchQuery(" ab ")).toBe("ab");
    expect(hitDetail({ accountName: "Everyday", categoryName: "Food", checkNumber: "1201" })).toBe("Everyday · Food · #1201");
    expect(hitDetail({ accountName: "Everyday", categoryName: null, checkNumber: null })).toBe("Everyday");
  });
});
