import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { todayIso } from "../../lib/format";
import { mockCommands, renderWithQueryClient, type CommandArgs } from "../../test-support/commands";
import { makeAccount, makeOccurrence } from "../../test-support/records";
import { addDays } from "./billsLogic";
import { BillsScreen } from "./BillsScreen";

const today = todayIso();
const bill = (recurringBillId: number, payee: string, inDays: number, accountId = 1) => makeOccurrence({ recurringBillId, accountId, payee, date: addDays(today, inDays) });

// Each account's bills: rent in five days, insurance in sixty (inside the 90-day window only).
const occurrences = (a: CommandArgs) => {
  const all = [bill(1, "Rent", 5), bill(2, "Insurance", 60), bill(3, "Gym", 10, 2)];
  return all.filter((o) => (a.accountId === null || o.accountId === a.accountId) && o.date <= String(a.windowEnd));
};

// A reply held until `release()`.
function gate() {
  let release = () => {};
  const held = new Promise<void>((r) => (release = r));
  return { held, release };
}

const { replies, calls } = mockCommands(() => ({
  list_accounts: () => ({ ok: [makeAccount({ id: 1, name: "Checking" }), makeAccount({ id: 2, name: "Savings", accountType: "savings" })] }),
  list_recurring_bills: () => ({ ok: [] }),
  list_upcoming_occurrences: (a) => ({ ok: occurrences(a) }),
  project_balance: (a) => ({ ok: [{ date: addDays(today, 5), accountId: a.accountId, balance: a.daysAhead === 90 ? 900 : 300 }] }),
  whats_left: (a) => ({ ok: { accountId: a.accountId, currentBalance: 1000, upcomingBillsTotal: 50, budgetSpendBeforeIncome: 0, nextIncomeDate: null, amountLeft: 950 } }),
  get_budget_forecast_prefs: () => ({ ok: { enabled: false, hasBudgets: false, budgetCents: 0, committedCents: 0, remainingCents: 0, designatedAccountId: 1, designatedAccountName: "Checking" } }),
}));

const upcoming = () => screen.getByRole("region", { name: "Upcoming" });
const rentRow = () => within(upcoming()).getByText("Rent").closest("tr")!;

describe("BillsScreen window", () => {
  it("keeps the drawn rows until the new window's answers are all in, then shows them together with nothing selected", async () => {
    renderWithQueryClient(<BillsScreen />);
    await screen.findByText("Upcoming Bills & Income (30 days)");
    const rent = rentRow();
    fireEvent.click(within(rent).getByRole("checkbox"));
    expect(screen.getByRole("button", { name: "Enter selected (1)" })).not.toBeNull();

    // The 90-day projection is the last answer to come.
    const projection = gate();
    const answer = replies.project_balance;
    replies.project_balance = async (a) => {
      if (a.daysAhead === 90) await projection.held;
      return answer(a);
    };
    fireEvent.click(within(screen.getByRole("group", { name: "Window" })).getByRole("button", { name: "90d" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "90d" }).getAttribute("aria-pressed")).toBe("true"));
    // The other two 90-day answers have been sent; once they land the drawn window still stays whole.
    const answered = (cmd: string) => calls.some((c) => c.cmd === cmd && (c.args.daysAhead === 90 || c.args.windowEnd === addDays(today, 90)));
    await waitFor(() => expect(answered("list_upcoming_occurrences") && answered("whats_left") && answered("project_balance")).toBe(true));
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(screen.getByText("Upcoming Bills & Income (30 days)")).not.toBeNull();
    expect(within(upcoming()).queryByText("Insurance")).toBeNull();
    expect(within(rentRow()).getByText("300.00")).not.toBeNull();

    projection.release();
    await screen.findByText("Upcoming Bills & Income (90 days)");
    expect(within(upcoming()).getByText("Insurance")).not.toBeNull();
    expect(within(rentRow()).getByText("900.00")).not.toBeNull();
    // The row both windows list is the same row, not drawn again; the selection went with the window.
    expect(rentRow()).toBe(rent);
    expect((within(rent).getByRole("checkbox") as HTMLInputElement).checked).toBe(false);
    expect(screen.queryByRole("button", { name: /Enter selected/ })?.hasAttribute("disabled")).toBe(true);
  });

  it("shows another account's window as loading, not the last account's rows", async () => {
    renderWithQueryClient(<BillsScreen />);
    await screen.findByText("Upcoming Bills & Income (30 days)");
    const list = gate();
    const answer = replies.list_upcoming_occurrences;
    replies.list_upcoming_occurrences = async (a) => {
      await list.held;
      return answer(a);
    };
    fireEvent.change(screen.getByRole("combobox", { name: "Account" }), { target: { value: "2" } });
    await screen.findByText("Loading…");
    expect(screen.queryByText("Rent")).toBeNull();
    list.release();
    expect(await within(await screen.findByRole("region", { name: "Upcoming" })).findByText("Gym")).not.toBeNull();
    expect(screen.queryByText("Rent")).toBeNull();
  });
});
