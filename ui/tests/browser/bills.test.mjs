// Bills & Projections in Chromium against `quillora --serve` on a ledger made through the
// commands: overdue and upcoming bills, entering, one-off edits, skips and batches, the
// calendar, the projection chart, and the bill manager with Find Recurring.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, newPage, startServe, TIME_ZONE } from "./support.mjs";
import { createAccount, ipc, newLedger } from "./register-support.mjs";
import { toastTitled } from "./shell-support.mjs";

/** The date `offset` days from today in the tests' time zone, as "YYYY-MM-DD". */
function isoDay(offset = 0) {
  const now = new Date(new Date().toLocaleString("en-US", { timeZone: TIME_ZONE }));
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset);
  const two = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}
const us = (iso) => {
  const [y, m, d] = iso.split("-");
  return `${Number(m)}/${Number(d)}/${y}`;
};

describe("bills and projections on the real backend", () => {
  let host;
  let browser;
  let page;
  let checking;
  let savings;
  const bills = {};

  const screen = () => page.getByTestId("bills-screen");
  const overdue = () => screen().getByRole("region", { name: "Overdue" });
  const upcoming = () => screen().getByRole("region", { name: "Upcoming" });
  const row = (panel, payee) => panel.locator("tr", { hasText: payee });
  const openBills = async () => {
    await page.getByRole("button", { name: "Bills & Projections" }).click();
    await screen().waitFor();
  };

  before(async () => {
    host = await startServe();
    await newLedger(host);
    checking = await createAccount(host, "Everyday Checking", "checking", { currentBalance: 1500 });
    savings = await createAccount(host, "Rainy Day", "savings", { currentBalance: 300 });
    const make = async (key, input) => {
      bills[key] = await ipc(host, "create_recurring_bill", { input: { accountId: checking.id, intervalCount: 1, frequency: "monthly", ...input } });
    };
    await make("phone", { payee: "Phone", amount: -45, startDate: isoDay(-1), endDate: isoDay(-1) });
    await make("water", { payee: "Water", amount: -30, startDate: isoDay(-2), endDate: isoDay(-2) });
    await make("gym", { payee: "Gym", amount: -25.5, startDate: isoDay(3), endDate: isoDay(3) });
    await make("paycheck", { payee: "Paycheck", amount: 2000, startDate: isoDay(10), endDate: isoDay(10) });
    await make("rent", { payee: "Rent", amount: -1000, startDate: isoDay(5), endDate: isoDay(5) });
    await ipc(host, "create_recurring_bill", { input: { accountId: savings.id, payee: "Savings interest", amount: 1.25, frequency: "monthly", intervalCount: 1, startDate: isoDay(4) } });
    // A bill 31 days behind today is outside the list's window.
    await make("old", { payee: "Ancient bill", amount: -5, startDate: isoDay(-31), endDate: isoDay(-31) });
    browser = await launchBrowser();
    page = await newPage(browser, { viewport: { width: 1280, height: 900 } });
    await page.goto(host.url);
    await page.getByTestId("main-layout").waitFor({ timeout: 20000 });
    await openBills();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("lists overdue and upcoming bills with their counts, ages and the scope note", async () => {
    await overdue().getByRole("heading", { name: "Overdue (2)" }).waitFor();
    assert.match(await row(overdue(), "Phone").innerText(), /\(1d ago\)/);
    assert.match(await row(overdue(), "Water").innerText(), /\(2d ago\)/);
    assert.match(await row(overdue(), "Phone").innerText(), /—/);
    assert.equal(await screen().getByText("Ancient bill").count(), 0);
    await screen().getByRole("tab", { name: "Upcoming (3)" }).waitFor();
    await upcoming().getByRole("heading", { name: "Upcoming Bills & Income (30 days)" }).waitFor();
    await upcoming().getByText("Showing bills for Everyday Checking. 1 active bill on other accounts is not listed here.").waitFor();
    // The balance after a row is the projection's end-of-day balance of that date (the
    // overdue bills count as due).
    assert.match(await row(upcoming(), "Gym").innerText(), /1,399\.50/);
    const cards = screen().getByTestId("summary-cards");
    assert.match(await cards.innerText(), /Current Balance\s+1,500\.00/i);
    assert.match(await cards.innerText(), new RegExp(`Next Income\\s+${us(isoDay(10))}`, "i"));
  });

  it("enters one bill with a changed amount: its register row and the cards after it", async () => {
    await row(overdue(), "Phone").getByRole("button", { name: "Enter into ledger" }).click();
    const dialog = page.getByRole("dialog", { name: 'Enter "Phone"' });
    const amount = dialog.getByLabel("Amount (payment)");
    assert.equal(await amount.inputValue(), "45.00");
    assert.equal(await amount.evaluate((el) => el === document.activeElement && el.selectionStart === 0 && el.selectionEnd === el.value.length), true);
    await page.keyboard.type("47.5");
    await dialog.getByText("Paid from account: Everyday Checking").waitFor();
    await dialog.getByRole("button", { name: "Enter into ledger" }).click();
    await dialog.waitFor({ state: "detached" });
    await overdue().getByRole("heading", { name: "Overdue (1)" }).waitFor();
    await screen().getByTestId("summary-cards").getByText("1,452.50").first().waitFor();
    const page1 = await ipc(host, "list_transactions", { filter: { accountId: checking.id, search: null, sortBy: "date", sortDir: "desc" }, limit: 50, offset: 0 });
    const rows = page1.transactions ?? page1;
    const phone = rows.find((t) => t.payee === "Phone");
    assert.equal(phone.amount, -47.5);
    assert.equal(phone.date, isoDay(-1));
  });

  it("edits one instance and skips another", async () => {
    await row(upcoming(), "Gym").getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Edit this instance..." }).click();
    const edit = page.getByRole("dialog", { name: "Edit this instance" });
    await edit.getByLabel("Amount").fill("-30.00");
    await edit.getByLabel("Payee (blank = use template default)").fill("Gym (annual fee)");
    await edit.getByRole("button", { name: "Save changes" }).click();
    await edit.waitFor({ state: "detached" });
    await row(upcoming(), "Gym (annual fee)").getByText("-30.00").waitFor();

    // Text that is no amount neither saves nor resets the stored override.
    await row(upcoming(), "Gym (annual fee)").getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: "Edit this instance..." }).click();
    await edit.waitFor();
    for (const typed of ["(95.10)", "abc"]) {
      await edit.getByLabel("Amount").fill(typed);
      await edit.getByText("Enter an amount like 1,234.56").waitFor();
      assert.equal(await edit.getByRole("button", { name: "Save changes" }).isDisabled(), true, typed);
      await edit.getByLabel("Amount").press("Enter");
      assert.equal(await edit.isVisible(), true);
    }
    await page.keyboard.press("Escape");
    await edit.waitFor({ state: "detached" });
    const listed = await ipc(host, "list_upcoming_occurrences", { accountId: checking.id, windowStart: isoDay(-1), windowEnd: isoDay(30) });
    assert.equal(listed.find((o) => o.payee === "Gym (annual fee)")?.amount, -30);

    await row(overdue(), "Water").getByRole("button", { name: "Skip this one (won't count in projection)" }).click();
    const confirm = page.getByRole("dialog", { name: "Skip this occurrence?" });
    await confirm.getByText(`"Water" on ${us(isoDay(-2))} will be skipped`, { exact: false }).waitFor();
    await confirm.getByRole("button", { name: "Skip" }).click();
    await overdue().waitFor({ state: "detached" });
  });

  it("enters a batch where one row was entered meanwhile", async () => {
    await upcoming().getByLabel("Select all upcoming").check();
    await upcoming().getByRole("button", { name: "Enter selected (3)" }).waitFor();
    // Entered behind the screen's back: the batch leaves it alone.
    await ipc(host, "enter_occurrence", { input: { recurringBillId: bills.rent.id, occurrenceDate: isoDay(5) } });
    await upcoming().getByRole("button", { name: "Enter selected (3)" }).click();
    const confirm = page.getByRole("dialog", { name: "Enter selected upcoming bills?" });
    await confirm.getByText("Enter 3 bills into your registers, dated on their due dates?", { exact: false }).waitFor();
    await confirm.getByText("Total: 970.00", { exact: false }).waitFor();
    await confirm.getByRole("button", { name: "Enter" }).click();
    await toastTitled(page, "Entered 2 bills into your registers").waitFor();
    await page.getByText("1 was already entered or skipped.").waitFor();
    await upcoming().getByText("No bills scheduled in this window. Add recurring bills to project them here.").waitFor();
  });

  it("shows the calendar month, moves away and back with Today", async () => {
    await screen().getByRole("tab", { name: "Calendar" }).click();
    const cal = screen().getByTestId("bills-calendar");
    const now = new Date(`${isoDay(0)}T12:00:00`);
    const title = now.toLocaleDateString("en-US", { month: "long", year: "numeric" });
    await cal.getByRole("heading", { name: title }).waitFor();
    const today = cal.getByRole("button", { name: "Today" });
    assert.equal(await today.isDisabled(), true);
    assert.equal(await screen().getByRole("group", { name: "Window" }).count(), 0);
    await cal.getByRole("button", { name: "Next month" }).click();
    await cal.getByRole("heading", { name: title }).waitFor({ state: "detached" });
    await cal.getByRole("button", { name: "Today" }).click();
    await cal.getByRole("heading", { name: title }).waitFor();
    // The entered phone bill stays on its day, muted.
    const day = cal.getByTestId(`day-${isoDay(-1)}`);
    if (isoDay(-1).slice(0, 7) === isoDay(0).slice(0, 7) || (await day.count()) > 0) {
      // It shows what was entered (47.50), not the bill's 45.00.
      assert.match(await day.innerText(), /Phone[\s\S]*-47\.50/);
      assert.doesNotMatch(await day.innerText(), /45\.00/);
      await day.click();
      const pop = page.getByRole("dialog", { name: us(isoDay(-1)) });
      await pop.getByText("Entered").waitFor();
      await pop.getByText("-47.50").waitFor();
      await page.keyboard.press("Escape");
      await pop.waitFor({ state: "detached" });
    }
  });

  it("draws the chart with its axis labels and the two marked balances", async () => {
    await screen().getByRole("tab", { name: "Chart" }).click();
    await screen().getByRole("heading", { name: "30-Day Balance Projection" }).waitFor();
    const chart = screen().getByTestId("projection-chart");
    await chart.getByTestId("chart-y-tick").first().waitFor({ state: "attached" });
    const yTicks = await chart.getByTestId("chart-y-tick").allTextContents();
    assert.ok(yTicks.includes("0"), `y ticks ${yTicks}`);
    assert.ok(yTicks.some((t) => /k$/.test(t)), `y ticks ${yTicks}`);
    const xTicks = await chart.getByTestId("chart-x-tick").allTextContents();
    assert.ok(xTicks.every((t) => /^\d{1,2}\/\d{1,2}\/\d{4}$/.test(t)), `x ticks ${xTicks}`);
    // Now 1,500 − 47.50 (phone) − 30 (gym) − 1,000 (rent) = 422.50 after today; +2,000 with the paycheck.
    const labels = await chart.getByTestId("projection-label").allTextContents();
    assert.ok(labels.includes("2,422.50"), `labels ${labels}`);
    assert.ok(labels.includes("422.50"), `labels ${labels}`);
    await screen().getByText("Hover any point for the projected balance on that date").waitFor();
  });

  it("all accounts mode replaces the cards and lists every account's bills", async () => {
    await screen().getByRole("tab", { name: /^Upcoming/ }).click();
    await screen().getByLabel("Account").selectOption({ label: "All accounts" });
    await screen().getByText("Summary cards and running balances are per account. Pick an account above to see them.").waitFor();
    await upcoming().getByText("Showing bills for all accounts.").waitFor();
    await row(upcoming(), "Savings interest").getByText("Rainy Day").waitFor();
    await screen().getByLabel("Account").selectOption({ label: "Everyday Checking" });
  });
});

