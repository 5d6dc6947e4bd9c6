// The register in Chromium against `quillora --serve` on a ledger made through the commands:
// entry, editing and deleting of payments, deposits, transfers and mixed-sign splits with the
// running balance after each; sorting, filters, bulk status, paging of a long account and the
// CSV file.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, newPage, startServe, trackCommands } from "./support.mjs";
import { buildRegisterHarness, createAccount, ipc, newLedger, openFixtureLedger, removeDir, serveHarness } from "./register-support.mjs";

const exportDir = mkdtempSync(join(tmpdir(), "quillora-register-export-"));
const exportPath = join(exportDir, "register.csv");
const longExportPath = join(exportDir, "long.csv");
const WIDE = { viewport: { width: 1400, height: 900 } };

// The harness page is built once for every block of this file.
let harnessBuild;
const harness = () => (harnessBuild ??= buildRegisterHarness());
after(async () => {
  if (harnessBuild) removeDir(await harnessBuild);
  removeDir(exportDir);
});

/** Payee, payment, deposit and balance of every rendered row, top to bottom. */
function gridRows(page) {
  return page.$$eval('[data-testid="register-row"]', (els) =>
    els
      .map((el) => ({
        top: el.getBoundingClientRect().top,
        payee: el.querySelector('[data-testid="cell-payee"]')?.textContent ?? "",
        payment: el.querySelector('[data-testid="cell-payment"]')?.textContent ?? "",
        deposit: el.querySelector('[data-testid="cell-deposit"]')?.textContent ?? "",
        balance: el.querySelector('[data-testid="cell-balance"]')?.textContent ?? "",
        category: el.querySelector('[data-testid="cell-category"]')?.textContent ?? "",
      }))
      .sort((a, b) => a.top - b.top)
      .map(({ top: _t, ...r }) => r),
  );
}

/** Waits until the drawn rows read `expected` as [payee, balance] pairs, top to bottom. */
async function waitForBalances(page, expected) {
  const settled = await page
    .waitForFunction(
      (want) =>
        JSON.stringify(
          [...document.querySelectorAll('[data-testid="register-row"]')]
            .map((el) => ({
              top: el.getBoundingClientRect().top,
              row: [el.querySelector('[data-testid="cell-payee"]')?.textContent ?? "", el.querySelector('[data-testid="cell-balance"]')?.textContent ?? ""],
            }))
            .sort((a, b) => a.top - b.top)
            .map((r) => r.row),
        ) === want,
      JSON.stringify(expected),
      { timeout: 30000 },
    )
    .then(
      () => true,
      () => false,
    );
  if (!settled) assert.deepEqual((await gridRows(page)).map((r) => [r.payee, r.balance]), expected);
}

function rowByPayee(page, payee) {
  return page.locator('[data-testid="register-row"]').filter({ has: page.locator('[data-testid="cell-payee"]', { hasText: payee }) });
}

async function pickCategory(page, buttonLocator, search) {
  await buttonLocator.click();
  const box = page.getByLabel("Search categories");
  await box.fill(search);
  await box.press("Enter");
}

async function enter(page, { date, payee, payment, deposit, category }) {
  const row = page.getByTestId("entry-row");
  await row.getByLabel("Date").fill(date);
  await row.getByLabel("Payee").fill(payee);
  if (payment) await row.getByLabel("Payment").fill(payment);
  if (deposit) await row.getByLabel("Deposit").fill(deposit);
  if (category) await pickCategory(page, row.getByRole("button", { name: "Category" }), category);
  await row.getByLabel("Memo").press("Enter");
  await rowByPayee(page, payee).first().waitFor();
}

