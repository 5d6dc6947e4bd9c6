import { describe, expect, it } from "vitest";
import { autoFillValue } from "./autoFill";
import { categoryColor } from "./categoryColor";
import { buildCategoryTree, filterCategoryRows, type PickerCategory } from "./categoryTree";
import { isValidIsoDate } from "./isoDate";
import { payeeKeyAction } from "./payeeKeys";
import { defaultActiveIndex, moveActive, openingActiveIndex, pickerRows } from "./pickerRows";
import { contextMenuPosition, fixedListPosition } from "./placement";

const cat = (id: number, name: string, parentId: number | null, fullPath = name): PickerCategory => ({ id, name, parentId, fullPath });

const CATS = [
  cat(1, "Home", null),
  cat(2, "Utilities", 1, "Home:Utilities"),
  cat(3, "Rent", 1, "Home:Rent"),
  cat(4, "Utilities", null),
  cat(5, "Auto", null),
  cat(6, "Fuel", 5, "Auto:Fuel"),
  cat(7, "Orphan", 99, "Lost:Orphan"),
  cat(8, "Gas", 6, "Auto:Fuel:Gas"),
];

describe("category tree", () => {
  it("sorts siblings by name at every level and makes a child of a missing parent a root", () => {
    const rows = filterCategoryRows(buildCategoryTree(CATS), "");
    expect(rows.map((r) => `${"  ".repeat(r.depth)}${r.category.name}`)).toEqual([
      "Auto",
      "  Fuel",
      "    Gas",
      "Home",
      "  Rent",
      "  Utilities",
      "Orphan",
      "Utilities",
    ]);
    expect(rows.every((r) => r.direct)).toBe(true);
  });

  it("keeps the ancestors of a match in place, marked as not matching themselves", () => {
    const rows = filterCategoryRows(buildCategoryTree(CATS), "  UTIL ");
    expect(rows.map((r) => [r.category.id, r.depth, r.direct])).toEqual([
      [1, 0, false],
      [2, 1, true],
      [4, 0, true],
    ]);
  });

  it("matches on the full path as well as the name", () => {
    const rows = filterCategoryRows(buildCategoryTree(CATS), "fuel:g");
    expect(rows.map((r) => r.category.id)).toEqual([5, 6, 8]);
    expect(rows.map((r) => r.direct)).toEqual([false, false, true]);
  });

  it("survives a parent cycle without losing its members", () => {
    const rows = filterCategoryRows(buildCategoryTree([cat(1, "A", 2), cat(2, "B", 1)]), "");
    expect(rows.map((r) => r.category.id).sort()).toEqual([1, 2]);
  });
});

describe("picker rows", () => {
  const tree = buildCategoryTree(CATS);
  const extras = [
    { key: "split", label: "Split" },
    { key: "transfer:3", label: "Transfer: Savings" },
  ];

  it("lists the clear row only without a search, and headings around extra options", () => {
    const rows = pickerRows(tree, "", "(none)", extras, "Other");
    expect(rows.slice(0, 5).map((r) => r.kind)).toEqual(["clear", "heading", "extra", "extra", "heading"]);
    expect(rows[1]).toEqual({ kind: "heading", label: "Other" });
    expect(rows[4]).toEqual({ kind: "heading", label: "Categories" });

    const searched = pickerRows(tree, "split", "(none)", extras, "Other");
    expect(searched.map((r) => r.kind)).toEqual(["heading", "extra"]);
    expect(pickerRows(tree, "zzz", "(none)", extras, "Other")).toEqual([{ kind: "empty" }]);
  });

  it("chooses the active row on open, after a search, and moves it past headings with wrap-around", () => {
    const rows = pickerRows(tree, "", "—", extras, "Other");
    expect(openingActiveIndex(rows, 6, null)).toBe(rows.findIndex((r) => r.kind === "category" && r.category.id === 6));
    expect(openingActiveIndex(rows, null, "transfer:3")).toBe(3);
    expect(openingActiveIndex(rows, null, null)).toBe(0);

    const searched = pickerRows(tree, "util", "—", undefined, "Other");
    // Home is shown for its child but is not a match, so the child becomes active.
    expect(defaultActiveIndex(searched)).toBe(1);

    expect(moveActive(rows, 0, 1)).toBe(2);
    expect(moveActive(rows, 2, -1)).toBe(0);
    expect(moveActive(rows, 0, -1)).toBe(rows.length - 1);
    expect(moveActive(rows, rows.length - 1, 1)).toBe(0);
  });
});

