// Budgets and savings goals in Chromium against `quillora --serve` on a ledger made through the
// commands: a target typed once for six months, auto-fill from a spending history, clear all,
// the forecast prompt and the CSV file; goal cards and the goal dialog.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser, newPage, startServe, TIME_ZONE } from "./support.mjs";
import { createAccount, ipc, newLedger } from "./register-support.mjs";
import { toastTitled } from "./shell-support.mjs";
import { focusLandsIn } from "./app-support.mjs";

function localToday() {
  return new Date(new Date().toLocaleString("en-US", { timeZone: TIME_ZONE }));
}
const two = (n) => String(n).padStart(2, "0");
function month(offset) {
  const t = localToday();
  const d = new Date(t.getFullYear(), t.getMonth() + offset, 1);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}`;
}
function isoDay(offset) {
  const t = localToday();
  const d = new Date(t.getFullYear(), t.getMonth(), t.getDate() + offset);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

describe("budgets on the real backend", () => {
  const exportDir = mkdtempSync(join(tmpdir(), "quillora-budget-export-"));
  const exportPath = join(exportDir, "budget.csv");
  let host;
  let browser;
  let page;
  let groceries;
  let dining;
  let home;
  const screen = () => page.getByTestId("budgets-screen");
  const grid = () => screen().getByTestId("budget-grid");
  const budgetsOf = async (categoryId) => {
    const g = await ipc(host, "budget_vs_actuals", { dateFrom: month(0), dateTo: month(5) });
    return g.expenseRows.find((r) => r.categoryId === categoryId)?.budgeted ?? [];
  };

  before(async () => {
    host = await startServe({ dialogAnswers: [exportPath] });
    await newLedger(host);
    const checking = await createAccount(host, "Everyday Checking", "checking", { currentBalance: 2000 });
    groceries = await ipc(host, "create_category", { input: { name: "Groceries", categoryType: "expense" } });
    dining = await ipc(host, "create_category", { input: { name: "Dining", categoryType: "expense" } });
    // Three months of dining: 30, 60 and 90, an average of 60.
    for (const [back, amount] of [[1, 30], [2, 60], [3, 90]]) {
      await ipc(host, "create_transaction", { input: { accountId: checking.id, date: `${month(-back)}-10`, payee: "Bistro", amount: -amount, categoryId: dining.id } });
    }
    await ipc(host, "create_transaction", { input: { accountId: checking.id, date: isoDay(0), payee: "Market", amount: -1, categoryId: groceries.id } });
    // Home has a sub-category, and its upkeep is booked on Home itself: 45 a month.
    home = await ipc(host, "create_category", { input: { name: "Home", categoryType: "expense" } });
    await ipc(host, "create_category", { input: { name: "Power", categoryType: "expense", parentId: home.id } });
    for (const back of [1, 2, 3]) {
      await ipc(host, "create_transaction", { input: { accountId: checking.id, date: `${month(-back)}-12`, payee: "Hardware", amount: -45, categoryId: home.id } });
    }
    browser = await launchBrowser();
    page = await newPage(browser, { viewport: { width: 1280, height: 900 } });
    await page.goto(host.url);
    await page.getByTestId("main-layout").waitFor({ timeout: 20000 });
    await page.getByRole("button", { name: "Budgets" }).click();
    await grid().waitFor();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
    rmSync(exportDir, { recursive: true, force: true });
  });

  it("types a target once and reads it back in all six months", async () => {
    await grid().getByRole("button", { name: /^Monthly budget for Groceries/ }).click();
    const input = grid().getByLabel("Monthly budget for Groceries");
    await page.keyboard.type("150.456");
    assert.equal(await input.inputValue(), "150.45");
    await page.keyboard.press("Enter");
    await grid().getByRole("button", { name: "Monthly budget for Groceries: 150.45" }).waitFor();
    assert.deepEqual(await budgetsOf(groceries.id), [150.45, 150.45, 150.45, 150.45, 150.45, 150.45]);
    // Escape leaves the target as it was.
    await grid().getByRole("button", { name: /^Monthly budget for Groceries/ }).click();
    await page.keyboard.type("9");
    await page.keyboard.press("Escape");
    await grid().getByRole("button", { name: "Monthly budget for Groceries: 150.45" }).waitFor();
  });

  it("asks to include budget items in the forecast once budgets exist", async () => {
    const prompt = screen().getByRole("region", { name: "Budget items in forecast" });
    await prompt.getByText("Include budget items in your cash flow forecast?").waitFor();
    await prompt.getByRole("button", { name: "Not now" }).click();
    await prompt.waitFor({ state: "detached" });
    const box = screen().getByLabel("Include budget items in forecast");
    assert.equal(await box.isChecked(), false);
    await box.click();
    await toastTitled(page, "Budget items are now in your forecast").waitFor();
    await page.waitForFunction(() => document.querySelector('input[type="checkbox"]')?.checked === true);
  });

  it("auto-fills from the three-month average without overwriting targets", async () => {
    await screen().getByRole("button", { name: "Auto-fill budgets from spending averages" }).click();
    const dialog = page.getByRole("dialog", { name: "Auto-Fill Budgets" });
    await dialog.getByRole("button", { name: "Auto-Fill" }).click();
    await grid().getByRole("button", { name: "Monthly budget for Dining: 60.00" }).waitFor();
    assert.deepEqual(await budgetsOf(groceries.id), [150.45, 150.45, 150.45, 150.45, 150.45, 150.45]);
  });

  it("shows the budget auto-fill gave a parent on its row, counted in the totals, and edits it there", async () => {
    await grid().getByRole("button", { name: "Monthly budget for Home itself: 45.00" }).waitFor();
    assert.deepEqual(await budgetsOf(home.id), [45, 45, 45, 45, 45, 45]);
    const g = await ipc(host, "budget_vs_actuals", { dateFrom: month(0), dateTo: month(5) });
    const leaves = g.expenseRows.filter((r) => !r.isParent).reduce((s, r) => s + r.budgeted[0], 0);
    assert.ok(Math.abs(g.expenseTotalsBudgeted[0] - (leaves + 45)) < 1e-9, `${g.expenseTotalsBudgeted[0]} vs ${leaves} + 45`);
    const prefs = await ipc(host, "get_budget_forecast_prefs", {});
    assert.equal(prefs.budgetCents, Math.round(g.expenseTotalsBudgeted[0] * 100));

    await grid().getByRole("button", { name: "Monthly budget for Home itself: 45.00" }).click();
    await page.keyboard.type("50");
    await page.keyboard.press("Enter");
    await grid().getByRole("button", { name: "Monthly budget for Home itself: 50.00" }).waitFor();
    assert.deepEqual(await budgetsOf(home.id), [50, 50, 50, 50, 50, 50]);
  });

  it("writes the grid as CSV through the save dialog", async () => {
    await screen().getByRole("button", { name: "Export CSV" }).click();
    await toastTitled(page, "Exported").waitFor();
    const text = readFileSync(exportPath, "utf8").replace(/^\uFEFF/, "");
    const lines = text.split("\r\n");
    assert.equal(lines[0].split(",").slice(0, 3).join(","), `Category,Section,${month(0)} Budget`);
    assert.ok(lines.some((l) => l.startsWith("Groceries,Expense,150.45,")), text);
    assert.ok(lines.some((l) => l.startsWith("Home,Expense,50.00,")), text);
    assert.ok(lines.some((l) => l.startsWith("Total Income,,")), text);
  });

  it("clears every target after asking", async () => {
    await grid().getByRole("button", { name: "Clear all budgets" }).click();
    const dialog = page.getByRole("dialog", { name: "Clear all budgets?" });
    await dialog.getByRole("button", { name: "Clear All" }).click();
    await page.locator(".qr-toast-title", { hasText: /^Removed \d+ budget targets$/ }).waitFor();
    await grid().getByRole("button", { name: "Monthly budget for Groceries: none" }).waitFor();
    assert.deepEqual(await budgetsOf(groceries.id), [0, 0, 0, 0, 0, 0]);
  });
});

describe("savings goals on the real backend", () => {
  let host;
  let browser;
  let page;
  const screen = () => page.getByTestId("goals-screen");
  const card = (name) => screen().locator("li", { hasText: name });

  before(async () => {
    host = await startServe();
    await newLedger(host);
    const savings = await createAccount(host, "Rainy Day", "savings", { currentBalance: 500 });
    await ipc(host, "create_savings_goal", { input: { name: "Emergency fund", accountId: savings.id, targetAmount: 2000, targetDate: null } });
    await ipc(host, "create_savings_goal", { input: { name: "Bike", accountId: savings.id, targetAmount: 400, targetDate: null } });
    await ipc(host, "create_savings_goal", { input: { name: "Trip", accountId: savings.id, targetAmount: 1000, targetDate: isoDay(-3) } });
    browser = await launchBrowser();
    page = await newPage(browser, { viewport: { width: 1280, height: 900 } });
    await page.goto(host.url);
    await page.getByTestId("main-layout").waitFor({ timeout: 20000 });
    await page.getByRole("button", { name: "Goals" }).click();
    await screen().getByRole("heading", { name: "Savings Goals" }).waitFor();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("shows progress, Achieved and a passed target date", async () => {
    await card("Emergency fund").getByText("500.00 of 2,000.00").waitFor();
    await card("Emergency fund").getByText("25%").waitFor();
    await card("Emergency fund").getByText("No target date").waitFor();
    await card("Bike").getByText("Achieved").waitFor();
    await card("Bike").getByText("100%").waitFor();
    await card("Trip").getByText("Target date passed").waitFor();
  });

  it("creates a goal with a date, and shows a refusal inside the dialog", async () => {
    await screen().getByRole("button", { name: "New Goal" }).first().click();
    const dialog = page.getByRole("dialog", { name: "New Goal" });
    await focusLandsIn(dialog.getByLabel("Name"));
    await page.keyboard.type("Laptop");
    await dialog.getByLabel("Target amount").fill("0");
    await dialog.getByText("Target amount must be greater than zero.").waitFor();
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.getByRole("alert").getByText("Target amount must be greater than zero").waitFor();
    await dialog.getByLabel("Target amount").fill("1500");
    await dialog.getByLabel("Target date (optional)").fill(isoDay(0));
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached" });
    // Due today: twice the missing 1,000.00 per month.
    await card("Laptop").getByText(/^Save 2,000\.00\/month to reach this by /).waitFor();
  });

  it("deletes a goal after asking", async () => {
    await card("Trip").getByRole("button", { name: "Delete goal" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete goal?" });
    await dialog.getByText('Delete goal "Trip"? This only removes the goal, not any money or transactions.').waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await card("Trip").waitFor({ state: "detached" });
  });
});

describe("a budget grid longer than its view", () => {
  const LONG_NAME = "Cost 02 home maintenance, repairs and garden supplies";
  let host;
  let browser;
  let page;
  const grid = () => page.getByTestId("budget-grid");

  before(async () => {
    host = await startServe();
    await newLedger(host);
    const checking = await createAccount(host, "Everyday Checking", "checking", { currentBalance: 5000 });
    // Rows in name order; the grid's first frame draws about the first thirty.
    let spent;
    for (let i = 1; i <= 60; i++) {
      const name = i === 2 ? LONG_NAME : `Cost ${String(i).padStart(2, "0")}`;
      const c = await ipc(host, "create_category", { input: { name, categoryType: "expense" } });
      await ipc(host, "set_budget", { input: { categoryId: c.id, month: month(0), amount: 100 } });
      if (i === 45) spent = c;
    }
    // The only category spent against, so the dashboard lists it first.
    await ipc(host, "create_transaction", { input: { accountId: checking.id, date: isoDay(0), payee: "Shop", amount: -90, categoryId: spent.id } });
    browser = await launchBrowser();
    page = await newPage(browser, { viewport: { width: 1280, height: 900 } });
    await page.goto(host.url);
    await page.getByTestId("dashboard").waitFor({ timeout: 20000 });
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("opens from the dashboard on a category far down, scrolled to the middle of the view", async () => {
    await page.getByTestId("budget-bar").filter({ hasText: "Cost 45" }).click();
    const row = grid().locator("tr", { hasText: "Cost 45" });
    await row.waitFor();
    assert.match(await row.getAttribute("class"), /animate-pulse/);
    // The smooth scroll settles with the row about halfway down the panel.
    await page.waitForFunction(() => {
      const r = [...document.querySelectorAll('[data-testid="budget-grid"] tbody tr')].find((t) => t.textContent.startsWith("Cost 45"));
      const box = document.querySelector('[data-testid="budget-grid"]').parentElement.getBoundingClientRect();
      if (!r) return false;
      const mid = (r.getBoundingClientRect().top + r.getBoundingClientRect().bottom) / 2;
      return Math.abs(mid - (box.top + box.bottom) / 2) < 60;
    });
  });

  it("keeps a long name on one line, whole in its title", async () => {
    await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "Dashboard", exact: true }).click();
    await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "Budgets", exact: true }).click();
    const cell = grid().locator("td", { hasText: LONG_NAME });
    await cell.waitFor();
    assert.equal(await cell.getAttribute("title"), LONG_NAME);
    const heights = await grid().locator("tr", { hasText: /^Cost 0[13]\d/ }).evaluateAll((rows) => rows.map((r) => r.getBoundingClientRect().height));
    const longRow = await grid().locator("tr", { hasText: LONG_NAME }).evaluate((r) => r.getBoundingClientRect().height);
    assert.equal(heights.length, 2);
    assert.ok(Math.abs(longRow - heights[0]) < 1, `the long name's row is ${longRow} px high, its neighbours ${heights}`);
  });

  it("commits an edit scrolled out of view when another cell is edited", async () => {
    await grid().getByRole("button", { name: /^Monthly budget for Cost 01/ }).click();
    await page.keyboard.type("42");
    await page.evaluate(() => (document.querySelector('[data-testid="budget-grid"]').parentElement.scrollTop = 100000));
    await grid().getByRole("button", { name: /^Monthly budget for Cost 60/ }).click();
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => {
      const sc = document.querySelector('[data-testid="budget-grid"]').parentElement;
      sc.scrollTop = 0;
      return !!document.querySelector('[aria-label="Monthly budget for Cost 01: 42.00"]');
    });
  });

  it("Tab walks the budget cells past the rows first drawn", async () => {
    await grid().getByRole("button", { name: /^Monthly budget for Cost 01/ }).focus();
    const names = [];
    for (let i = 0; i < 59; i++) {
      await page.keyboard.press("Tab");
      names.push(await page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? ""));
    }
    assert.equal(names[0], `Monthly budget for ${LONG_NAME}: 100.00`);
    assert.equal(names.at(-1), "Monthly budget for Cost 60: 100.00");
  });
});
