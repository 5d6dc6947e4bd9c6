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

const { replies } = mockCommands(() => ({
  list_bank_connections: () => ({ ok: [connection] }),
  list_accounts: () => ({ ok: [{ id: 1, name: "Checking", accountType: "checking", isActive: true }] }),
  get_app_status: () => ({ ok: { autoSyncEnabled: false } }),
}));

const toastTitle = () => document.querySelector(".qr-toast-title")?.textContent;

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
});
