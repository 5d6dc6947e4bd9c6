// Typed money in the whole page against `quillora --serve`: grouped, symbol-led and unreadable
// amounts in the entry row, the split lines and the account dialogs, and prefilled amounts that
// typing replaces.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { focused, openApp, openRegister, registerRow } from "./app-support.mjs";
import { trackCommands } from "./support.mjs";

const INVALID = "Enter an amount like 1,234.56";

describe("typed amounts", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]] });
    page = app.page;
  });
  after(async () => app?.close());

  const entry = () => page.getByTestId("entry-row");

  it("reads grouped and symbol-led amounts as shown and refuses text that is no amount", async () => {
    await openRegister(page, "Checking");
    await entry().getByLabel("Payee").fill("Rent");
    await entry().getByLabel("Payment").pressSequentially("1,234.56");
    await entry().getByLabel("Payment").press("Enter");
    await registerRow(page, "Rent").waitFor();
    assert.equal(await registerRow(page, "Rent").getByTestId("cell-payment").textContent(), "1,234.56");

    await entry().getByLabel("Payee").fill("Refund");
    await entry().getByLabel("Deposit").pressSequentially("$20");
    await entry().getByLabel("Deposit").press("Enter");
    await registerRow(page, "Refund").waitFor();
    assert.equal(await registerRow(page, "Refund").getByTestId("cell-deposit").textContent(), "20.00");
    const txns = await app.call("list_transactions", { filter: { accountId: app.ids.Checking, sortBy: "date", sortDir: "desc" } });
    assert.deepEqual(txns.transactions.map((t) => [t.payee, t.amount]).sort(), [["Refund", 20], ["Rent", -1234.56]]);

    await entry().getByLabel("Payee").fill("Typo");
    const payment = entry().getByLabel("Payment");
    await payment.pressSequentially("12abc");
    assert.equal(await payment.inputValue(), "12abc");
    assert.equal(await payment.getAttribute("aria-invalid"), "true");
    await entry().getByText(INVALID).waitFor();
    const calls = trackCommands(page);
    await payment.press("Enter");
    await calls.idle();
    calls.stop();
    assert.deepEqual(calls.sent.filter((c) => c === "create_transaction"), []);
    assert.equal(await registerRow(page, "Typo").count(), 0);
    assert.equal(await entry().getByRole("button", { name: "Save new transaction" }).isDisabled(), true);
    await payment.fill("12");
    assert.equal(await payment.getAttribute("aria-invalid"), null);
    await payment.press("Enter");
    await registerRow(page, "Typo").waitFor();
  });

  it("keeps what a split line is given and refuses a line that is no amount", async () => {
    await entry().getByLabel("Payee").fill("Groceries");
    await entry().getByLabel("Payment").fill("100");
    await entry().getByRole("button", { name: "Split this transaction across multiple categories" }).click();
    const dialog = page.getByRole("dialog", { name: "Split Transaction" });
    const line = dialog.getByLabel("Split amount").first();
    await line.fill("");
    await line.pressSequentially("12abc");
    assert.equal(await line.inputValue(), "12abc");
    await dialog.getByText(INVALID).waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Save" }).isDisabled(), true);
    await line.fill("1,00.00");
    assert.equal(await dialog.getByRole("button", { name: "Save" }).isDisabled(), true);
    await line.fill("100.00");
    assert.equal(await dialog.getByRole("button", { name: "Save" }).isDisabled(), false);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.keyboard.press("Escape");
  });

  it("selects a prefilled amount on focus, so typing replaces it; digits after a prefilled zero are kept", async () => {
    await page.getByRole("button", { name: "Manage accounts & bank connections" }).click();
    const manager = page.getByTestId("account-manager");
    await manager.getByRole("button", { name: "New Account" }).first().click();
    const dialog = page.getByRole("dialog", { name: "New Account" });
    await dialog.getByLabel("Name", { exact: true }).fill("Savings");
    await dialog.getByLabel("Institution").focus();
    await page.keyboard.press("Tab");
    assert.deepEqual([(await focused(page)).id, (await focused(page)).selected], ["new-account-balance", "0.00"]);
    await page.keyboard.type("2500");
    assert.equal(await dialog.getByLabel("Starting Balance").inputValue(), "2500");
    // With the caret after the zero, digits replace it instead of being cut to cents.
    await dialog.getByLabel("Starting Balance").fill("0.00");
    await dialog.getByLabel("Starting Balance").press("End");
    await page.keyboard.type("2500");
    assert.equal(await dialog.getByLabel("Starting Balance").inputValue(), "2500");
    await dialog.getByLabel("Starting Balance").press("End");
    await page.keyboard.type(".125");
    assert.equal(await dialog.getByLabel("Starting Balance").inputValue(), "2500.12");
    await dialog.getByLabel("Starting Balance").fill("2,500.00");
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached" });
    const accounts = await app.call("list_accounts");
    assert.equal(accounts.find((a) => a.name === "Savings").currentBalance, 2500);

    const savings = manager.locator('tr[data-testid^="account-row-"]', { hasText: "Savings" });
    await savings.getByRole("button", { name: "Edit account" }).waitFor();
    await app.call("create_account", { input: { name: "Brokerage", accountType: "investment", institution: null, currentBalance: 10 } });
    await page.reload();
    await page.getByRole("button", { name: "Manage accounts & bank connections" }).click();
    await manager.locator('tr[data-testid^="account-row-"]', { hasText: "Brokerage" }).getByRole("button", { name: "Update balance" }).click();
    const upd = page.getByRole("dialog", { name: "Update Balance" });
    const field = upd.getByLabel("New balance as of today");
    await field.waitFor();
    assert.equal((await focused(page)).selected, "10.00");
    await page.keyboard.type("$1,250.50");
    await upd.getByRole("button", { name: "Update Balance" }).click();
    await upd.waitFor({ state: "detached" });
    const after = await app.call("list_accounts");
    assert.equal(after.find((a) => a.name === "Brokerage").currentBalance, 1250.5);
    // A click into the field selects the amount too.
    await manager.locator('tr[data-testid^="account-row-"]', { hasText: "Brokerage" }).getByRole("button", { name: "Update balance" }).click();
    await upd.getByRole("button", { name: "Cancel" }).focus();
    await field.click();
    assert.equal((await focused(page)).selected, "1250.50");
    await upd.getByRole("button", { name: "Cancel" }).click();
  });
});
