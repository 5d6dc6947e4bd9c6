// The account manager's "Bank Connections" tab against `quillora --serve`, over connections
// made through the commands: the state of each row, a failing sync and deleting.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { openApp } from "./app-support.mjs";

describe("the Bank Connections tab", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"], ["Savings", "savings"], ["Visa", "credit_card"]] });
    page = app.page;
    const ofx = { provider: "ofx_direct", ofxUrl: "https://127.0.0.1:9/ofx", ofxOrg: "B", ofxFid: "1", ofxBankId: "011000015", ofxAcctType: "CHECKING" };
    // No password stored: setup is not finished.
    await app.call("create_bank_connection", { payload: { ...ofx, accountId: app.ids.Checking, ofxAcctId: "1", ofxUsername: "me" } });
    // Complete, but its bank does not answer.
    await app.call("create_bank_connection", { payload: { ...ofx, accountId: app.ids.Savings, ofxAcctId: "2", ofxUsername: "me", ofxPassword: "pw", ofxAcctType: "SAVINGS" } });
  });
  after(async () => app?.close());

  const row = (name) => page.getByTestId("bank-connection-row").filter({ hasText: name });

  it("shows each connection's state and says which accounts are not connected", async () => {
    await page.getByRole("button", { name: "Manage accounts & bank connections" }).click();
    await page.getByRole("tab", { name: "Bank Connections" }).click();
    await row("Checking").waitFor();
    assert.match(await row("Checking").textContent(), /OFX Direct Connect.*never.*Setup needed/);
    assert.equal(await row("Checking").getByRole("button", { name: "Sync now" }).isDisabled(), true);
    assert.match(await row("Savings").textContent(), /Ready/);
    await page.getByText("1 account not yet connected: Visa").waitFor();
  });

  it("a failing sync says so and marks the row", async () => {
    await row("Savings").getByRole("button", { name: "Sync now" }).click();
    await page.locator(".qr-toast-title", { hasText: "Sync failed" }).waitFor({ timeout: 60000 });
    await row("Savings").getByText("Error").waitFor();
    await page.getByTestId("bank-trouble").getByText('"Savings" failed to sync').waitFor();
  });

  it("connects a card account with no bank id and starts its first sync", async () => {
    await page.getByRole("button", { name: "Connect Bank" }).click();
    const choice = page.getByRole("dialog", { name: "Connect a bank" });
    await choice.getByRole("radio", { name: /OFX Direct Connect/ }).check();
    await choice.getByRole("button", { name: "Continue" }).click();
    const form = page.getByRole("dialog", { name: "OFX Direct Connect setup" });
    assert.equal(await form.getByLabel("Local Account").locator("option:checked").textContent(), "Visa (Credit Card)");
    await form.getByLabel("Account type").selectOption("MONEYMRKT");
    assert.equal(await form.getByLabel("Account type").inputValue(), "CREDITLINE");
    await form.getByLabel("OFX URL").fill("https://127.0.0.1:9/ofx");
    await form.getByLabel("ORG").fill("Card Co");
    await form.getByLabel("FID").fill("77");
    await form.getByLabel("Account #").fill("4111");
    await form.getByLabel("Username").fill("me");
    const connect = form.getByRole("button", { name: "Connect" });
    assert.equal(await connect.isDisabled(), true);
    await form.getByLabel("Password").fill("secret");
    await form.getByLabel("Password").press("Enter");
    await form.waitFor({ state: "detached" });
    await page.locator(".qr-toast-title", { hasText: "Connections saved" }).waitFor();
    await row("Visa").waitFor();
    const stored = (await app.call("list_bank_connections", { accountId: app.ids.Visa }))[0];
    assert.equal(stored.ofxAcctType, "CREDITLINE");
    assert.equal(stored.ofxBankId, null);
    assert.equal(stored.hasOfxPassword, true);
  });

  it("deletes a connection after the question", async () => {
    await row("Checking").getByRole("button", { name: "Delete connection" }).click();
    const ask = page.getByRole("dialog", { name: "Delete bank connection?" });
    await ask.getByText(/The connection for "Checking" will be removed\./).waitFor();
    await ask.getByRole("button", { name: "Delete" }).click();
    await row("Checking").waitFor({ state: "detached" });
    assert.deepEqual((await app.call("list_bank_connections", { accountId: null })).map((c) => c.accountName).sort(), ["Savings", "Visa"]);
  });
});
