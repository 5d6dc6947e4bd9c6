import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { mockCommands, renderWithQueryClient } from "../../test-support/commands";
import { makeAccount } from "../../test-support/records";
import { AccountManager } from "./AccountManager";
import type { Account } from "./types";

const acct = (id: number, name: string, extra: Partial<Account> = {}): Account => makeAccount({ id, name, ...extra });

const { replies, calls } = mockCommands(() => ({
  list_accounts: () => ({ ok: [acct(1, "Checking"), acct(2, "Brokerage", { accountType: "investment" }), acct(3, "Funds", { accountType: "investment" })] }),
  list_account_groups: () => ({ ok: [] }),
  list_holdings: (a) => ({ ok: a.accountId === 3 ? [{ id: 9 }] : [] }),
  log_frontend_error: () => ({ ok: null }),
}));

const renderManager = () => renderWithQueryClient(<AccountManager />);

const toastTitles = () => Array.from(document.querySelectorAll(".qr-toast-title")).map((e) => e.textContent);

describe("AccountManager", () => {
  it("offers a balance update only for an investment account without holdings", async () => {
    renderManager();
    await screen.findByTestId("account-row-3");
    await waitFor(() => expect(within(screen.getByTestId("account-row-2")).queryByRole("button", { name: "Update balance" })).not.toBeNull());
    expect(within(screen.getByTestId("account-row-3")).queryByRole("button", { name: "Update balance" })).toBeNull();
    expect(within(screen.getByTestId("account-row-1")).queryByRole("button", { name: "Update balance" })).toBeNull();
  });

  it("shows the backend's message when a delete fails and keeps the account", async () => {
    replies.delete_account = () => ({ err: "Database error: disk I/O error" });
    renderManager();
    const row = await screen.findByTestId("account-row-1");
    fireEvent.click(within(row).getByRole("button", { name: "Delete account" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Delete account?" })).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(toastTitles()).toContain("Couldn't delete account"));
    expect(document.querySelector(".qr-toast-detail")!.textContent).toBe("Database error: disk I/O error");
    expect(screen.getByTestId("account-row-1")).not.toBeNull();
  });

  it("sends only the changed fields when editing, with an emptied institution as empty text", async () => {
    replies.list_accounts = () => ({ ok: [acct(1, "Checking", { institution: "Old Bank" })] });
    replies.get_account_type_lock = () => ({ ok: "locked" });
    replies.update_account = () => ({ ok: acct(1, "Checking") });
    renderManager();
    const row = await screen.findByTestId("account-row-1");
    fireEvent.click(within(row).getByRole("button", { name: "Edit account" }));
    const dialog = screen.getByRole("dialog", { name: "Edit Account" });
    await within(dialog).findByText("locked");
    expect((within(dialog).getByLabelText("Type", { exact: true }) as HTMLSelectElement).disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText(/Institution/), { target: { value: "" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(calls.some((c) => c.cmd === "update_account")).toBe(true));
    expect(calls.find((c) => c.cmd === "update_account")!.args).toEqual({ input: { id: 1, name: "Checking", institution: "" } });
    expect(calls.some((c) => c.cmd === "set_account_group")).toBe(false);
  });

  it("creates one account when the form is submitted twice before the first answer", async () => {
    replies.create_account = () => ({ ok: acct(4, "Savings") });
    renderManager();
    await screen.findByTestId("account-row-1");
    fireEvent.click(screen.getByRole("button", { name: "New Account" }));
    const dialog = screen.getByRole("dialog", { name: "New Account" });
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Savings" } });
    const form = within(dialog).getByLabelText("Name").closest("form")!;
    fireEvent.submit(form);
    fireEvent.submit(form);
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "New Account" })).toBeNull());
    expect(calls.filter((c) => c.cmd === "create_account")).toHaveLength(1);
  });
});
