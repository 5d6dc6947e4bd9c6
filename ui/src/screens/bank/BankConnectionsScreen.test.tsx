import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { mockCommands, renderWithQueryClient } from "../../test-support/commands";
import BankConnectionsScreen from "./BankConnectionsScreen";

const connection = {
  id: 4,
  accountId: 1,
  accountName: "Checking",
  provider: "simplefin",
  ofxUrl: null,
  ofxOrg: null,
  ofxFid: null,
  ofxBankId: null,
  ofxAcctType: null,
  hasOfxUsername: false,
  hasOfxPassword: false,
  hasOfxAcctId: false,
  tellerAccountId: null,
  hasTellerToken: false,
  hasSimplefinToken: true,
  lastSync: null,
  lastSyncStatus: "error",
  lastSyncError: "<img src=x onerror=alert(1)>",
  lastSyncWarningCount: 0,
  isActive: true,
  createdAt: "",
};

const { replies, calls } = mockCommands(() => ({
  list_bank_connections: () => ({ ok: [connection] }),
  list_accounts: () => ({ ok: [{ id: 1, name: "Checking", accountType: "checking", isActive: true }] }),
  get_app_status: () => ({ ok: { autoSyncEnabled: false } }),
}));

const toastTitle = () => document.querySelector(".qr-toast-title")?.textContent;
const toastTitles = () => Array.from(document.querySelectorAll(".qr-toast-title"), (t) => t.textContent);