describe("the bill manager on the real backend", () => {
  let host;
  let browser;
  let page;
  let checking;
  const screen = () => page.getByTestId("bills-screen");
  const table = () => screen().getByTestId("bills-table");
  const payees = async () => (await table().locator("tbody tr td:nth-child(2)").allTextContents()).map((t) => t.trim());

  before(async () => {
    host = await startServe();
    await newLedger(host);
    checking = await createAccount(host, "Everyday Checking", "checking", { currentBalance: 900 });
    await createAccount(host, "Rainy Day", "savings", { currentBalance: 100 });
    for (const back of [90, 60, 30]) {
      await ipc(host, "create_transaction", { input: { accountId: checking.id, date: isoDay(-back), payee: "Streamflix", amount: -12.99 } });
    }
    await ipc(host, "create_recurring_bill", {
      input: { accountId: checking.id, payee: "Insurance", amount: -80, frequency: "monthly", intervalCount: 3, startDate: isoDay(20) },
    });
    await ipc(host, "create_recurring_bill", {
      input: { accountId: checking.id, payee: "Allowance", amount: -10, frequency: "biweekly", intervalCount: 2, startDate: isoDay(2) },
    });
    browser = await launchBrowser();
    page = await newPage(browser, { viewport: { width: 1280, height: 900 } });
    await page.goto(host.url);
    await page.getByTestId("main-layout").waitFor({ timeout: 20000 });
    await page.getByRole("button", { name: "Bills & Projections" }).click();
    await screen().getByRole("tab", { name: "Manage Bills" }).click();
    await table().waitFor();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("labels cadences and sorts by payee, then by amount both ways", async () => {
    assert.deepEqual(await payees(), ["Allowance", "Insurance"]);
    await table().locator("tr", { hasText: "Insurance" }).getByText("Every 3 months").waitFor();
    await table().locator("tr", { hasText: "Allowance" }).getByText("Every 4 weeks").waitFor();
    await table().getByRole("button", { name: "Amount" }).click();
    assert.deepEqual(await payees(), ["Insurance", "Allowance"]);
    await table().getByRole("button", { name: "Amount ▲" }).click();
    assert.deepEqual(await payees(), ["Allowance", "Insurance"]);
    await table().getByRole("button", { name: "Payee" }).click();
  });

  it("creates a bill from the form with a day of month", async () => {
    await screen().getByRole("button", { name: "New Bill" }).click();
    const form = page.getByRole("dialog", { name: "New Recurring Bill" });
    const create = form.getByRole("button", { name: "Create" });
    assert.equal(await create.isDisabled(), true);
    await form.getByLabel("Payee").fill("Electric");
    await form.getByLabel("Amount").fill("64.10");
    await form.getByLabel("Day of month").selectOption({ label: "Last day" });
    await create.click();
    await form.waitFor({ state: "detached" });
    const r = table().locator("tr", { hasText: "Electric" });
    await r.getByText("Monthly on the Last day").waitFor();
    await r.getByText("-64.10").waitFor();
  });

  it("deactivates a bill from its checkbox and from the menu", async () => {
    const r = table().locator("tr", { hasText: "Insurance" });
    await r.getByLabel("Active: Insurance").click();
    await page.waitForFunction(() => {
      const row = [...document.querySelectorAll('[data-testid="bills-table"] tbody tr')].find((tr) => tr.textContent.includes("Insurance"));
      return row && row.className.includes("opacity-50");
    });
    assert.equal(await r.getByRole("button", { name: /^Skip the/ }).isDisabled(), true);
    await r.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Activate" }).click();
    await r.getByLabel("Active: Insurance").waitFor();
    await page.waitForFunction(() => document.querySelector('[aria-label="Active: Insurance"]')?.checked === true);
  });

  it("finds a monthly charge in the history and adds it as a bill", async () => {
    await screen().getByRole("button", { name: "Find Recurring" }).click();
    const dialog = page.getByRole("dialog", { name: "Find Recurring" });
    const s = dialog.locator("tr", { hasText: "Streamflix" });
    await s.getByText("x3").waitFor();
    await dialog.getByText("1 suggestion").waitFor();
    await s.getByRole("button", { name: "Add as recurring bill" }).click();
    await s.getByText("Added ✓").waitFor();
    await dialog.getByRole("button", { name: "Close" }).last().click();
    await dialog.waitFor({ state: "detached" });
    await table().locator("tr", { hasText: "Streamflix" }).getByText("-12.99").waitFor();
  });
});

describe("the summary cards in a narrow window", () => {
  let host;
  let browser;
  before(async () => {
    host = await startServe();
    await newLedger(host);
    await createAccount(host, "Everyday Checking", "checking", { currentBalance: -287921.25 });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("widen for a large figure rather than letting it spill out", async () => {
    const page = await newPage(browser, { viewport: { width: 800, height: 600 } });
    await page.goto(host.url);
    await page.getByTestId("main-layout").waitFor({ timeout: 20000 });
    await page.getByRole("button", { name: "Bills & Projections" }).click();
    const cards = page.getByTestId("summary-cards");
    await cards.getByText("-287,921.25").first().waitFor();
    const spilled = await cards.evaluate((box) =>
      [...box.children].filter((card) => card.scrollWidth > card.clientWidth).map((card) => card.textContent),
    );
    assert.deepEqual(spilled, []);
  });
});

describe("a long overdue list above the upcoming bills", () => {
  let host;
  let browser;
  const weekly = [];
  before(async () => {
    host = await startServe();
    await newLedger(host);
    const checking = await createAccount(host, "Everyday Checking", "checking", { currentBalance: 5000 });
    // Ten weekly bills from four weeks back: 40 overdue rows, taller than the window, push the
    // upcoming panel below it.
    for (let k = 1; k <= 10; k++) {
      weekly.push(
        await ipc(host, "create_recurring_bill", {
          input: { accountId: checking.id, payee: `Weekly ${k}`, amount: -k, frequency: "weekly", intervalCount: 1, startDate: isoDay(-28) },
        }),
      );
    }
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("draws the upcoming rows once the panel is scrolled into view, down to the window's last day", async () => {
    const page = await newPage(browser, { viewport: { width: 1280, height: 900 } });
    await page.goto(host.url);
    await page.getByTestId("main-layout").waitFor({ timeout: 20000 });
    await page.getByRole("button", { name: "Bills & Projections" }).click();
    const screen = page.getByTestId("bills-screen");
    await screen.getByRole("heading", { name: "Overdue (40)" }).waitFor();
    await screen.getByRole("tab", { name: "Upcoming (50)" }).waitFor();
    const upcoming = screen.getByRole("region", { name: "Upcoming" });
    const occurrence = (bill, offset) => upcoming.getByTestId(`occurrence-${bill.id}-${isoDay(offset)}`);
    assert.equal(await upcoming.evaluate((s) => s.getBoundingClientRect().top > window.innerHeight), true);
    await upcoming.getByRole("heading", { name: "Upcoming Bills & Income (30 days)" }).scrollIntoViewIfNeeded();
    await occurrence(weekly[0], 0).waitFor();
    assert.match(await occurrence(weekly[0], 0).innerText(), new RegExp(`${us(isoDay(0)).replace(/\//g, "\\/")}[\\s\\S]*Weekly 1[\\s\\S]*-1\\.00`));
    await screen.evaluate((s) => s.parentElement.scrollTo(0, s.parentElement.scrollHeight));
    await occurrence(weekly[9], 28).waitFor();
    assert.equal(await occurrence(weekly[9], 28).isVisible(), true);
  });
});
