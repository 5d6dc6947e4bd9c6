import { describe, expect, it } from "vitest";
import {
  CREATE_NEW,
  categoriesToCreate,
  accountTypeForQifType,
  categoryListSummary,
  categoryListTaxCount,
  countOf,
  fileNameOf,
  initialChoices,
  categoryTextsOf,
  initialMapping,
  needsCardSignWarning,
  parserFor,
  progressEstimate,
  progressPercent,
} from "./importRules";
import type { ImportPreview } from "../../types/commands";
import { checkTransferDocument, transferPercent } from "./transferRules";

const account = (qifName: string | null, qifType: string | null, transactions: ImportPreview["accounts"][number]["transactions"] = []) => ({
  qifName,
  qifType,
  transactionCount: transactions.length,
  earliestDate: null,
  latestDate: null,
  totalOutflow: 0,
  totalInflow: 0,
  transactions,
});
const preview = (accounts: ImportPreview["accounts"], extra: Partial<ImportPreview> = {}): ImportPreview => ({
  fileName: "f.qif",
  accounts,
  unmappedCategories: [],
  prices: [],
  priceWarnings: [],
  taxRelevantCategories: [],
  newCategories: [],
  existingCategoryCount: 0,
  notices: [],
  ...extra,
});

describe("reading a file", () => {
  it.each([
    ["export.OFC", "parse_ofx_file_bytes"],
    ["bank.qfx", "parse_ofx_file_bytes"],
    ["Statement.CSV", "parse_csv_bytes"],
    ["data.txt", "parse_qif_bytes"],
    ["statement", "parse_qif_bytes"],
    ["csv", "parse_csv_bytes"],
  ])("%s goes to %s", (name, cmd) => expect(parserFor(name)).toBe(cmd));

  it("takes the name after the last separator of either kind", () => {
    expect(fileNameOf("/home/me/a.qif")).toBe("a.qif");
    expect(fileNameOf("C:\\Users\\me\\b.csv")).toBe("b.csv");
    expect(fileNameOf("plain.ofx")).toBe("plain.ofx");
  });

  it.each([
    ["Invst", "investment"],
    [" Port ", "investment"],
    ["401(k)/403(b)", "investment"],
    ["CCard", "credit_card"],
    ["Bank", "checking"],
    [null, "checking"],
  ])("QIF type %j makes a %s account", (type, expected) => expect(accountTypeForQifType(type)).toBe(expected));
});

describe("initial choices", () => {
  const ledger = [
    { id: 7, name: "checking", accountType: "checking" },
    { id: 9, name: "Visa", accountType: "credit_card" },
  ];
  it("matches by name ignoring case, proposes named ones as new and leaves nameless ones open", () => {
    const choices = initialChoices(preview([account("Checking", "Bank"), account("Brokerage", "Invst"), account(null, null)]), ledger, false);
    expect(choices).toEqual([
      { target: "7", include: true, newName: "Checking" },
      { target: CREATE_NEW, include: true, newName: "Brokerage" },
      { target: "", include: true, newName: "Account 3" },
    ]);
  });
  it("an OFX statement starts with no choice and proposes its id as the name", () => {
    expect(initialChoices(preview([account("123456789", "Bank")]), [{ id: 1, name: "123456789" }], true)).toEqual([
      { target: "", include: true, newName: "123456789" },
    ]);
  });
  it("maps each category text once by path, ignoring case, and skips transfers", () => {
    const t = (category: string | null, splits: string[] = []) => ({ category, isTransfer: false, splits: splits.map((c) => ({ category: c, amount: 1 })) }) as never;
    const mapping = initialMapping(categoryTextsOf(preview([account("A", "Bank", [t("food:groceries"), t("[Savings]"), t(null, ["Gas", ""]), t("Unknown")])])), [
      { id: 3, fullPath: "Food:Groceries" },
      { id: 4, fullPath: "Gas" },
    ]);
    expect(mapping).toEqual({ "food:groceries": 3, Gas: 4, Unknown: null });
  });
  it("maps category texts that are also names of an object's own members", () => {
    const mapping = initialMapping(["constructor", "toString", "__proto__", "toString"], [{ id: 5, fullPath: "Constructor" }]);
    expect(Object.keys(mapping)).toEqual(["constructor", "toString", "__proto__"]);
    expect(JSON.parse(JSON.stringify(mapping))).toEqual(JSON.parse('{"constructor":5,"toString":null,"__proto__":null}'));
  });
});