// A loaded machine can take seconds to render the first time.
describe("BankConnectionsScreen", { timeout: 20000 }, () => {
  it("keeps a connection whose delete failed and says why", async () => {
    replies.delete_bank_connection = () => ({ err: "Database error: locked" });
    renderWithQueryClient(<BankConnectionsScreen />);
    const row = await screen.findByTestId("bank-connection-row");
    fireEvent.click(within(row).getByRole("button", { name: "Delete connection" }));
    const dialog = screen.getByRole("dialog", { name: "Delete bank connection?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(toastTitle()).toBe("Couldn't delete connection"));
    expect(screen.getByTestId("bank-connection-row")).not.toBeNull();
  });

  it("keeps the person's auto-sync choice when saving it fails", async () => {
    replies.update_auto_sync_settings = () => ({ err: "Database error: locked" });
    renderWithQueryClient(<BankConnectionsScreen />);
    const box = screen.getByRole("checkbox", { name: "Sync active bank connections automatically when the app opens" }) as HTMLInputElement;
    await waitFor(() => expect(box.disabled).toBe(false));
    fireEvent.click(box);
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toastTitle()).toBe("Couldn't save the auto-sync setting"));
    expect(box.checked).toBe(true);
  });

  it("shows a bank's error text as text", async () => {
    renderWithQueryClient(<BankConnectionsScreen />);
    const banner = await screen.findByTestId("bank-trouble");
    expect(banner.textContent).toContain('"Checking" failed to sync');
    expect(banner.textContent).toContain("Checking: <img src=x onerror=alert(1)>");
    expect(banner.querySelector("img")).toBeNull();
  });

  it("connects through SimpleFIN with no accounts: every claimed account becomes a new one, then the first sync", async () => {
    replies.list_bank_connections = () => ({ ok: [] });
    replies.list_accounts = () => ({ ok: [] });
    replies.claim_simplefin_token = () => ({
      ok: {
        sessionId: "s1",
        accounts: [
          { remoteId: "a", orgName: "Navy Federal", accountName: "Navy Federal Credit Union Share Savings", balance: "10", currency: "USD", transactionCount: 3, holdingCount: 0 },
          { remoteId: "b", orgName: null, accountName: "Chase Sapphire", balance: "-512.30", currency: "USD", transactionCount: 1, holdingCount: 0 },
        ],
        warnings: ["<b>Chase</b> needs attention"],
      },
    });
    replies.save_simplefin_connections = () => ({ ok: [11, 12] });
    replies.sync_bank_connection = () => ({ err: "Network error: bridge unreachable" });
    renderWithQueryClient(<BankConnectionsScreen />);
    await screen.findByText("No bank connections yet");
    fireEvent.click(screen.getByRole("button", { name: "Connect Bank" }));
    const choice = screen.getByRole("dialog", { name: "Connect a bank" });
    expect((within(choice).getByRole("radio", { name: /OFX Direct Connect/ }) as HTMLInputElement).disabled).toBe(true);
    expect(choice.textContent).toContain("Needs an existing checking, savings, credit card or loan account to link to.");
    fireEvent.click(within(choice).getByRole("button", { name: "Continue" }));
    const paste = screen.getByRole("dialog", { name: "Paste your SimpleFIN setup token" });
    const field = within(paste).getByLabelText("Setup Token");
    const claim = within(paste).getByRole("button", { name: "Claim & continue" }) as HTMLButtonElement;
    expect(claim.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  dG9rZW4=\n" } });
    fireEvent.click(claim);
    const map = await screen.findByRole("dialog", { name: "Map SimpleFIN accounts" });
    expect(calls.find((c) => c.cmd === "claim_simplefin_token")?.args).toEqual({ setupToken: "dG9rZW4=" });
    expect(within(map).getByTestId("claim-warnings").querySelector("b")).toBeNull();
    const rows = within(map).getAllByTestId("simplefin-mapping-row");
    expect(rows[1].textContent).toContain("(unknown bank) · 1 txn · Cash account");
    expect(rows[1].textContent).toContain("-$512.30");
    expect((within(rows[0]).getByLabelText("Account type") as HTMLSelectElement).value).toBe("savings");
    expect((within(rows[1]).getByLabelText("Account type") as HTMLSelectElement).value).toBe("credit_card");
    // A blank name blocks saving until it is filled again.
    fireEvent.change(within(rows[1]).getByLabelText("New account name"), { target: { value: " " } });
    expect(map.textContent).toContain("Name each new account before saving.");
    expect((within(map).getByRole("button", { name: "Save connections" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(within(rows[1]).getByLabelText("New account name"), { target: { value: " Sapphire " } });
    fireEvent.click(within(map).getByRole("button", { name: "Save connections" }));
    await waitFor(() => expect(toastTitles()).toEqual(["Connections saved", "Accounts created, first sync failed"]));
    expect(calls.find((c) => c.cmd === "save_simplefin_connections")?.args).toEqual({
      sessionId: "s1",
      mappings: [
        { remoteId: "a", localAccountId: null, createNew: { name: "Navy Federal Credit Union Share Savings", accountType: "savings" } },
        { remoteId: "b", localAccountId: null, createNew: { name: "Sapphire", accountType: "credit_card" } },
      ],
    });
    expect(calls.find((c) => c.cmd === "sync_bank_connection")?.args).toEqual({ connectionId: 11 });
    expect(document.querySelectorAll(".qr-toast-title")[1].parentElement?.textContent).toContain("Network error: bridge unreachable. Your new accounts are here");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("maps onto the best-matching accounts, marks one already taken, and cancels the claim on leaving", async () => {
    replies.list_bank_connections = () => ({ ok: [] });
    replies.list_accounts = () => ({
      ok: [
        { id: 1, name: "Chase Sapphire", accountType: "credit_card", institution: null, isActive: true },
        { id: 2, name: "Checking 1234", accountType: "checking", institution: null, isActive: true },
      ],
    });
    replies.claim_simplefin_token = () => ({
      ok: {
        sessionId: "s2",
        accounts: [
          { remoteId: "a", orgName: null, accountName: "CHASE CHECKING 1234", balance: "1", currency: "USD", transactionCount: 2, holdingCount: 0 },
          { remoteId: "b", orgName: null, accountName: "Checking 1234 joint", balance: "1", currency: "CAD", transactionCount: 2, holdingCount: 0 },
        ],
        warnings: [],
      },
    });
    replies.cancel_simplefin_session = () => ({ err: "Not found: no such session" });
    renderWithQueryClient(<BankConnectionsScreen />);
    fireEvent.click(await screen.findByRole("button", { name: "Connect Bank" }));
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    fireEvent.change(screen.getByLabelText("Setup Token"), { target: { value: "tok" } });
    fireEvent.click(screen.getByRole("button", { name: "Claim & continue" }));
    const map = await screen.findByRole("dialog", { name: "Map SimpleFIN accounts" });
    expect(map.textContent).toContain("Your bank shared accounts in more than one currency.");
    const [first, second] = within(map).getAllByRole("combobox", { name: "Maps to local account" }) as HTMLSelectElement[];
    expect(first.value).toBe("2");
    expect(second.value).toBe("");
    const taken = Array.from(second.options).find((o) => o.value === "2")!;
    expect(taken.disabled).toBe(true);
    expect(taken.textContent).toBe("Checking 1234 (Checking) (already mapped)");
    fireEvent.click(within(map).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls.find((c) => c.cmd === "cancel_simplefin_session")?.args).toEqual({ sessionId: "s2" });
    expect(calls.some((c) => c.cmd === "save_simplefin_connections")).toBe(false);
  });

  it("re-links every SimpleFIN connection from the banner and keeps the dialog on a refusal", async () => {
    const stale = { ...connection, id: 5, accountId: 2, accountName: "Savings", lastSyncStatus: "warning", lastSyncError: "stale", lastSyncWarningCount: 3 };
    replies.list_bank_connections = () => ({ ok: [connection, stale] });
    replies.relink_simplefin_connections = () => ({ err: "Validation error: That token does not cover every linked account" });
    renderWithQueryClient(<BankConnectionsScreen />);
    const banner = await screen.findByTestId("bank-trouble");
    expect(within(banner).getByRole("button", { name: "Re-authenticate" })).not.toBeNull();
    expect(within(banner).queryByRole("button", { name: "Edit OFX..." })).toBeNull();
    fireEvent.click(within(banner).getByRole("button", { name: "Token expired? Re-link with a new setup token" }));
    const dialog = screen.getByRole("dialog", { name: "Re-link SimpleFIN connection" });
    expect(dialog.textContent).toContain("Re-linking will rotate 2 connections.");
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByLabelText("New setup token")));
    fireEvent.change(within(dialog).getByLabelText("New setup token"), { target: { value: " fresh " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Re-link" }));
    await within(dialog).findByText("Error: That token does not cover every linked account");
    expect(calls.find((c) => c.cmd === "relink_simplefin_connections")?.args).toEqual({ connectionIds: [4, 5], setupToken: "fresh" });
    replies.relink_simplefin_connections = () => ({ ok: null });
    fireEvent.click(within(dialog).getByRole("button", { name: "Re-link" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("lists every SimpleFIN connection in the details and re-links from there, Close usable again after", async () => {
    const ofx = { ...connection, id: 6, accountId: 3, accountName: "Visa", provider: "ofx_direct", ofxUrl: "https://bank.example/ofx", ofxAcctType: "CREDITLINE", lastSyncStatus: "ofx_error", lastSyncError: "Bank said no" };
    const inactive = { ...connection, id: 7, accountId: 4, accountName: null, lastSyncStatus: "ok", isActive: false };
    replies.list_bank_connections = () => ({ ok: [connection, ofx, inactive] });
    replies.relink_simplefin_connections = () => ({ ok: null });
    renderWithQueryClient(<BankConnectionsScreen />);
    const banner = await screen.findByTestId("bank-trouble");
    fireEvent.click(within(banner).getByRole("button", { name: "Edit OFX..." }));
    const edit = screen.getByRole("dialog", { name: "Edit bank connection" });
    expect((within(edit).getByLabelText("OFX URL") as HTMLInputElement).value).toBe("https://bank.example/ofx");
    fireEvent.click(within(edit).getByRole("button", { name: "Cancel" }));

    fireEvent.click(within(screen.getAllByTestId("bank-connection-row")[0]).getByRole("button", { name: "Connection details" }));
    const details = screen.getByRole("dialog", { name: "SimpleFIN Connection" });
    expect(within(details).getAllByTestId("simplefin-mapped").map((li) => li.textContent)).toEqual(["CheckingError", "Account 4OK"]);
    fireEvent.click(within(details).getByRole("button", { name: "Token expired? Re-link with a new setup token" }));
    expect(details.textContent).toContain("Re-linking will rotate 2 connections.");
    fireEvent.change(within(details).getByLabelText("New setup token"), { target: { value: "fresh" } });
    fireEvent.click(within(details).getByRole("button", { name: "Re-link" }));
    await within(details).findByRole("button", { name: "Token expired? Re-link with a new setup token" });
    expect(calls.find((c) => c.cmd === "relink_simplefin_connections")?.args).toEqual({ connectionIds: [4, 7], setupToken: "fresh" });
    const close = within(details).getByRole("button", { name: "Close" }) as HTMLButtonElement;
    await waitFor(() => expect(close.disabled).toBe(false));
    fireEvent.click(close);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
