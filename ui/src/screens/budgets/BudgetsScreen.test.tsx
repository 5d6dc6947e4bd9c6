import { fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { mockCommands, renderWithQueryClient, type CommandArgs } from "../../test-support/commands";
import { BudgetsScreen } from "./BudgetsScreen";

// One expense category budgeted 45.00 in every month the grid asks for.
const grid = (a: CommandArgs) => {
  const periods: string[] = [];
  for (const d = new Date(`${String(a.dateFrom)}-01T00:00`); ; d.setMonth(d.getMonth() + 1)) {
    const p = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}`;
    if (p > String(a.dateTo)) break;
    periods.push(p);
  }
  const each = (v: number) => periods.map(() => v);
  return {
    periods,
    incomeRows: [],
    expenseRows: [{ categoryId: 7, categoryName: "Home", parentId: null, isParent: false, allChildrenBudgeted: false, hasAnyChildBudget: false, budgeted: each(45), actual: each(0), remaining: each(45), ownBudgeted: each(45) }],
    incomeTotalsBudgeted: each(0),
    incomeTotalsActual: each(0),
    expenseTotalsBudgeted: each(45),
    expenseTotalsActual: each(0),
  };
};

mockCommands(() => ({
  budget_vs_actuals: (a) => ({ ok: grid(a) }),
  get_budget_forecast_prefs: () => ({ ok: { enabled: false, hasBudgets: true, budgetCents: 4500, committedCents: 0, remainingCents: 4500, designatedAccountId: null, designatedAccountName: null } }),
}));

describe("BudgetsScreen target cell", () => {
  it("opens with its figure focused and selected, so the first key typed replaces it", async () => {
    renderWithQueryClient(<BudgetsScreen />);
    fireEvent.click(await screen.findByRole("button", { name: "Monthly budget for Home: 45.00" }));
    // Checked in the click's own task: a key that comes before the next frame must find it so.
    const input = screen.getByLabelText("Monthly budget for Home") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, "45.00".length]);
  });
});
