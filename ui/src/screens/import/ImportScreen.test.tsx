import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { mockCommands, renderWithQueryClient } from "../../test-support/commands";
import { ImportScreen } from "./ImportScreen";

const txn = (amount: number, category: string | null = null) => ({ date: "2026-01-05", amount, payee: "P", category, isTransfer: false, splits: [] });
const fileAccount = (qifName: string | null, qifType: string | null, n: number) => ({
  qifName,
  qifType,
  transactionCount: n,
  earliestDate: "2026-01-05",
  latestDate: "2026-01-05",
  totalOutflow: 0,
  totalInflow: 0,
  transactions: Array.from({ length: n }, () => txn(-1, "Food")),
});
const preview = (accounts: unknown[], extra: Record<string, unknown> = {}) => ({
  fileName: "f",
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
const ledgerAccount = (id: number, name: string, accountType = "checking") => ({ id, name, accountType, isActive: true });

const { replies, calls } = mockCommands(() => ({
  list_accounts: () => ({ ok: [ledgerAccount(1, "checking"), ledgerAccount(2, "Visa", "credit_card")] }),
  list_categories: () => ({ ok: [] }),
  read_file_bytes: () => ({ ok: [65] }),
}));

const cmds = () => calls.map((c) => c.cmd).filter((c) => !c.startsWith("list_") && c !== "get_account" && !c.startsWith("dialog"));

// A loaded machine can take seconds to render the first time.
describe("ImportScreen", { timeout: 20000 }, () => {
  it("imports in turn and stops at the first failing account, keeping the earlier one", async () => {
    replies["dialog.open"] = () => ({ ok: "/data/Money.QIF" });
    replies.parse_qif_bytes = () => ({
      ok: preview([fileAccount("Checking", "Bank", 2), fileAccount("Savings", "Bank", 1), fileAccount("Brokerage", "Invst", 1)], { unmappedCategories: ["Food"], priceWarnings: ["old price"] }),
    });
    replies.create_import_categories = () => ({ ok: { Food: 11 } });
    replies.create_account = (a) => ({ ok: { id: 5, name: (a.input as { name: string }).name } });
    let n = 0;
    replies.import_qif = () => (++n === 1 ? { ok: { imported: 2, skippedDuplicates: 0, errors: ["w1"], pricesApplied: 0 } } : { err: "Database error: disk full" });
    renderWithQueryClient(<ImportScreen onDone={() => undefined} />);
    await waitFor(() => expect(calls.some((c) => c.cmd === "list_accounts")).toBe(true));
    fireEvent.click(screen.getByRole("button", { name: "Choose File..." }));
    const rows = await screen.findAllByTestId("import-account-row");
    expect(calls.find((c) => c.cmd === "parse_qif_bytes")?.args).toEqual({ fileName: "Money.QIF", bytes: [65] });
    expect((within(rows[0]).getByRole("combobox") as HTMLSelectElement).value).toBe("1");
    expect((within(rows[1]).getByRole("combobox") as HTMLSelectElement).value).toBe("__create_new__");
    expect(within(rows[2]).getByText("Investment account")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Import 4 transactions" }));
    await screen.findByText("Import stopped early");
    expect(cmds()).toEqual(["read_file_bytes", "parse_qif_bytes", "create_import_categories", "import_qif", "create_account", "import_qif"]);
    const imports = calls.filter((c) => c.cmd === "import_qif").map((c) => c.args.opts as Record<string, unknown>);
    expect(imports[0]).toMatchObject({ targetAccountId: 1, sourceAccountIndex: 0, categoryMapping: { Food: 11 }, skipDuplicates: true, priceWarnings: ["old price"] });
    expect(imports[0].transactions).toEqual(fileAccount("Checking", "Bank", 2).transactions);
    expect(imports[1]).toMatchObject({ targetAccountId: 5, sourceAccountIndex: 1, priceWarnings: [] });
    expect(calls.find((c) => c.cmd === "create_account")?.args).toEqual({ input: { name: "Savings", accountType: "checking", currentBalance: null } });
    const results = screen.getByTestId("import-results");
    expect(within(results).getAllByRole("row").map((r) => r.textContent)).toEqual(["AccountImportedSkipped", "checking20", "Total20"]);
    expect(document.querySelector(".qr-toast-detail")?.textContent).toBe('Failed importing "Savings": Database error: disk full');
  });

  it("maps the file's categories by path, and by hand when none is created", async () => {
    replies["dialog.open"] = () => ({ ok: "/data/Money.qif" });
    replies.list_categories = () => ({
      ok: [{ id: 3, name: "Groceries", parentId: null, categoryType: "expense", categoryGroup: null, icon: null, color: null, taxRelevant: false, isActive: true, fullPath: "Food:Groceries" }],
    });
    const rows = [
      { ...txn(-4, "food:groceries"), splits: [{ category: "Gas", amount: -1 }, { category: "[Savings]", amount: -3 }] },
      txn(-2, "Gas"),
    ];
    replies.parse_qif_bytes = () => ({ ok: preview([{ ...fileAccount("checking", "Bank", 0), transactionCount: 2, transactions: rows }], { unmappedCategories: ["Gas"] }) });
    replies.import_qif = () => ({ ok: { imported: 2, skippedDuplicates: 0, errors: [], pricesApplied: 0 } });
    renderWithQueryClient(<ImportScreen onDone={() => undefined} />);
    await waitFor(() => expect(calls.some((c) => c.cmd === "list_categories")).toBe(true));
    fireEvent.click(screen.getByRole("button", { name: "Choose File..." }));
    fireEvent.click(await screen.findByRole("checkbox", { name: "Create missing categories automatically (recommended)" }));
    expect(screen.getByRole("button", { name: "Map Gas to" }).textContent).toContain("(leave uncategorized)");
    fireEvent.click(screen.getByRole("button", { name: "Import 2 transactions" }));
    await screen.findByText("✓ Import Complete");
    expect(cmds()).toEqual(["read_file_bytes", "parse_qif_bytes", "import_qif"]);
    const opts = calls.find((c) => c.cmd === "import_qif")?.args.opts as Record<string, unknown>;
    expect(opts.categoryMapping).toEqual({ "food:groceries": 3, Gas: null });
    expect(opts.transactions).toEqual(rows);
  });

  it("a CSV account starts unchosen and the import waits for a choice", async () => {
    replies["dialog.open"] = () => ({ ok: "/data/visa.csv" });
    replies.parse_csv_bytes = () => ({ ok: preview([fileAccount(null, null, 3)], { amountColumnShape: { signsAsWritten: true, majorityNonNegative: true } }) });
    renderWithQueryClient(<ImportScreen onDone={() => undefined} />);
    await waitFor(() => expect(calls.some((c) => c.cmd === "list_accounts")).toBe(true));
    fireEvent.click(screen.getByRole("button", { name: "Choose File..." }));
    const select = (await screen.findByRole("combobox", { name: "Import Account 1 into" })) as HTMLSelectElement;
    expect(select.value).toBe("");
    const button = screen.getByRole("button", { name: "Import 3 transactions" });
    expect(button).toHaveProperty("disabled", true);
    fireEvent.change(select, { target: { value: "2" } });
    expect(button).toHaveProperty("disabled", false);
    expect(screen.getByText(/Some card exports write purchases as positive/)).not.toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: "Include Account 1" }));
    expect(button).toHaveProperty("disabled", true);
  });

  it("a file that cannot be read says so and stays on the first step", async () => {
    replies["dialog.open"] = () => ({ ok: "/data/big.qif" });
    replies.read_file_bytes = () => ({ err: "File is larger than 64 MiB" });
    renderWithQueryClient(<ImportScreen onDone={() => undefined} />);
    fireEvent.click(screen.getByRole("button", { name: "Choose File..." }));
    await waitFor(() => expect(document.querySelector(".qr-toast-title")?.textContent).toBe("Couldn't read that file"));
    expect(document.querySelector(".qr-toast-detail")?.textContent).toBe("File is larger than 64 MiB");
    expect(calls.some((c) => c.cmd.startsWith("parse_"))).toBe(false);
    expect(screen.getByRole("button", { name: "Choose File..." })).not.toBeNull();
  });

  it("a category list whose every category exists changes nothing and says so", async () => {
    replies["dialog.open"] = () => ({ ok: "/data/cats.qif" });
    replies.parse_qif_bytes = () => ({ ok: preview([], { existingCategoryCount: 3 }) });
    renderWithQueryClient(<ImportScreen onDone={() => undefined} />);
    fireEvent.click(screen.getByRole("button", { name: "Choose File..." }));
    await screen.findByText("This file contains a category list and no transactions.");
    expect(screen.getByText("0 categories will be created, and 3 already exist and will be left alone.")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Import categories" }));
    await screen.findByText("Every category in this file already exists. Nothing was changed.");
    expect(calls.some((c) => c.cmd === "create_import_category_list" || c.cmd === "apply_import_category_tax_flags")).toBe(false);
  });
});
