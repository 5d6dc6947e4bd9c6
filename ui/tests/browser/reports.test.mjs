// The Reports screen against the real backend: each tab's figures beside the commands' own
// answers, the presets, the drill drawer's total and the CSV files written.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openApp } from "./app-support.mjs";
import { frames, TIME_ZONE } from "./support.mjs";

const iso = (d) => new Intl.DateTimeFormat("en-CA", { timeZone: TIME_ZONE }).format(d);
const daysAgo = (n) => iso(new Date(Date.now() - n * 86_400_000));
const money = (n) => new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(n);

describe("the reports screen on the real backend", () => {
  const out = mkdtempSync(join(tmpdir(), "quillora-reports-"));
  const csvPath = join(out, "spending.csv");
  let app;
  let page;
  let cat;

  before(async () => {
    app = await openApp({ accounts: [["Everyday", "checking", 500]], serve: { dialogAnswers: [csvPath] } });
    page = app.page;
    const mk = (name, categoryType, extra = {}) => app.call("create_category", { input: { name, categoryType, ...extra } });
    const food = await mk("Food", "expense");
    const groceries = await mk("Groceries", "expense", { parentId: food.id });
    const rent = await mk("Rent", "expense");
    const charity = await mk("Charity", "expense", { taxRelevant: true });
    const salary = await mk("Salary", "income");
    cat = { food, groceries, rent, charity, salary };
    const t = (days, payee, amount, categoryId) =>
      app.call("create_transaction", { input: { accountId: app.ids.Everyday, date: daysAgo(days), payee, amount, categoryId } });
    await t(3, "Fresh Market", -120.5, groceries.id);
    await t(4, "Fresh Market", -79.5, groceries.id);
    await t(5, "Bakery", -30, food.id);
    await t(6, "Landlord", -1000, rent.id);
    await t(7, "Employer", 3000, salary.id);
    await t(8, "Food Bank", -50, charity.id);
    await t(9, "Cash", -10, null);
  });
  after(async () => {
    await app?.close();
    rmSync(out, { recursive: true, force: true });
  });

  const screen = () => page.getByTestId("reports-screen");

  it("opens from the sidebar on Spending by Category with the backend's figures", async () => {
    await page.getByRole("button", { name: "Reports", exact: true }).click();
    await screen().getByTestId("spending-table").waitFor();
    const tree = await app.call("spending_by_category_grouped", { dateFrom: daysAgo(90), dateTo: daysAgo(0), accountId: null });
    const total = tree.reduce((s, n) => s + n.amount, 0);
    assert.equal(total, 1290);
    await screen().getByText(`Total: ${money(total)}`).waitFor();
    const rows = screen().getByTestId("spending-row");
    assert.equal(await rows.count(), tree.length);
    const rent = rows.filter({ hasText: "Rent" });
    assert.match(await rent.innerText(), /1,000\.00/);
    assert.match(await rent.innerText(), /77\.5%/);

    const food = rows.filter({ hasText: "Food" });
    await food.getByRole("button", { name: "Expand" }).click();
    await screen().getByText("(directly in Food)").waitFor();
    assert.equal(await screen().getByTestId("spending-child").count(), 1);
    await screen().getByRole("button", { name: "Expand all" }).click();
    await screen().getByRole("button", { name: "Collapse all" }).click();
    assert.equal(await screen().getByTestId("spending-child").count(), 0);
  });

  it("drills into a category: rows, sum and Escape", async () => {
    await screen().getByRole("button", { name: "Food", exact: true }).click();
    const drawer = page.getByRole("dialog", { name: "Food" });
    await drawer.getByTestId("drill-row").first().waitFor();
    assert.equal(await drawer.getByTestId("drill-row").count(), 3);
    assert.match(await drawer.getByTestId("drill-footer").innerText(), /Sum of shown transactions\s+230\.00/);
    assert.equal(await drawer.getByText("⚠ doesn't match report row").count(), 0);
    await drawer.getByText("· includes sub-categories", { exact: false }).waitFor();
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
  });

  it("exports the spending CSV from what is on screen", async () => {
    await screen().getByRole("button", { name: "Export CSV" }).click();
    await page.locator(".qr-toast-title", { hasText: "Exported" }).waitFor();
    const text = readFileSync(csvPath, "utf8");
    assert.ok(text.startsWith("\uFEFFReport,Spending by Category,"));
    assert.ok(text.includes("\r\nFood,Food (direct),30.00,1,2.3%\r\n"));
    assert.ok(text.includes("\r\nFood,Groceries,200.00,2,15.5%\r\n"));
    assert.ok(text.endsWith(",Total,1290.00\r\n"));
  });

  it("shows the cash-flow grid's net and the latest months of All time", async () => {
    await screen().getByRole("tab", { name: "Cash Flow Grid" }).click();
    await screen().getByTestId("cash-flow-grid").waitFor();
    const today = daysAgo(0);
    // "Last 12 months" is twelve whole months: the first of the month eleven months back.
    const start = new Date(Date.UTC(Number(today.slice(0, 4)), Number(today.slice(5, 7)) - 12, 1));
    const from = start.toISOString().slice(0, 10);
    const g = await app.call("cash_flow_grid", { dateFrom: from, dateTo: today, accountId: null });
    await screen().getByText(money(g.netGrandTotal), { exact: false }).first().waitFor();
    const header = await screen().getByTestId("cash-flow-report").locator("> div").first().innerText();
    assert.match(header, new RegExp(`${g.periods.length} months? · Net ${money(g.netGrandTotal).replace(".", "\\.")}`));
    await screen().getByRole("row").filter({ hasText: "Salary" }).first().waitFor();

    await screen().getByRole("button", { name: /^Period: / }).click();
    await page.getByRole("menuitemradio", { name: "All time" }).click();
    await screen().getByText("Showing the latest 241 months of this period.").waitFor();
    await screen().getByRole("row").filter({ hasText: "Salary" }).first().waitFor();
    await screen().getByRole("button", { name: "Period: All time" }).waitFor();
  });

  it("works the period menu from the keyboard; Escape closes it", async () => {
    const button = screen().getByRole("button", { name: "Period: All time" });
    await button.focus();
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu");
    await menu.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "All time");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Period: All time");
    await page.keyboard.press("Enter");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await screen().getByRole("button", { name: "Period: Custom" }).waitFor();
    await screen().getByLabel("from").waitFor();
    await screen().getByRole("button", { name: "Period: Custom" }).click();
    await page.getByRole("menuitemradio", { name: "All time" }).click();
  });

  it("asks for no report while a custom date field is empty", async () => {
    await screen().getByRole("tab", { name: "Net Worth" }).click();
    await screen().getByRole("button", { name: /^Period: / }).click();
    await page.getByRole("menuitemradio", { name: "Custom" }).click();
    const sent = [];
    const onRequest = (r) => {
      if (r.url().endsWith("/__ipc/invoke/net_worth_summary")) sent.push(JSON.parse(r.postData()));
    };
    page.on("request", onRequest);
    try {
      const from = screen().getByLabel("from");
      await from.fill("");
      assert.equal(await from.inputValue(), "");
      await screen().getByTestId("net-worth-report").getByRole("button", { name: "Assets" }).waitFor();
      const asked = page.waitForRequest((r) => r.url().endsWith("/__ipc/invoke/net_worth_summary") && JSON.parse(r.postData()).dateFrom === daysAgo(40));
      await from.fill(daysAgo(40));
      await asked;
      await screen().getByTestId("net-worth-chart").waitFor();
      assert.ok(sent.length >= 1);
      assert.deepEqual(sent.filter((a) => a.dateFrom === "" || a.dateTo === ""), []);
      assert.equal(await screen().getByText("Failed to load", { exact: false }).count(), 0);
    } finally {
      page.off("request", onRequest);
    }
    await screen().getByRole("button", { name: "Period: Custom" }).click();
    await page.getByRole("menuitemradio", { name: "Last 12 months" }).click();
    await screen().getByRole("button", { name: "Period: Last 12 months" }).waitFor();
    await screen().getByRole("tab", { name: "Cash Flow Grid" }).click();
  });

  it("keeps each tab's period and hides the account filter off the spending tabs", async () => {
    assert.equal(await screen().getByLabel("Account").count(), 1);
    await screen().getByRole("tab", { name: "Tax Report" }).click();
    assert.equal(await screen().getByLabel("Account").count(), 0);
    await screen().getByRole("button", { name: "Period: Year to date" }).waitFor();
    await screen().getByTestId("tax-report").getByText("Charity").waitFor();
    await screen().getByRole("tab", { name: "Spending by Category" }).click();
    await screen().getByRole("button", { name: "Period: Last 90 days" }).waitFor();
    await screen().getByRole("tab", { name: "Cash Flow Grid" }).click();
    await screen().getByRole("button", { name: "Period: All time" }).waitFor();
  });

  it("steps Month in Review to this month and shows its digest", async () => {
    await screen().getByRole("tab", { name: "Month in Review" }).click();
    await screen().getByRole("button", { name: "Next month" }).click();
    const m = await app.call("month_in_review", { period: daysAgo(0).slice(0, 7) });
    await screen().getByRole("heading", { name: m.periodLabel }).waitFor();
    await screen().getByText(`${m.txnCount} transaction${m.txnCount === 1 ? "" : "s"}`, { exact: false }).waitFor();
  });

  it("shows net worth and the empty investments text", async () => {
    await screen().getByRole("tab", { name: "Net Worth" }).click();
    const s = await app.call("net_worth_summary", { dateFrom: daysAgo(365), dateTo: daysAgo(0) });
    await screen().getByTestId("net-worth-report").getByText(money(s.netWorthNow)).first().waitFor();
    await screen().getByRole("button", { name: "Assets" }).click();
    await screen().getByText("Asset accounts").waitFor();
    await screen().getByRole("tab", { name: "Investments" }).click();
    await screen().getByText("No investment activity", { exact: true }).waitFor();
    assert.ok(cat.salary.id > 0);
  });

  it("shows a month's figures in the net-worth chart's tooltip under the pointer", async () => {
    await screen().getByRole("tab", { name: "Net Worth" }).click();
    const chart = screen().getByTestId("net-worth-chart");
    await chart.getByTestId("nw-series").last().waitFor();
    const box = await chart.boundingBox();
    await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 2);
    await page.mouse.move(box.x + box.width * 0.8 + 4, box.y + box.height / 2);
    await chart.getByText(/^Net Worth -?[\d,]+\.\d\d$/).waitFor();
    await chart.getByText(/^Assets [\d,]+\.\d\d$/).waitFor();
    await page.mouse.move(0, 0);
  });

  it("draws the net-worth series in from the left, and at once for a person who asks for less motion", async () => {
    await screen().getByRole("tab", { name: "Net Worth" }).click();
    const chart = screen().getByTestId("net-worth-chart");
    await chart.getByTestId("nw-series").last().waitFor();
    // Each series' animations as "duration@delay", the areas before the line.
    const timings = () =>
      chart.evaluate((el) =>
        [...el.querySelectorAll('[data-testid="nw-series"]')].map((g) =>
          g
            .getAnimations()
            .map((a) => `${a.effect.getTiming().duration}@${a.effect.getTiming().delay}`)
            .join(),
        ),
      );
    assert.deepEqual(await timings(), ["500@0", "500@100", "700@250"]);
    await page.emulateMedia({ reducedMotion: "reduce" });
    try {
      await page.waitForFunction(() => !document.querySelector('[data-testid="net-worth-chart"] [class*="nw-reveal"]'));
      assert.deepEqual(await timings(), ["", "", ""]);
    } finally {
      await page.emulateMedia({ reducedMotion: null });
    }
  });

  it("finds transactions from the sidebar's search; a hit opens its register, Escape clears the box", async () => {
    const box = page.getByLabel("Search all transactions");
    const searched = [];
    const onRequest = (r) => {
      if (r.url().endsWith("/__ipc/invoke/global_search")) searched.push(JSON.parse(r.postData()).query);
    };
    page.on("request", onRequest);
    // The box searches after a pause in typing; the page's clock is moved past that pause at once.
    await page.clock.install();
    await box.fill("B");
    await page.clock.runFor(1000);
    await frames(page);
    assert.equal(await page.getByTestId("search-results").count(), 0);
    assert.deepEqual(searched, [], "one letter asks nothing");
    await box.fill("Fresh Mar");
    const hits = page.getByTestId("search-hit");
    await hits.first().waitFor();
    assert.deepEqual(searched, ["Fresh Mar"]);
    page.off("request", onRequest);
    assert.equal(await hits.count(), 2);
    assert.match(await hits.first().innerText(), /Fresh Market[\s\S]*-120\.50[\s\S]*Everyday · Groceries/);
    await hits.first().click();
    await page.getByTestId("entry-row").waitFor();
    await page.locator('[data-testid="register-row"]', { hasText: "Fresh Market" }).first().waitFor();
    assert.equal(await box.inputValue(), "");

    await box.fill("xyzzy");
    await page.getByTestId("search-results").getByText("No matches.").waitFor();
    await page.keyboard.press("Escape");
    assert.equal(await box.inputValue(), "");
    assert.equal(await page.getByTestId("search-results").count(), 0);
    assert.notEqual(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Search all transactions");
  });
});
