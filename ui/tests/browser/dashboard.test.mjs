// The dashboard against the real backend: the start view of an unlock, its figures beside the
// commands' answers, the bill sections and a skip, the spending fold, the budget bars, the
// cash-flow months and a bar opening its month in review, a recent row opening its register, the
// welcome doors and no checking.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { openApp } from "./app-support.mjs";
import { TIME_ZONE } from "./support.mjs";

const iso = (d) => new Intl.DateTimeFormat("en-CA", { timeZone: TIME_ZONE }).format(d);
const daysFrom = (n) => iso(new Date(Date.now() + n * 86_400_000));
const money = (n) => new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(n);

describe("the dashboard on a ledger with a few months of rows", () => {
  let app;
  let page;

  before(async () => {
    app = await openApp({
      accounts: [
        ["Everyday", "checking"],
        ["Rainy Day", "savings"],
        ["Visa", "credit_card"],
      ],
    });
    page = app.page;
    const ids = app.ids;
    const cats = [];
    for (let i = 1; i <= 11; i++) cats.push(await app.call("create_category", { input: { name: `Spend ${String(i).padStart(2, "0")}`, categoryType: "expense" } }));
    const salary = await app.call("create_category", { input: { name: "Salary", categoryType: "income" } });
    const t = (days, payee, amount, categoryId, accountId = ids.Everyday) =>
      app.call("create_transaction", { input: { accountId, date: daysFrom(-days), payee, amount, categoryId } });
    for (let i = 0; i < 11; i++) await t(2 + i, `Shop ${i + 1}`, -(120 - i * 10), cats[i].id);
    await t(40, "Employer", 3000, salary.id);
    await t(70, "Employer", 3000, salary.id);
    await t(1, "Corner Cafe", -4.5, cats[0].id, ids.Visa);
    await t(50, "Furniture", -300, null, ids.Visa);
    await t(60, "Gift", 1000, null, ids["Rainy Day"]);
    const bill = (payee, start, amount) =>
      app.call("create_recurring_bill", { input: { accountId: ids.Everyday, payee, amount, frequency: "monthly", startDate: start, dayOfMonth: Number(start.slice(8, 10)) } });
    await bill("Power Co", daysFrom(-3), -80);
    await bill("Water Works", daysFrom(0), -25);
    await bill("Phone Plan", daysFrom(3), -45);
    const month = daysFrom(0).slice(0, 7);
    await app.call("set_budget", { input: { categoryId: cats[0].id, month, amount: 50 } });
    await app.call("set_budget", { input: { categoryId: cats[1].id, month, amount: 125 } });
    await app.call("set_budget", { input: { categoryId: cats[5].id, month, amount: 400 } });
    await page.reload();
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 }).catch(() => undefined);
  });
  after(async () => app?.close());

  const dash = () => page.getByTestId("dashboard");

  it("is where an unlock starts, with the hero's figures from the account list", async () => {
    await dash().waitFor();
    const accounts = await app.call("list_accounts");
    const b = Object.fromEntries(accounts.map((a) => [a.name, a.balanceThroughToday]));
    const assets = b.Everyday + b["Rainy Day"];
    const net = assets - 300 - 4.5;
    await dash().getByTestId("net-worth").filter({ hasText: money(net) }).waitFor();
    // The account list can land before the dashboard's own read: wait for the week's bills too.
    await dash().getByTestId("hero").filter({ hasText: /Bills This Week\s*-45\.00/ }).waitFor();
    const hero = await dash().getByTestId("hero").innerText();
    assert.match(hero, new RegExp(`Assets\\s+${money(assets).replace(".", "\\.")}`));
    assert.match(hero, /Liabilities\s+-304\.50/);
    assert.match(hero, /Bills This Week\s+-45\.00/);
    await dash().getByTestId("whats-left").waitFor();
  });

  it("singles out the overdue and due-today bills and skips one after confirming", async () => {
    const panel = dash().getByTestId("bills-panel");
    await panel.getByRole("heading", { name: "Bills (1 overdue · next 7 days)" }).waitFor();
    await panel.getByText("Past due. Act now.").waitFor();
    assert.match(await panel.getByTestId("overdue").innerText(), /Power Co[\s\S]*· 3d ago[\s\S]*-80\.00/);
    assert.match(await panel.getByTestId("due-today").innerText(), /Water Works[\s\S]*· Due today/);
    assert.match(await panel.getByTestId("upcoming").innerText(), /Phone Plan/);

    await panel.getByTestId("overdue").getByRole("button", { name: "Skip this one" }).click();
    const confirm = page.getByRole("dialog", { name: "Skip this occurrence?" });
    await confirm.getByText("“Power Co” on", { exact: false }).waitFor();
    await confirm.getByRole("button", { name: "Skip" }).click();
    await panel.getByRole("heading", { name: "Bills (1 due today · next 7 days)" }).waitFor();
    assert.equal(await panel.getByTestId("overdue").count(), 0);
  });

  it("folds spending beyond ten categories into Other and opens Reports on a row", async () => {
    const panel = dash().getByTestId("spending-panel");
    const rows = await app.call("spending_by_category", { dateFrom: daysFrom(-30), dateTo: daysFrom(0), accountId: null });
    assert.equal(rows.length, 11);
    await panel.getByTestId("spending-bar").first().waitFor();
    assert.equal(await panel.getByTestId("spending-bar").count(), 10);
    const total = rows.reduce((s, r) => s + r.amount, 0);
    assert.equal(await panel.getByTestId("spending-total").innerText(), money(total));
    assert.match(await panel.getByTestId("spending-bar").last().innerText(), /Other \(2\)/);

    await panel.getByTestId("spending-bar").filter({ hasText: "Spend 02" }).click();
    const reports = page.getByTestId("reports-screen");
    await reports.getByRole("button", { name: "Period: Last 30 days" }).waitFor();
    await reports.locator(".qr-pulse", { hasText: "Spend 02" }).waitFor();
    await page.getByRole("button", { name: "Dashboard", exact: true }).click();
  });

  it("draws the budget bars by share spent, over budget first", async () => {
    const bars = dash().getByTestId("budget-bar");
    await bars.first().waitFor();
    assert.deepEqual(
      (await bars.allInnerTexts()).map((t) => t.split("\n")[0]),
      ["Spend 01", "Spend 02", "Spend 06"],
    );
    assert.equal(await bars.first().locator("[data-tone]").getAttribute("data-tone"), "over");
    assert.equal(await bars.nth(1).locator("[data-tone]").getAttribute("data-tone"), "near");
  });

  it("enters the bill due today with an adjusted amount and shows the projection", async () => {
    const panel = dash().getByTestId("bills-panel");
    await panel.getByTestId("due-today").getByRole("button", { name: "Enter into ledger" }).click();
    const dialog = page.getByRole("dialog", { name: 'Enter "Water Works"' });
    await dialog.getByLabel("Amount (payment)").fill("27.10");
    await dialog.getByRole("button", { name: "Enter into ledger" }).click();
    await dialog.waitFor({ state: "detached" });
    await panel.getByRole("heading", { name: "Upcoming (next 7 days)" }).waitFor();
    const rows = await app.call("recent_transactions", { limit: 20 });
    assert.ok(rows.some((r) => r.payee === "Water Works" && r.amount === -27.1));
    await dash().getByTestId("recent-row").filter({ hasText: "Water Works" }).waitFor();
    await dash().getByTestId("projection-panel").getByTestId("projection-chart").waitFor();
  });

  it("labels the projection's axes and shows the balance of the day under the pointer", async () => {
    const chart = dash().getByTestId("projection-panel").getByTestId("projection-chart");
    const ticks = (axis) => chart.getByTestId(`chart-${axis}-tick`);
    await ticks("y").first().waitFor({ state: "attached" });
    assert.ok((await ticks("y").allTextContents()).length >= 3);
    const dates = await ticks("x").allTextContents();
    assert.ok(dates.length >= 2 && dates.every((t) => /^\d{1,2}\/\d{1,2}\/\d{4}$/.test(t)), `x ticks ${dates}`);
    const plot = await chart.getByTestId("chart-plot").boundingBox();
    await page.mouse.move(plot.x + plot.width / 2, plot.y + plot.height / 2);
    await page.mouse.move(plot.x + plot.width / 2 + 3, plot.y + plot.height / 2);
    const tip = chart.getByTestId("chart-tip");
    await tip.getByText(/^\d{1,2}\/\d{1,2}\/\d{4}$/).waitFor();
    assert.match(await tip.innerText(), /-?[\d,]+\.\d{2}/);
    await page.mouse.move(0, 0);
    await tip.waitFor({ state: "detached" });
    // The keyboard walks the same days: the first with the right arrow, Enter hides it.
    await chart.getByRole("application", { name: "Balance projection" }).focus();
    await page.keyboard.press("ArrowRight");
    const day = tip.getByText(/^\d{1,2}\/\d{1,2}\/\d{4}$/);
    const first = await day.innerText();
    await page.keyboard.press("ArrowRight");
    await page.waitForFunction((d) => document.querySelector('[data-testid="chart-tip"]')?.textContent?.includes(d) === false, first);
    await page.keyboard.press("Enter");
    await tip.waitFor({ state: "detached" });
  });

  it("sums the cash-flow months and opens a recent row's register on it", async () => {
    const flow = await app.call("income_vs_expense", { dateFrom: `${daysFrom(0).slice(0, 7)}-01`, dateTo: daysFrom(0), accountId: null });
    assert.ok(flow.length >= 1);
    await dash().getByTestId("cash-flow-chart").waitFor();
    const recent = dash().getByTestId("recent-row");
    assert.equal(await recent.count(), 6);
    const cafe = recent.filter({ hasText: "Corner Cafe" });
    assert.match(await cafe.innerText(), /Corner Cafe[\s\S]*· Visa · Spend 01/);
    await cafe.click();
    await page.getByTestId("entry-row").waitFor();
    await page.locator('[data-testid="register-row"]', { hasText: "Corner Cafe" }).waitFor();
  });

  it("opens a cash-flow bar's month in Month in Review", async () => {
    await page.getByRole("button", { name: "Dashboard", exact: true }).click();
    // The first bar is the oldest month with rows, never the previous month the tab starts on.
    const month = daysFrom(-70).slice(0, 7);
    const bar = dash().getByTestId("cash-flow-chart").getByTestId("cash-flow-bar").first();
    await bar.waitFor();
    // Low on the bar, clear of the net line and its zero line drawn over the bars.
    const box = await bar.boundingBox();
    await bar.click({ position: { x: box.width / 2, y: box.height - 4 } });
    const reports = page.getByRole("tab", { name: "Month in Review" });
    await reports.waitFor();
    assert.equal(await reports.getAttribute("aria-selected"), "true");
    assert.equal(await page.getByLabel("Month", { exact: true }).inputValue(), month);
    const m = await app.call("month_in_review", { period: month });
    assert.ok(m.income >= 3000);
    await page.getByRole("heading", { name: m.periodLabel }).waitFor();
    await page.getByText(money(m.income), { exact: true }).first().waitFor();
    await page.getByText(`${m.txnCount} transaction${m.txnCount === 1 ? "" : "s"}`, { exact: false }).waitFor();

    // The keyboard reaches a month too: the left arrow shows the latest, Enter opens the one shown.
    await page.getByRole("button", { name: "Dashboard", exact: true }).click();
    await dash().getByTestId("cash-flow-bar").first().waitFor();
    await dash().getByRole("application", { name: "Income and spending by month" }).focus();
    await page.keyboard.press("ArrowLeft");
    const shown = await dash().getByTestId("cash-flow-chart").getByTestId("chart-tip").locator("div").first().innerText();
    await page.keyboard.press("Enter");
    await reports.waitFor();
    const [y, mo] = (await page.getByLabel("Month", { exact: true }).inputValue()).split("-");
    const names = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
    assert.equal(shown, `${names[Number(mo) - 1]} '${y.slice(2)}`);
    assert.notEqual(`${y}-${mo}`, month);
  });
});