describe("register", () => {
  let browser;
  let host;
  let site;
  let checking;
  let savings;
  before(async () => {
    host = await startServe({ dialogAnswers: [exportPath] });
    await newLedger(host);
    checking = await createAccount(host, "Checking");
    savings = await createAccount(host, "Savings", "savings");
    site = await serveHarness(await harness(), host);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await site?.close();
    await host?.stop();
  });

  async function open(accountId) {
    const page = await newPage(browser, WIDE);
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(site.pageUrl(accountId));
    await page.getByTestId("register").waitFor();
    return { page, errors };
  }

  it("enters, edits and deletes payments, deposits, transfers and a mixed-sign split, keeping the running balance", async () => {
    const { page, errors } = await open(checking.id);
    await page.getByText("No transactions yet").waitFor();

    await enter(page, { date: "2026-01-05", payee: "Grocer", payment: "42.50", category: "Groceries" });
    await waitForBalances(page, [["Grocer", "-42.50"]]);
    assert.match((await gridRows(page))[0].category, /Groceries/);

    await enter(page, { date: "2026-01-06", payee: "Paycheck", deposit: "1000" });
    await waitForBalances(page, [["Paycheck", "957.50"], ["Grocer", "-42.50"]]);

    // A transfer: the category picker's "[Savings]" target.
    await enter(page, { date: "2026-01-07", payee: "To savings", payment: "100", category: "Savings" });
    await waitForBalances(page, [["To savings ↔", "857.50"], ["Paycheck", "957.50"], ["Grocer", "-42.50"]]);
    assert.equal((await gridRows(page))[0].category, "[Savings]");
    const savingsRows = await ipc(host, "list_transactions", { filter: { accountId: savings.id, sortBy: "date", sortDir: "desc" } });
    assert.deepEqual(savingsRows.transactions.map((t) => [t.payee, t.amount]), [["To savings", 100]]);

    // A deposit of 1000 split into +1200 and -200.
    const entry = page.getByTestId("entry-row");
    await entry.getByLabel("Date").fill("2026-01-08");
    await entry.getByLabel("Payee").fill("Employer");
    await entry.getByLabel("Deposit").fill("1000");
    await entry.getByRole("button", { name: "Split this transaction across multiple categories" }).click();
    const dialog = page.getByRole("dialog", { name: "Split Transaction" });
    await dialog.waitFor();
    const amounts = dialog.getByLabel("Split amount");
    assert.equal(await amounts.first().inputValue(), "1000.00");
    await amounts.first().fill("1200");
    await dialog.getByRole("button", { name: "Add split" }).click();
    assert.equal(await amounts.nth(1).inputValue(), "0.00");
    await amounts.nth(1).fill("-200");
    assert.equal(await dialog.getByTestId("split-remaining").textContent(), "0.00");
    await dialog.getByRole("button", { name: "Save" }).click();
    await rowByPayee(page, "Employer").waitFor();
    await waitForBalances(page, [["Employer", "1,857.50"], ["To savings ↔", "857.50"], ["Paycheck", "957.50"], ["Grocer", "-42.50"]]);
    const listed = await ipc(host, "list_transactions", { filter: { accountId: checking.id, search: "Employer", sortBy: "date", sortDir: "desc" } });
    const splitId = listed.transactions[0].id;
    const splitAmounts = async () => (await ipc(host, "get_transaction_splits", { transactionId: splitId })).map((s) => s.amount);
    assert.deepEqual(await splitAmounts(), [1200, -200]);

    // Reopened, the split is balanced and saves unchanged.
    await rowByPayee(page, "Employer").getByTestId("split-cell").click();
    await dialog.waitFor();
    await dialog.getByTestId("split-line").nth(1).waitFor();
    assert.deepEqual(await dialog.getByLabel("Split amount").evaluateAll((els) => els.map((e) => e.value)), ["1200.00", "-200.00"]);
    assert.equal(await dialog.getByTestId("split-remaining").textContent(), "0.00");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(await splitAmounts(), [1200, -200]);

    // Edit the payment's amount inline.
    await rowByPayee(page, "Grocer").getByTestId("cell-payment").dblclick();
    const editor = page.getByTestId("inline-editor");
    await editor.getByLabel("Payment").fill("50");
    await editor.getByLabel("Payment").press("Enter");
    await editor.waitFor({ state: "detached" });
    await waitForBalances(page, [["Employer", "1,850.00"], ["To savings ↔", "850.00"], ["Paycheck", "950.00"], ["Grocer", "-50.00"]]);

    // Edit the split row's date only: one update, the lines stay.
    await rowByPayee(page, "Employer").getByTestId("cell-date").dblclick();
    await editor.getByLabel("Date").fill("2026-01-04");
    await editor.getByLabel("Date").press("Enter");
    await editor.waitFor({ state: "detached" });
    await waitForBalances(page, [["To savings ↔", "1,850.00"], ["Paycheck", "1,950.00"], ["Grocer", "950.00"], ["Employer", "1,000.00"]]);
    assert.deepEqual(await splitAmounts(), [1200, -200]);

    // Edit the transfer's memo: the peer follows.
    await rowByPayee(page, "To savings").getByTestId("cell-memo").dblclick();
    await editor.getByLabel("Memo").fill("rainy day");
    await editor.getByLabel("Memo").press("Enter");
    await editor.waitFor({ state: "detached" });

    const del = async (payee, confirmText) => {
      const row = rowByPayee(page, payee);
      await row.hover();
      await row.getByRole("button", { name: "Delete" }).click();
      const confirm = page.getByRole("dialog", { name: "Delete transaction?" });
      await confirm.getByText(confirmText).waitFor();
      await confirm.getByRole("button", { name: "Delete" }).click();
      await row.waitFor({ state: "detached" });
    };
    await del("Grocer", '"Grocer" will be permanently deleted. This cannot be undone.');
    await waitForBalances(page, [["To savings ↔", "1,900.00"], ["Paycheck", "2,000.00"], ["Employer", "1,000.00"]]);
    await del("To savings", '"To savings" is one side of a transfer with [Savings]. Deleting it deletes BOTH sides. This cannot be undone.');
    await waitForBalances(page, [["Paycheck", "2,000.00"], ["Employer", "1,000.00"]]);
    const savingsAfter = await ipc(host, "list_transactions", { filter: { accountId: savings.id, sortBy: "date", sortDir: "desc" } });
    assert.equal(savingsAfter.totalCount, 0);
    await del("Employer", '"Employer" will be permanently deleted. This cannot be undone.');
    await waitForBalances(page, [["Paycheck", "1,000.00"]]);
    await page.getByTestId("footer-count").getByText("Showing 1 transaction").waitFor();
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  it("sorts, filters, sets status in bulk and exports the CSV", async () => {
    const acct = await createAccount(host, "Everyday");
    const rows = [
      ["2026-02-01", "Coffee", -4.5, null],
      ["2026-02-02", "Rent", -1200, "101"],
      ["2026-02-03", "Salary", 2500, null],
      ["2026-02-04", "Refund", 30, null],
      ["2026-02-05", "=HYPERLINK(1)", -10, null],
    ];
    for (const [date, payee, amount, checkNumber] of rows) {
      await ipc(host, "create_transaction", {
        input: { accountId: acct.id, date, payee, memo: null, checkNumber, categoryId: null, amount, transferToAccountId: null, splits: null },
      });
    }
    const { page, errors } = await open(acct.id);
    await rowByPayee(page, "Coffee").waitFor();
    const payees = async () => (await gridRows(page)).map((r) => r.payee);
    assert.deepEqual(await payees(), ["=HYPERLINK(1)", "Refund", "Salary", "Rent", "Coffee"]);

    // The future divider: none when every row is in the past, sorted by date descending.
    assert.equal(await page.getByTestId("future-divider").count(), 0);

    const header = page.getByTestId("column-header");
    await header.getByRole("columnheader", { name: "Payment" }).click();
    await page.getByTestId("footer-sort").getByText("Sorted by amount (asc) · balance column reflects chronological order").waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="register-row"] [data-testid="cell-payee"]')?.textContent === "Rent");
    assert.deepEqual(await payees(), ["Rent", "=HYPERLINK(1)", "Coffee", "Refund", "Salary"]);
    assert.match(await header.getByRole("columnheader", { name: /Payment/ }).textContent(), /▲/);
    assert.match(await header.getByRole("columnheader", { name: /Deposit/ }).textContent(), /▲/);
    await header.getByRole("columnheader", { name: /Deposit/ }).click();
    await page.getByTestId("footer-sort").getByText("Sorted by amount (desc)", { exact: false }).waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="register-row"] [data-testid="cell-payee"]')?.textContent === "Salary");
    await header.getByRole("columnheader", { name: /Date/ }).click();
    await page.getByTestId("footer-sort").getByText("Sorted by date (desc)", { exact: true }).waitFor();

    // Filters.
    await page.getByLabel("Type").selectOption("deposit");
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="register-row"]').length === 2);
    assert.deepEqual(await payees(), ["Refund", "Salary"]);
    await page.getByTestId("filter-count").getByText("1").waitFor();
    await page.getByLabel("Search").fill("sal");
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="register-row"]').length === 1);
    await page.getByTestId("footer-count").getByText("Showing 1 transaction").waitFor();
    await page.getByLabel("Search").fill("nothing like it");
    await page.getByText("No transactions match the current filters.").waitFor();
    await page.getByRole("button", { name: "Clear all filters" }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="register-row"]').length === 5);

    // Bulk status.
    await rowByPayee(page, "Rent").getByLabel("Select transaction").check();
    await rowByPayee(page, "Salary").getByLabel("Select transaction").check();
    await page.getByTestId("selection-count").getByText("2 selected").waitFor();
    await page.getByRole("button", { name: "Mark Cleared", exact: true }).click();
    await rowByPayee(page, "Rent").getByLabel("Cleared. Click to mark uncleared").waitFor();
    await rowByPayee(page, "Salary").getByLabel("Cleared. Click to mark uncleared").waitFor();
    await rowByPayee(page, "Coffee").getByLabel("Uncleared. Click to mark cleared").waitFor();
    await page.getByTestId("footer-cleared").getByText("Cleared: 1,300.00").waitFor();
    const stored = await ipc(host, "list_transactions", { filter: { accountId: acct.id, status: "cleared", sortBy: "date", sortDir: "desc" } });
    assert.deepEqual(stored.transactions.map((t) => t.payee).sort(), ["Rent", "Salary"]);
    await page.getByRole("button", { name: "Mark Uncleared", exact: true }).click();
    await rowByPayee(page, "Rent").getByLabel("Uncleared. Click to mark cleared").waitFor();
    await page.getByTestId("footer-cleared").getByText("Cleared: 0.00").waitFor();

    // CSV export to the path the save dialog answers.
    await page.getByRole("button", { name: "Export CSV" }).click();
    const toast = page.locator(".qr-toast").first();
    await toast.waitFor();
    const title = await toast.locator(".qr-toast-title").textContent();
    const detail = await toast.locator(".qr-toast-detail").textContent();
    assert.equal(title, "Exported", detail);
    assert.ok(existsSync(exportPath));
    const text = readFileSync(exportPath, "utf8");
    assert.equal(
      text,
      "\uFEFFAccount,Everyday\r\n\r\n" +
        "Date,Check #,Payee,Memo,Category,Payment,Deposit,Balance,Status\r\n" +
        "2026-02-05,,'=HYPERLINK(1),,,10.00,,1315.50,\r\n" +
        "2026-02-04,,Refund,,,,30.00,1325.50,\r\n" +
        "2026-02-03,,Salary,,,,2500.00,1295.50,\r\n" +
        "2026-02-02,101,Rent,,,1200.00,,-1204.50,\r\n" +
        "2026-02-01,,Coffee,,,4.50,,-4.50,\r\n",
    );
    assert.deepEqual(errors, []);
    await page.context().close();
  });


  it("uses compact rows and the full-screen editor in a narrow window", async () => {
    const acct = await createAccount(host, "Pocket");
    await ipc(host, "create_transaction", {
      input: { accountId: acct.id, date: "2026-03-01", payee: "Kiosk", memo: null, checkNumber: null, categoryId: null, amount: -3, transferToAccountId: null, splits: null },
    });
    const page = await newPage(browser, { viewport: { width: 700, height: 900 } });
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(site.pageUrl(acct.id));
    const row = page.locator('[data-testid="register-row"]').filter({ hasText: "Kiosk" });
    await row.waitFor();
    assert.equal(await page.getByTestId("entry-row").count(), 0);
    assert.match(await row.textContent(), /Kiosk-3\.00/);

    await row.getByRole("button").first().click();
    const sheet = page.getByRole("dialog", { name: "Edit transaction" });
    await sheet.waitFor();
    await sheet.getByPlaceholder("Memo").fill("newspaper");
    await sheet.getByRole("button", { name: "Save", exact: true }).click();
    await sheet.waitFor({ state: "detached" });
    const stored = await ipc(host, "list_transactions", { filter: { accountId: acct.id, sortBy: "date", sortDir: "desc" } });
    assert.equal(stored.transactions[0].memo, "newspaper");

    await page.getByRole("button", { name: "New transaction" }).click();
    const create = page.getByRole("dialog", { name: "New transaction" });
    await create.getByPlaceholder("Payee...").fill("Tram");
    await create.getByPlaceholder("0.00").first().fill("2.40");
    await create.getByRole("button", { name: "Save", exact: true }).click();
    await create.waitFor({ state: "detached" });
    await page.locator('[data-testid="register-row"]').filter({ hasText: "Tram" }).waitFor();
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});