describe("categoryColor", () => {
  it("gives one hue to a top-level category and its subcategories, neutral for none", () => {
    expect(categoryColor("Food")).toEqual(categoryColor("Food:Groceries"));
    expect(categoryColor(" food :Dining")).toEqual(categoryColor("Food"));
    const neutral = { bar: "--qv-cat-neutral-bar", dot: "--qv-cat-neutral-dot" };
    for (const n of ["", null, undefined, "Uncategorized", "UNCATEGORIZED:x", " :x"]) expect(categoryColor(n)).toEqual(neutral);
  });

  it("hashes the lower-cased top-level name into the twelve-hue palette", () => {
    // "a" = 97 → 97 % 12 = 1 (emerald); "ab" = 97*31+98 = 3105 → 3105 % 12 = 9 (lime).
    expect(categoryColor("A")).toEqual({ bar: "--qv-cat-emerald-bar", dot: "--qv-cat-emerald-dot" });
    expect(categoryColor("ab")).toEqual({ bar: "--qv-cat-lime-bar", dot: "--qv-cat-lime-dot" });
    // Long names wrap modulo 2^32 instead of losing precision.
    let h = 0n;
    const name = "a very long category name that overflows";
    for (const ch of name) h = (h * 31n + BigInt(ch.charCodeAt(0))) % 2n ** 32n;
    const hues = ["blue", "emerald", "amber", "violet", "rose", "cyan", "orange", "teal", "indigo", "lime", "fuchsia", "sky"];
    expect(categoryColor(name).bar).toBe(`--qv-cat-${hues[Number(h % 12n)]}-bar`);
  });
});

describe("autoFillValue", () => {
  it("fills an empty field or one still holding the last auto-fill, and keeps typed values", () => {
    expect(autoFillValue("", "", undefined, "Lunch")).toBe("Lunch");
    expect(autoFillValue("Lunch", "", "Lunch", "Dinner")).toBe("Dinner");
    expect(autoFillValue("my memo", "", "Lunch", "Dinner")).toBe("my memo");
    expect(autoFillValue("my memo", "", undefined, "Dinner")).toBe("my memo");
    expect(autoFillValue<number | null>(null, null, undefined, 4)).toBe(4);
    expect(autoFillValue<number | null>(4, null, 4, 7)).toBe(7);
    expect(autoFillValue<number | null>(5, null, 4, 7)).toBe(5);
  });
});

describe("isValidIsoDate", () => {
  it.each([
    ["2024-02-29", true],
    ["2023-02-29", false],
    ["2000-02-29", true],
    ["1900-02-29", false],
    ["2024-04-31", false],
    ["2024-12-31", true],
    ["0000-01-01", false],
    ["2024-13-01", false],
    ["2024-00-10", false],
    ["2024-1-01", false],
    ["2024-01-01T00:00", false],
    ["", false],
  ])("%s → %s", (text, ok) => expect(isValidIsoDate(text)).toBe(ok));
});

describe("placement", () => {
  it("puts a fixed list below its anchor, above it when less than 320 px remain, at least 224 px wide", () => {
    expect(fixedListPosition({ left: 10, top: 100, bottom: 120, width: 100 }, 800)).toEqual({ left: 10, top: 124, width: 224 });
    expect(fixedListPosition({ left: 10, top: 600, bottom: 620, width: 300 }, 800)).toEqual({ left: 10, bottom: 204, width: 300 });
    expect(fixedListPosition({ left: 0, top: 0, bottom: 20, width: 150 }, 800, 0).width).toBe(150);
  });

  it("moves a context menu up and left to stay inside the window", () => {
    expect(contextMenuPosition(50, 60, 3, 1000, 800)).toEqual({ left: 50, top: 60 });
    expect(contextMenuPosition(990, 790, 3, 1000, 800)).toEqual({ left: 796, top: 800 - (32 * 3 + 8) - 4 });
  });
});

describe("payee keys", () => {
  const items = [{ payee: "ACME" }, { payee: "Acme Hardware" }];
  it("moves with wrap-around, picks with Tab and Enter, and passes a key on when the typed text is the suggestion", () => {
    expect(payeeKeyAction("ArrowDown", true, items, 1, "ac")).toEqual({ kind: "move", index: 0 });
    expect(payeeKeyAction("ArrowUp", true, items, 0, "ac")).toEqual({ kind: "move", index: 1 });
    expect(payeeKeyAction("Enter", true, items, 0, "ac")).toEqual({ kind: "pick" });
    expect(payeeKeyAction("Tab", true, items, 1, "ac")).toEqual({ kind: "pick" });
    expect(payeeKeyAction("Enter", true, items, 0, "Acme")).toEqual({ kind: "pass" });
    expect(payeeKeyAction("Escape", true, items, 0, "ac")).toEqual({ kind: "close" });
    expect(payeeKeyAction("Enter", false, items, 0, "ac")).toEqual({ kind: "pass" });
    expect(payeeKeyAction("x", true, items, 0, "ac")).toEqual({ kind: "pass" });
  });
});
