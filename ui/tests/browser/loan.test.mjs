// The loan panel in Chromium against `quillora --serve`: the terms form, the schedule with its
// tiles, the never-pays-off notice, a recorded payment in both registers and the schedule after
// it, removal, and the same panel from the account manager.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, newPage, startServe } from "./support.mjs";
import { createAccount, ipc, newLedger } from "./register-support.mjs";
import { toastTitled } from "./shell-support.mjs";

describe("the loan panel on the real backend", () => {
  let host;
  let browser;
  let page;
  let loan;
  let checking;
  let interest;
  const panel = () => page.getByTestId("loan-panel");
  const tile = (label) => panel().getByTestId("loan-tiles").locator("div", { hasText: label }).first();
  const rowsOf = async (accountId) =>
    (await ipc(host, "list_transactions", { filter: { accountId, search: null, sortBy: "date", sortDir: "desc", limit: 50, offset: 0 } })).transactions.filter(
      (t) => t.payee !== "Opening Balance",
    );

  before(async () => {
    host = await startServe();
    await newLedger(host);
    checking = await createAccount(host, "Everyday Checking", "checking", { currentBalance: 2000 });
    await createAccount(host, "Rainy Day", "savings", { currentBalance: 100 });
    loan = await createAccount(host, "Car Loan", "loan", { currentBalance: -1128 });
    interest = await ipc(host, "create_category", { input: { name: "Loan Interest", categoryType: "expense" } });
    browser = await launchBrowser();
    page = await newPage(browser, { viewport: { width: 1280, height: 900 } });
    await page.goto(host.url);
    await page.getByTestId("main-layout").waitFor({ timeout: 20000 });
    await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: /Car Loan/ }).click();
    await page.getByTestId("account-view").waitFor();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("opens on the Loan tab with the account header and the terms form", async () => {
    assert.equal(await page.getByRole("tab", { name: "Loan" }).getAttribute("aria-selected"), "true");
    await page.getByRole("heading", { name: "Car Loan" }).waitFor();
    await page.getByText("— · Balance: -1,128.00").waitFor();
    const form = panel().getByTestId("loan-terms-form");
    const save = form.getByRole("button", { name: "Save" });
    await form.getByLabel("Annual rate %").fill("101");
    await form.getByLabel("Monthly payment").fill("3");
    assert.equal(await save.isDisabled(), true);
    await form.getByLabel("Annual rate %").fill("4.25");
    assert.equal(await save.isDisabled(), false);
    await save.click();
    await panel().getByText("The payment doesn't cover monthly interest, so this loan never pays off. Increase the payment in the terms.").waitFor();
    assert.equal(await panel().getByRole("button", { name: "Record Payment…" }).isDisabled(), true);
  });

  it("shows the schedule with its tiles and first line once the payment covers the interest", async () => {
    await panel().getByRole("button", { name: "Edit Terms" }).click();
    const form = panel().getByTestId("loan-terms-form");
    await form.getByLabel("Monthly payment").fill("100");
    await form.getByRole("button", { name: "Save changes" }).click();
    const schedule = panel().getByTestId("loan-schedule");
    await schedule.waitFor();
    assert.match(await tile("Remaining balance").innerText(), /1,128\.00/);
    assert.match(await tile("Monthly payment").innerText(), /100\.00/);
    const first = (await schedule.locator("tbody tr").first().locator("td").allTextContents()).map((t) => t.trim());
    assert.equal(first[0], "1");
    assert.deepEqual(first.slice(2), ["100.00", "96.00", "4.00", "1,032.00"]);
  });

  it("records a payment as interest and a principal transfer", async () => {
    await panel().getByRole("button", { name: "Record Payment…" }).click();
    const rec = panel().getByRole("region", { name: "Record a payment" });
    assert.equal(await rec.getByLabel("Funding account").inputValue(), String(checking.id));
    assert.equal(await rec.getByLabel("Interest portion").inputValue(), "4");
    assert.equal(await rec.getByLabel("Principal (derived)").inputValue(), "96.00");
    await rec.getByText("Choose a category for the interest expense.").waitFor();
    const record = rec.getByRole("button", { name: "Record payment" });
    assert.equal(await record.isDisabled(), true);
    await rec.getByLabel("Interest category").click();
    await page.getByLabel("Search categories").fill("Loan Interest");
    await page.getByLabel("Search categories").press("Enter");
    await record.click();
    await toastTitled(page, "Payment recorded").waitFor();
    await page.getByText("principal 96.00, interest 4.00").waitFor();
    await rec.waitFor({ state: "detached" });
    await tile("Remaining balance").getByText("1,032.00").waitFor();
    const paid = await rowsOf(checking.id);
    assert.deepEqual(
      paid.map((t) => [t.payee, t.amount, t.categoryId ?? null]).sort(),
      [["Car Loan interest", -4, interest.id], ["Transfer to Car Loan", -96, null]].sort(),
    );
    const onLoan = await rowsOf(loan.id);
    assert.equal(onLoan.length, 1);
    assert.equal(onLoan[0].amount, 96);
    // The interest category became the terms' default.
    assert.equal((await ipc(host, "get_loan_terms", { accountId: loan.id })).interestCategoryId, interest.id);
    await page.getByRole("tab", { name: "Transactions" }).click();
    await page.locator('[data-testid="register-row"]').first().waitFor();
    await page.getByRole("tab", { name: "Loan" }).click();
  });

  it("removes the terms after asking", async () => {
    await panel().getByRole("button", { name: "Remove loan terms" }).click();
    const dialog = page.getByRole("dialog", { name: "Remove loan terms?" });
    await dialog.getByText("The account and its transactions are not affected.").waitFor();
    await dialog.getByRole("button", { name: "Remove" }).click();
    await panel().getByTestId("loan-terms-form").waitFor();
    assert.equal(await ipc(host, "get_loan_terms", { accountId: loan.id }), null);
  });

  it("serves the same panel from the account manager", async () => {
    await page.getByRole("button", { name: "Manage accounts & bank connections" }).click();
    const row = page.locator('tr[data-testid^="account-row-"]', { hasText: "Car Loan" });
    assert.equal(await page.locator('tr[data-testid^="account-row-"]', { hasText: "Everyday Checking" }).getByRole("button", { name: "Loan terms & schedule" }).count(), 0);
    await row.getByRole("button", { name: "Loan terms & schedule" }).click();
    const dialog = page.getByRole("dialog", { name: "Loan terms & schedule" });
    await dialog.getByText("Car Loan", { exact: true }).first().waitFor();
    await dialog.getByLabel("Annual rate %").fill("6");
    await dialog.getByLabel("Monthly payment").fill("500");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByTestId("loan-schedule").waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });
});