describe("register paging", () => {
  let browser;
  let host;
  let site;
  let longId;
  before(async () => {
    host = await startServe({ dialogAnswers: [longExportPath] });
    [longId] = await openFixtureLedger(host, [["Long", 5000]]);
    site = await serveHarness(await harness(), host);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await site?.close();
    await host?.stop();
  });

  it("pages a 5,000-row account 500 rows at a time without loading every row", async () => {
    const page = await newPage(browser, WIDE);
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    const offsets = [];
    page.on("request", (r) => {
      if (r.url().endsWith("/__ipc/invoke/list_transactions")) offsets.push(JSON.parse(r.postData()).filter.offset);
    });
    const commands = trackCommands(page);
    await page.goto(site.pageUrl(longId));
    await rowByPayee(page, "Row 4999").waitFor();
    await page.getByTestId("footer-count").getByText("Showing 5,000 transactions").waitFor();
    assert.deepEqual(offsets, [0]);
    const rendered = await page.locator('[data-testid="register-row"]').count();
    assert.ok(rendered < 80, `only the visible rows are drawn (${rendered})`);

    const list = page.getByTestId("register-list");
    const scrollToEnd = () => list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    // A scroll to the end asks for one more page, and nothing more until the next scroll.
    const nextPage = () => page.waitForRequest((r) => r.url().endsWith("/__ipc/invoke/list_transactions"));
    let asked = nextPage();
    await scrollToEnd();
    await asked;
    await page.waitForFunction(() => document.querySelector('[data-testid="register-list"]').scrollHeight > 500 * 32 + 100);
    await commands.idle();
    assert.deepEqual(offsets, [0, 500], "one more page, not the whole account");

    while (offsets.length < 11) {
      const before = offsets.length;
      asked = nextPage();
      await scrollToEnd();
      await asked;
      await commands.idle();
      assert.equal(offsets.length, before + 1, "one page per scroll");
    }
    commands.stop();
    await page.getByTestId("footer-refreshing").waitFor({ state: "detached" });
    await scrollToEnd();
    await rowByPayee(page, "Row 0").waitFor();
    assert.deepEqual(offsets, [0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000]);
    assert.deepEqual(errors, []);
    await page.context().close();
  });

  it("exports the account in pages that follow each other's last row, as the whole register reads", async () => {
    const whole = await ipc(host, "list_transactions", { filter: { accountId: longId, search: null, sortBy: "date", sortDir: "desc" } });
    const page = await newPage(browser, WIDE);
    const asked = [];
    page.on("request", (r) => {
      if (r.url().endsWith("/__ipc/invoke/list_transactions")) asked.push(JSON.parse(r.postData()));
    });
    await page.goto(site.pageUrl(longId));
    await rowByPayee(page, "Row 4999").waitFor();
    asked.length = 0;
    await page.getByRole("button", { name: "Export CSV" }).click();
    const toast = page.locator(".qr-toast").first();
    await toast.waitFor();
    assert.equal(await toast.locator(".qr-toast-title").textContent(), "Exported", await toast.locator(".qr-toast-detail").textContent());
    // Every call is one page (at most 5,000 rows, from a cursor), never the whole register.
    assert.ok(asked.length > 1);
    for (const a of asked) assert.ok(a.filter.limit >= 1 && a.filter.limit <= 5000 && a.cursor && "afterId" in a.cursor, JSON.stringify(a));
    const lines = readFileSync(longExportPath, "utf8").split("\r\n");
    assert.equal(lines.length, 3 + 5000 + 1);
    assert.deepEqual(
      lines.slice(3, -1).map((l) => l.split(",").filter((_, i) => i === 0 || i === 2 || i === 7).join(",")),
      whole.transactions.map((t) => `${t.date},${t.payee},${t.balanceAfter.toFixed(2)}`),
    );
    await page.context().close();
  });

  it("pages to a highlighted transaction on page 3, centres it and ends the pulse after 3 s", async () => {
    const found = await ipc(host, "list_transactions", { filter: { accountId: longId, search: "Row 3800", sortBy: "date", sortDir: "desc" } });
    const target = found.transactions.find((t) => t.payee === "Row 3800");
    const page = await newPage(browser, WIDE);
    const offsets = [];
    page.on("request", (r) => {
      if (r.url().endsWith("/__ipc/invoke/list_transactions")) offsets.push(JSON.parse(r.postData()).filter.offset);
    });
    await page.goto(site.pageUrl(longId, { highlight: String(target.id) }));
    const row = page.locator(`[data-testid="register-row"][data-id="${target.id}"]`);
    await row.waitFor();
    await page.waitForFunction((id) => document.querySelector(`[data-testid="register-row"][data-id="${id}"]`)?.classList.contains("qr-pulse"), target.id);
    assert.deepEqual(offsets, [0, 500, 1000]);
    const box = await row.boundingBox();
    const list = await page.getByTestId("register-list").boundingBox();
    assert.ok(Math.abs(box.y + box.height / 2 - (list.y + list.height / 2)) < 40, "centred in the list");
    await page.waitForFunction((id) => !document.querySelector(`[data-testid="register-row"][data-id="${id}"]`)?.classList.contains("qr-pulse"), target.id, {
      timeout: 6000,
    });
    await page.context().close();
  });
});

