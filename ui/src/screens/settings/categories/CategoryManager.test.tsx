import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { mockCommands, renderWithQueryClient } from "../../../test-support/commands";
import { CategoryManager } from "./CategoryManager";

const cat = (id: number, name: string, parentId: number | null, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  parentId,
  categoryType: "expense",
  taxRelevant: false,
  fullPath: name,
  ...extra,
});

const { replies, calls } = mockCommands(() => ({
  list_categories: () => ({
    ok: [cat(1, "Home", null), cat(2, "Utilities", 1), cat(3, "Electric", 2), cat(4, "Auto", null), cat(5, "Salary", null, { categoryType: "income" })],
  }),
}));

const renderTab = () => renderWithQueryClient(<CategoryManager />);

describe("CategoryManager", () => {
  it("puts the tax mark back when the change fails", async () => {
    replies.set_category_tax_relevant = () => ({ err: "Database error: busy" });
    renderTab();
    const row = await screen.findByTestId("category-row-4");
    fireEvent.click(within(row).getByRole("button", { name: "Include in the Tax report" }));
    await waitFor(() => expect(document.querySelector(".qr-toast-title")?.textContent).toBe("Couldn't update tax setting"));
    expect(within(screen.getByTestId("category-row-4")).getByRole("button", { name: "Include in the Tax report" }).getAttribute("aria-pressed")).toBe("false");
    expect(screen.getByText(/None are marked yet\./)).not.toBeNull();
  });

  it("names what a used category holds and offers no target inside its subtree", async () => {
    replies.category_usage = () => ({ ok: { transactions: 1, splits: 2, recurringBills: 0, payeeRules: 0, budgets: 1, loans: 0 } });
    replies.delete_category_with_reassign = () => ({ ok: null });
    renderTab();
    const row = await screen.findByTestId("category-row-1");
    fireEvent.click(within(row).getByRole("button", { name: "Delete" }));
    const dialog = await screen.findByRole("dialog", { name: 'Delete "Home"?' });
    expect(dialog.textContent).toContain("This category and its subcategories are used by 1 transaction, 2 splits.");
    expect(dialog.textContent).toContain("Budget lines for this category will be removed.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Move them to" }));
    const options = within(dialog).getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual(["(leave uncategorized)", "Auto", "Salary"]);
    fireEvent.click(within(dialog).getByText("Auto"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(calls.find((c) => c.cmd === "delete_category_with_reassign")?.args).toEqual({ id: 1, reassignTo: 4 }));
  });

  it("adds one category when Enter is pressed twice before the first answer", async () => {
    replies.create_category = () => ({ ok: cat(6, "Garden", null) });
    renderTab();
    await screen.findByTestId("category-row-1");
    fireEvent.click(screen.getAllByRole("button", { name: "Add category" })[0]);
    const input = screen.getByRole("textbox");
    fireEvent.change(input, { target: { value: "Garden" } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(screen.queryByRole("textbox")).toBeNull());
    expect(calls.filter((c) => c.cmd === "create_category")).toHaveLength(1);
  });
});