describe("card sign warning", () => {
  const ledger = [
    { id: 1, accountType: "checking" },
    { id: 2, accountType: "credit_card" },
  ];
  const shape = { signsAsWritten: true, majorityNonNegative: true };
  it.each([
    [shape, "2", true, true],
    [shape, "1", true, false],
    [shape, CREATE_NEW, true, false],
    [shape, "2", false, false],
    [{ ...shape, signsAsWritten: false }, "2", true, false],
    [{ ...shape, majorityNonNegative: false }, "2", true, false],
    [undefined, "2", true, false],
  ])("shape %j into %s (included %s) warns: %s", (amountColumnShape, target, include, expected) => {
    expect(needsCardSignWarning(preview([account(null, null)], { amountColumnShape }), [{ target, include, newName: "" }], ledger)).toBe(expected);
  });
});

describe("progress", () => {
  const p = { current: 1, total: 2, name: "A", doneTxns: 100, totalTxns: 1000, segSize: 400, segT0: 0, rate: 150 };
  it.each([
    [null, 5000, 0],
    [{ ...p, segSize: 0 }, 5000, 100],
    [{ ...p, rate: 0 }, 5000, 100],
    [p, 1000, 250],
    [p, 60000, 480],
    [p, -1000, 100],
  ])("import estimate of %j at %d ms is %d", (progress, now, expected) => expect(progressEstimate(progress, now)).toBe(expected));
  it("writes the import percentage rounded and at most 100", () => {
    expect(progressPercent(250, 1000)).toBe(25);
    expect(progressPercent(5, 0)).toBe(100);
    expect(progressPercent(0.4, 0)).toBe(40);
  });
  it.each([
    [60, 30000, 55],
    [120, 30000, 79],
    [5, 100, 91],
    [100000, 100, 97],
    [0, 100, 0],
  ])("transfer estimate after %d s of %d rows is %d%%", (s, rows, expected) => expect(transferPercent(s, rows)).toBe(expected));
});

describe("transfer file checks", () => {
  it.each([
    [{ format: "other", version: 1 }, "Not a transfer file", "That file is not a Quillora transfer file."],
    [[1, 2], "Not a transfer file", "That file is not a Quillora transfer file."],
    [{ format: "quillora-transfer", version: 1.5 }, "Not a transfer file", "That file does not carry a Quillora version number."],
    [{ format: "quillora-transfer", version: "1" }, "Not a transfer file", "That file does not carry a Quillora version number."],
    [{ format: "quillora-transfer", version: 0 }, "Not a transfer file", "That file does not carry a Quillora version number."],
    [{ format: "quillora-transfer", version: 2 }, "That file is too new", "This transfer file was made by a newer version of Quillora. Update, then import it again."],
  ])("refuses %j", (doc, title, detail) => expect(checkTransferDocument(doc)).toEqual({ ok: false, title, detail }));

  it("counts every list, a missing one as 0", () => {
    const rows = (n: number) => Array.from({ length: n }, () => ({}));
    expect(
      checkTransferDocument({ format: "quillora-transfer", version: 1, accounts: rows(2), transactions: rows(1200), investmentTransactions: rows(3), categories: rows(5), payeeRules: rows(1) }),
    ).toEqual({ ok: true, countsLine: "2 accounts, 1,203 transactions, 5 categories, 0 budgets, 0 recurring bills, 1 payee rules, 0 holdings", rowTotal: 1203 });
  });
});

describe("count phrases", () => {
  it.each([
    [countOf(1, "category", "categories"), "1 category"],
    [countOf(2500, "transaction"), "2,500 transactions"],
    [categoryListSummary(1, 0), "1 category will be created."],
    [categoryListSummary(3, 1), "3 categories will be created, and 1 already exists and will be left alone."],
    [categoryListSummary(0, 4), "0 categories will be created, and 4 already exist and will be left alone."],
  ])("%s", (got, expected) => expect(got).toBe(expected));
  it("counts tax marks a category list makes on categories it does not create", () => {
    expect(categoryListTaxCount(preview([], { newCategories: [{ path: "Medical", taxRelevant: true }], taxRelevantCategories: [" medical ", "Charity"] }))).toBe(1);
  });
});

describe("categories a list of paths creates", () => {
  it.each([
    [["Auto:Fuel"], [], 2],
    [["Auto:Fuel", "Auto:Parking"], [], 3],
    [["Auto:Fuel"], ["auto"], 1],
    [[" Auto : Fuel ", "auto:fuel"], [], 2],
    [["Medical"], ["Medical"], 0],
    [[], [], 0],
  ])("%j over a ledger of %j makes %i", (paths, ledger, n) => {
    expect(categoriesToCreate(paths, ledger)).toBe(n);
  });
});