describe("the dashboard of other ledgers", () => {
  it("greets an empty ledger with the three doors", async () => {
    const app = await openApp({});
    try {
      const welcome = app.page.getByTestId("welcome");
      await welcome.getByRole("heading", { name: "Welcome to Quillora. Let's get your money in here." }).waitFor();
      await welcome.getByRole("button", { name: /Start by hand/ }).click();
      await app.page.getByTestId("account-manager").waitFor();
    } finally {
      await app.close();
    }
  });

  it("works without a checking account", async () => {
    const app = await openApp({ accounts: [["Card", "credit_card"]] });
    try {
      await app.call("create_transaction", { input: { accountId: app.ids.Card, date: daysFrom(-45), payee: "Old charge", amount: -50, categoryId: null } });
      await app.page.reload();
      const dash = app.page.getByTestId("dashboard");
      await dash.getByText("Add a checking account to see projections.").waitFor();
      assert.equal(await dash.getByTestId("whats-left").count(), 0);
      await dash.getByTestId("bills-panel").getByText("Nothing scheduled.").waitFor();
      await dash.getByTestId("spending-panel").getByText("No spending in the last 30 days.").waitFor();
      assert.match(await dash.getByTestId("hero").innerText(), /-50\.00/);
    } finally {
      await app.close();
    }
  });
});
