// The account manager and the Categories tab against the real backend (`quillora --serve`):
// create, edit, hide, reorder by drag, group, delete; add, rename and mark a category.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { openPage, toastTitled } from "./shell-support.mjs";
import { hostFolders, launchProfile, startServe } from "./support.mjs";

describe("the account manager on the real backend", () => {
  const { root, dataDir, home, profile } = hostFolders("quillora-accounts-");
  const ledger = join(root, "ledgers", "Accounts.db");
  let host;
  let context;
  let page;

  const manager = () => page.getByTestId("account-manager");
  const row = (name) => manager().locator('tr[data-testid^="account-row-"]', { hasText: name });
  const rowNames = async () =>
    manager()
      .getByTestId("accounts-table")
      .locator('tr[data-testid^="account-row-"] td:nth-child(2)')
      .allTextContents();
  const call = (cmd, args = {}) =>
    page.evaluate(
      async ([c, a]) => {
        const token = sessionStorage.getItem("quillora.ipcToken");
        const r = await fetch(`/__ipc/invoke/${c}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Quillora-Token": token },
          body: JSON.stringify(a),
        });
        return JSON.parse(await r.text());
      },
      [cmd, args],
    );

  async function createAccount(name, type, balance) {
    await manager().getByRole("button", { name: "New Account" }).first().click();
    const dialog = page.getByRole("dialog", { name: "New Account" });
    await dialog.getByLabel("Name", { exact: true }).fill(name);
    if (type) await dialog.getByLabel("Type", { exact: true }).selectOption({ label: type });
    if (balance !== undefined) await dialog.getByLabel("Starting Balance").fill(balance);
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached" });
    await row(name).waitFor();
  }

  before(async () => {
    host = await startServe({ dataDir, home });
    context = await launchProfile(profile);
    page = await openPage(context, host.url);
    await page.getByTestId("first-run").waitFor();
    await page.getByLabel("Password", { exact: true }).fill("secret-one");
    await page.getByLabel("Confirm Password").fill("secret-one");
    await page.getByLabel("Database location").fill(ledger);
    await page.getByRole("button", { name: "Create Database" }).click();
    // A typed location goes through the page's save prompt, opened at it.
    const save = page.getByRole("dialog", { name: "Save as" });
    await save.waitFor();
    assert.equal(await save.getByLabel("Full path of the file").inputValue(), ledger);
    await save.getByLabel("Full path of the file").press("Enter");
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
  });
  after(async () => {
    await context?.close();
    await host?.stop();
    rmSync(root, { recursive: true, force: true });
  });

  it("starts empty and creates accounts; the balance keeps two decimals", async () => {
    await page.getByRole("button", { name: "Manage accounts & bank connections" }).click();
    await manager().getByText("No accounts yet").waitFor();
    await manager().getByText("Create your first account to start tracking transactions.").waitFor();

    await manager().getByRole("button", { name: "New Account" }).first().click();
    const dialog = page.getByRole("dialog", { name: "New Account" });
    const create = dialog.getByRole("button", { name: "Create" });
    assert.equal(await create.isDisabled(), true);
    await dialog.getByLabel("Name", { exact: true }).fill("Household Checking");
    await dialog.getByLabel("Starting Balance").fill("12.345");
    assert.equal(await dialog.getByLabel("Starting Balance").inputValue(), "12.34");
    await dialog.getByLabel("Type", { exact: true }).selectOption({ label: "Loan" });
    await dialog.getByText("Loans and credit cards carry a negative balance.", { exact: false }).waitFor();
    await dialog.getByLabel("Type", { exact: true }).selectOption({ label: "Checking" });
    await create.click();
    await dialog.waitFor({ state: "detached" });
    await row("Household Checking").getByText("12.34").waitFor();
    assert.equal(await row("Household Checking").locator("td").nth(3).textContent(), "—");

    await createAccount("Savings", "Savings", "500");
    await createAccount("Brokerage", "Investment", "1000");
    await createAccount("Visa", "Credit Card", "-45.5");
    assert.deepEqual(await rowNames(), ["Household Checking", "Savings", "Brokerage", "Visa"]);
    // Only the investment account without holdings offers a balance update.
    assert.equal(await row("Brokerage").getByRole("button", { name: "Update balance" }).count(), 1);
    assert.equal(await row("Savings").getByRole("button", { name: "Update balance" }).count(), 0);
    // A negative balance is coloured.
    assert.match(await row("Visa").locator("td").nth(4).getAttribute("class"), /amount-negative/);
  });

  it("edits an account and updates an investment balance", async () => {
    await row("Savings").getByRole("button", { name: "Edit account" }).click();
    const dialog = page.getByRole("dialog", { name: "Edit Account" });
    await dialog.getByLabel("Name", { exact: true }).fill("Rainy Day");
    await dialog.getByLabel("Institution", { exact: false }).fill("Community Bank");
    // Its starting balance is history, so the type stays as it is and the lock says why.
    await dialog.getByText("so its type can't be changed", { exact: false }).waitFor();
    assert.equal(await dialog.getByLabel("Type", { exact: true }).isDisabled(), true);
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    await row("Rainy Day").getByText("Community Bank").waitFor();

    await row("Brokerage").getByRole("button", { name: "Update balance" }).click();
    const upd = page.getByRole("dialog", { name: "Update Balance" });
    assert.equal(await upd.getByLabel("New balance as of today").inputValue(), "1000.00");
    await upd.getByLabel("New balance as of today").fill("1250.5");
    await upd.getByRole("button", { name: "Update Balance" }).click();
    await toastTitled(page, "Balance updated").waitFor();
    await row("Brokerage").getByText("1,250.50").waitFor();
  });

  it("reorders by drag, and the order survives a reload", async () => {
    await row("Visa").dragTo(row("Household Checking"));
    await page.waitForFunction(
      () => document.querySelector('[data-testid="accounts-table"] tbody tr td:nth-child(2)')?.textContent === "Visa",
    );
    assert.deepEqual(await rowNames(), ["Visa", "Household Checking", "Rainy Day", "Brokerage"]);
    const listed = await call("list_accounts");
    assert.deepEqual(
      listed.ok.map((a) => a.name),
      ["Visa", "Household Checking", "Rainy Day", "Brokerage"],
    );
  });

  it("groups accounts: a drop on an empty group's header moves the account there", async () => {
    await manager().getByRole("button", { name: "New group" }).click();
    const dialog = page.getByRole("dialog", { name: "New Group" });
    await dialog.getByLabel("Name", { exact: true }).fill("Cards");
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached" });
    const header = manager().locator('tr[data-testid^="group-header-"]', { hasText: "Cards" });
    await header.getByText("0 accounts").waitFor();
    await manager().locator('tr[data-testid="group-header-ungrouped"]').getByText("4 accounts").waitFor();

    await row("Visa").dragTo(header);
    await header.getByText("1 account").waitFor();
    await manager().getByRole("listitem").filter({ hasText: "Cards" }).getByText("1 account").waitFor();
    assert.deepEqual(await rowNames(), ["Household Checking", "Rainy Day", "Brokerage", "Visa"]);
    const visa = (await call("list_accounts")).ok.find((a) => a.name === "Visa");
    const groups = (await call("list_account_groups")).ok;
    assert.equal(visa.groupId, groups[0].id);

    // Deleting the group moves its accounts back.
    await manager().getByRole("listitem").filter({ hasText: "Cards" }).getByRole("button", { name: "Delete group" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete group?" });
    await confirm.getByText('"Cards" will be deleted. Its accounts move back to the main account list.', { exact: false }).waitFor();
    await confirm.getByRole("button", { name: "Delete" }).click();
    await manager().getByText("Group accounts to organize your sidebar.").waitFor();
  });

  it("hides and unhides an account", async () => {
    await row("Rainy Day").getByRole("button", { name: "Hide account" }).click();
    const toggle = manager().getByRole("button", { name: "Hidden accounts (1)" });
    await toggle.waitFor();
    await toggle.click();
    const hidden = manager().getByTestId("hidden-accounts");
    await hidden.getByText("Rainy Day").waitFor();
    assert.equal(await hidden.getByRole("button", { name: "Delete account" }).count(), 0);
    await hidden.getByRole("button", { name: "Unhide account" }).click();
    await toggle.waitFor({ state: "detached" });
    await manager().getByTestId("accounts-table").getByText("Rainy Day").waitFor();
  });

  it("deletes an account after the confirmation", async () => {
    await row("Visa").getByRole("button", { name: "Delete account" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete account?" });
    await confirm
      .getByText('"Visa" and ALL transactions in this account will be permanently deleted. This cannot be undone.')
      .waitFor();
    await confirm.getByRole("button", { name: "Delete" }).click();
    await row("Visa").waitFor({ state: "detached" });
    assert.equal((await call("list_accounts")).ok.some((a) => a.name === "Visa"), false);
  });

  it("adds, renames and marks a category in Settings", async () => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("tab", { name: "Categories" }).click();
    const cm = page.getByTestId("category-manager");
    const expense = cm.getByRole("region", { name: "Expense categories" });
    await expense.getByRole("button", { name: "Add category" }).click();
    const field = expense.getByPlaceholder("New category name");
    await field.fill("Kite Gear");
    await field.press("Enter");
    const pets = expense.locator('[data-testid^="category-row-"]', { hasText: /^Kite Gear/ });
    await pets.waitFor();

    await pets.hover();
    await pets.getByRole("button", { name: "Rename" }).click();
    const rename = expense.getByRole("textbox");
    assert.equal(await rename.inputValue(), "Kite Gear");
    await rename.fill("Kite Care");
    await rename.press("Enter");
    const petCare = expense.locator('[data-testid^="category-row-"]', { hasText: "Kite Care" });
    await petCare.waitFor();

    const before = (await call("list_categories")).ok.filter((c) => c.taxRelevant).length;
    await petCare.hover();
    await petCare.getByRole("button", { name: "Include in the Tax report" }).click();
    await petCare.getByRole("button", { name: "Included in the Tax report. Click to remove." }).waitFor();
    await page.waitForFunction(
      async (n) => {
        const token = sessionStorage.getItem("quillora.ipcToken");
        const r = await fetch("/__ipc/invoke/list_categories", {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Quillora-Token": token },
          body: "{}",
        });
        const list = JSON.parse(await r.text()).ok;
        return list.filter((c) => c.taxRelevant).length === n;
      },
      before + 1,
    );
    const marked = before + 1;
    await cm.getByText(marked === 1 ? "1 category is marked." : `${marked} categories are marked.`).waitFor();

    // Unused: the plain confirmation deletes it.
    await petCare.hover();
    await petCare.getByRole("button", { name: "Delete" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete category?" });
    await confirm.getByText('Delete "Kite Care"?').waitFor();
    await confirm.getByRole("button", { name: "Delete" }).click();
    await petCare.waitFor({ state: "detached" });
  });
});