describe("register in the program's own page", () => {
  let browser;
  let host;
  before(async () => {
    host = await startServe();
    await newLedger(host);
    const a = await createAccount(host, "Household");
    await createAccount(host, "Rainy Day", "savings");
    await ipc(host, "create_transaction", {
      input: { accountId: a.id, date: "2026-03-01", payee: "Bakery", memo: null, checkNumber: null, categoryId: null, amount: -7.25, transferToAccountId: null, splits: null },
    });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("opens from the shell's dashboard and switches accounts from the sidebar", async () => {
    const page = await newPage(browser, WIDE);
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(host.url);
    await page.getByTestId("dashboard").waitFor({ timeout: 20000 });
    await page.getByTestId("sidebar-account").filter({ hasText: "Household" }).click();
    await page.getByTestId("register").getByRole("heading", { name: "Household" }).waitFor();
    await rowByPayee(page, "Bakery").waitFor();
    assert.equal((await gridRows(page))[0].balance, "-7.25");
    await page.getByTestId("sidebar-account").filter({ hasText: "Rainy Day" }).click();
    await page.getByTestId("register").getByRole("heading", { name: "Rainy Day" }).waitFor();
    await page.getByText("No transactions yet").waitFor();
    assert.deepEqual(errors, []);
    await page.context().close();
  });
});
