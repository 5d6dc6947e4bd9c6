// Linking banks through SimpleFIN on the account manager's "Bank Connections" tab, against
// `quillora --serve` and a loopback bridge: claim a setup token, map one account onto an existing
// one, create one and skip one, the first sync into the pending imports, a re-link with a
// fresh token that must cover every linked account, and the downloaded rows decided in the
// register's pane.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { TIME_ZONE } from "./support.mjs";
import { openApp, registerRow } from "./app-support.mjs";
import { toastTitled } from "./shell-support.mjs";
import { remoteAccount, startSimplefinFake } from "./simplefin-fake.mjs";

describe("SimpleFIN on the Bank Connections tab", () => {
  let bridge;
  let app;
  let page;
  const checking = remoteAccount("R1", "Everyday Checking", "1234.56", {
    transactions: [
      ["t1", "-20.00", 3, "COFFEE SHOP"],
      ["t2", "1500.00", 5, "PAYROLL"],
    ],
  });
  const card = remoteAccount("R2", "Rewards", "-50.00", { org: "Card Co", transactions: [["t3", "-50.00", 2, "BOOKSTORE"]] });
  const brokerage = remoteAccount("R3", "Brokerage", "900.00", { org: "Invest Co" });
  let offered = [checking, card, brokerage];

  before(async () => {
    bridge = await startSimplefinFake();
    app = await openApp({ accounts: [["Everyday Checking"]], serve: { env: { QUILLORA_TEST_CA_FILE: bridge.caFile } } });
    page = app.page;
    // Entered by hand before the first download: the bank's coffee is the same purchase.
    const coffeeDay = new Intl.DateTimeFormat("en-CA", { timeZone: TIME_ZONE }).format(new Date(checking.transactions[0].posted * 1000));
    await app.call("create_transaction", { input: { accountId: app.ids["Everyday Checking"], date: coffeeDay, payee: "Coffee Shop", amount: -20 } });
    await page.getByRole("button", { name: "Manage accounts & bank connections" }).click();
    await page.getByRole("tab", { name: "Bank Connections" }).click();
    await page.getByText("No bank connections yet").waitFor();
  });
  after(async () => {
    await app?.close();
    await bridge?.close();
  });

  const row = (name) => page.getByTestId("bank-connection-row").filter({ hasText: name });

  it("claims a token, maps, creates and skips accounts, and syncs them at once", async () => {
    const token = bridge.setupToken("first", "alice:s3cret", () => offered);
    await page.getByRole("button", { name: "Connect Bank" }).click();
    const choice = page.getByRole("dialog", { name: "Connect a bank" });
    assert.equal(await choice.getByRole("radio", { name: /SimpleFIN Bridge/ }).isChecked(), true);
    await choice.getByRole("button", { name: "Continue" }).click();

    const paste = page.getByRole("dialog", { name: "Paste your SimpleFIN setup token" });
    const field = paste.getByLabel("Setup Token");
    await page.waitForFunction(() => document.activeElement?.id === "simplefin-setup-token");
    // A token that is not Base64 is refused in the dialog and stays in the field.
    await field.fill("not a token!");
    await paste.getByRole("button", { name: "Claim & continue" }).click();
    await paste.getByText(/^Error: This doesn.t look like a SimpleFIN setup token/).waitFor();
    assert.equal(await field.inputValue(), "not a token!");
    await field.fill(`${token}\n`);
    await paste.getByRole("button", { name: "Claim & continue" }).click();

    const map = page.getByRole("dialog", { name: "Map SimpleFIN accounts" });
    // Rows in the order the bridge lists them.
    const order = ["Everyday Checking", "Rewards", "Brokerage"];
    const mapping = (name) => map.getByTestId("simplefin-mapping-row").nth(order.indexOf(name));
    await mapping("Everyday Checking").waitFor();
    const select = (name) => mapping(name).getByRole("combobox", { name: "Maps to local account" });
    assert.equal(await select("Everyday Checking").locator("option:checked").textContent(), "Everyday Checking (Checking)");
    assert.equal(await select("Rewards").locator("option:checked").textContent(), "— Skip —");
    assert.match(await mapping("Rewards").textContent(), /Card Co · 1 txn · Cash account.*-\$50\.00/);
    assert.equal(await select("Rewards").locator('option:has-text("Everyday Checking")').textContent(), "Everyday Checking (Checking) (already mapped)");
    await select("Rewards").selectOption("__create__");
    // A negative balance guesses a card.
    assert.equal(await mapping("Rewards").getByLabel("Account type").inputValue(), "credit_card");
    await mapping("Rewards").getByLabel("New account name").fill("Rewards Card");
    assert.equal(await select("Brokerage").inputValue(), "");
    await map.getByRole("button", { name: "Save connections" }).click();

    await map.waitFor({ state: "detached" });
    await toastTitled(page, "Connections saved").waitFor();
    const done = toastTitled(page, "Sync complete");
    await done.waitFor({ timeout: 60000 });
    // The new card's one row landed with the save (it is in its opening balance), so the sync adds
    // only the checking account's two.
    assert.match(await done.locator("..").textContent(), /2 new transactions imported across 2 accounts\. They are waiting in Review/);
    await row("Rewards Card").getByText("OK").waitFor();
    assert.match(await row("Everyday Checking").textContent(), /SimpleFIN.*just now.*OK/);
    assert.equal(await page.getByTestId("bank-connection-row").count(), 2);

    const accounts = await app.call("list_accounts");
    assert.deepEqual(accounts.map((a) => [a.name, a.accountType]).sort(), [["Everyday Checking", "checking"], ["Rewards Card", "credit_card"]]);
    const pending = await app.call("list_pending_imports", { accountId: app.ids["Everyday Checking"] });
    assert.deepEqual(pending.map((p) => p.payee ?? p.description).sort(), ["COFFEE SHOP", "PAYROLL"]);
    assert.equal(bridge.downloadsWith("alice:s3cret") >= 2, true);
  });

  it("re-links with a fresh token only when it covers every linked account", async () => {
    await row("Everyday Checking").getByRole("button", { name: "Connection details" }).click();
    const details = page.getByRole("dialog", { name: "SimpleFIN Connection" });
    assert.deepEqual(
      await details.getByTestId("simplefin-mapped").allTextContents(),
      ["Everyday CheckingOK", "Rewards CardOK"],
    );
    await details.getByRole("button", { name: "Token expired? Re-link with a new setup token" }).click();
    const field = details.getByLabel("New setup token");
    await page.waitForFunction(() => document.activeElement?.id === "inline-relink-token");
    await details.getByText("Re-linking will rotate 2 connections.", { exact: false }).waitFor();

    // This bridge login no longer shares the card.
    await field.fill(bridge.setupToken("partial", "bob:partial", () => [checking]));
    await details.getByRole("button", { name: "Re-link" }).click();
    await details.getByText(/^Error: New SimpleFIN token doesn't cover 1 previously-linked account\(s\)\..*R2/).waitFor({ timeout: 30000 });

    await field.fill(bridge.setupToken("fresh", "carol:rotated", () => offered));
    await details.getByRole("button", { name: "Re-link" }).click();
    await details.getByRole("button", { name: "Token expired? Re-link with a new setup token" }).waitFor({ timeout: 30000 });
    await details.getByRole("button", { name: "Close" }).click();
    await details.waitFor({ state: "detached" });

    // The next sync downloads with the rotated credentials and finds nothing new.
    const before = bridge.downloadsWith("alice:s3cret");
    await row("Rewards Card").getByRole("button", { name: "Sync now" }).click();
    await page.getByText("No new transactions (2 accounts checked)").waitFor({ timeout: 60000 });
    assert.equal(bridge.downloadsWith("carol:rotated") >= 2, true);
    assert.equal(bridge.downloadsWith("alice:s3cret"), before);
  });

  it("shows the download in the register's pane, where a match is accepted and a row added as new", async () => {
    const account = (name) => page.getByTestId("sidebar-account").filter({ hasText: name });
    const pane = page.getByTestId("pending-pane");
    const pendingRow = (kind) => pane.locator(`[data-testid="pending-row"][data-kind="${kind}"]`);
    await account("Everyday Checking").getByTestId("review-dot").waitFor();
    await account("Everyday Checking").click();
    await pane.waitFor();
    assert.equal(await pane.getByTestId("pending-title").textContent(), "Downloaded transactions (2)");
    assert.equal(await pendingRow("match").getByTestId("pending-payee").textContent(), "COFFEE SHOP");
    assert.match(await pendingRow("match").getByTestId("pending-candidate").textContent(), /^Coffee Shop100%.*-20\.00$/);
    assert.equal(await pendingRow("new").getByTestId("pending-payee").textContent(), "PAYROLL");

    await pendingRow("match").getByRole("button", { name: "Accept" }).click();
    await pendingRow("match").waitFor({ state: "detached" });
    await registerRow(page, "Coffee Shop").getByRole("button", { name: "Cleared. Click to mark uncleared" }).waitFor();
    await pendingRow("new").getByRole("button", { name: "Add as new" }).click();
    await pane.waitFor({ state: "detached" });
    await registerRow(page, "PAYROLL").waitFor();
    await account("Everyday Checking").getByTestId("review-dot").waitFor({ state: "detached" });
    // The card's download still waits for review.
    assert.equal(await account("Rewards Card").getByTestId("review-dot").count(), 1);

    const id = app.ids["Everyday Checking"];
    assert.deepEqual(await app.call("list_pending_imports", { accountId: id }), []);
    const { transactions } = await app.call("list_transactions", { filter: { accountId: id, search: null, sortBy: "date", sortDir: "desc", limit: 50, offset: 0 } });
    // The match cleared the row entered by hand rather than adding the bank's copy beside it.
    assert.deepEqual(
      transactions.filter((t) => /coffee/i.test(t.payee)).map((t) => [t.payee, t.amount, t.status]),
      [["Coffee Shop", -20, "cleared"]],
    );
    assert.equal(transactions.find((t) => t.payee === "PAYROLL")?.amount, 1500);
  });
});
