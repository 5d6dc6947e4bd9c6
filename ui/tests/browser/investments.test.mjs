// An investment account against the real backend: a holding added, a buy and a sell recorded,
// the position detail's lots and realized gain, a method change and the price file import.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { focusLandsIn, openApp, registerRow } from "./app-support.mjs";
import { openFixtureLedger } from "./register-support.mjs";
import { toastTitled } from "./shell-support.mjs";
import { launchBrowser, newPage, startServe } from "./support.mjs";

describe("an investment account's screens", () => {
  const out = mkdtempSync(join(tmpdir(), "quillora-invest-"));
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Brokerage", "investment"]] });
    page = app.page;
    await page.getByTestId("sidebar-account").filter({ hasText: "Brokerage" }).click();
    await page.getByTestId("account-view").waitFor();
  });
  after(async () => {
    await app?.close();
    rmSync(out, { recursive: true, force: true });
  });

  const view = () => page.getByTestId("holdings-view");
  const row = (symbol) => view().getByTestId("holding-row").filter({ hasText: symbol });

  it("starts empty and adds a holding", async () => {
    await view().getByText("No holdings yet").waitFor();
    await view().getByRole("button", { name: "Add Holding" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Add Holding" });
    const add = dialog.getByRole("button", { name: "Add" });
    assert.equal(await add.isDisabled(), true);
    await focusLandsIn(dialog.getByLabel("Symbol"));
    await page.keyboard.type("VTI");
    await dialog.getByLabel(/^Description/).fill("Total Market");
    await dialog.getByLabel("Shares").fill("5");
    await dialog.getByLabel(/^Price/).fill("200");
    await page.keyboard.press("Enter");
    await toastTitled(page, "Holding added").waitFor();
    await row("VTI").waitFor();
    // A hand-kept account is worth its holdings, in its header and in the sidebar.
    await page.getByTestId("account-view").getByText("Balance: 1,000.00").waitFor();
    await page.getByTestId("sidebar-account").filter({ hasText: "Brokerage" }).filter({ hasText: "1,000.00" }).waitFor();
  });

  it("records a buy and a sell; the position detail shows the lot and the realized gain", async () => {
    const record = async (type, shares, price, date, rebuild = false) => {
      await row("VTI").getByRole("button", { name: "Record transaction" }).click();
      const dialog = page.getByRole("dialog", { name: "Record transaction" });
      await dialog.getByLabel("Type").selectOption({ label: type });
      await dialog.getByLabel("Date").fill(date);
      await dialog.getByLabel("Shares").fill(shares);
      await dialog.getByLabel(/^Price \/ share/).fill(price);
      await dialog.getByRole("button", { name: "Record" }).click();
      if (rebuild) {
        // The 5 shares entered by hand give way to the trades.
        const confirm = page.getByRole("dialog", { name: "Rebuild VTI from its trades?" });
        await confirm.getByText("VTI holds 5 shares entered by hand", { exact: false }).waitFor();
        await confirm.getByRole("button", { name: "Record" }).click();
      }
      await dialog.waitFor({ state: "detached" });
    };
    await record("Buy", "10", "100", "2024-01-10", true);
    await toastTitled(page, "Transaction recorded").first().waitFor();
    await record("Sell", "4", "150", "2024-06-10");

    const detail = await app.call("get_position_detail", { accountId: app.ids.Brokerage, symbol: "VTI" });
    assert.equal(detail.realized.length, 1);
    await row("VTI").click();
    const pos = page.getByRole("dialog", { name: "VTI position detail" });
    await pos.getByTestId("open-lots").waitFor();
    assert.match(await pos.getByTestId("open-lots").innerText(), /2024-01-10\s+6\s+100\.00\s+600\.00/);
    assert.match(await pos.getByTestId("realized").innerText(), /2024-06-10\s+4\s+600\.00\s+400\.00\s+\+200\.00\s+Short/);
    assert.equal(await pos.getByTestId("position-txn").count(), 2);
    await pos.getByText("FIFO method", { exact: false }).waitFor();
    await page.keyboard.press("Escape");
    await pos.waitFor({ state: "detached" });
  });

  it("changes the cost-basis method", async () => {
    await view().getByLabel("Cost basis").selectOption({ label: "Average cost" });
    await toastTitled(page, "Cost-basis method updated").waitFor();
    assert.equal(await app.call("get_cost_basis_method", { accountId: app.ids.Brokerage }), "average");
  });

  it("imports prices from a CSV file", async () => {
    const file = join(out, "prices.csv");
    writeFileSync(file, "symbol,price,date\nVTI, 250.10, 2024-07-01\nBND,abc\nZZZ,5\n");
    await view().getByTestId("price-file").setInputFiles(file);
    await toastTitled(page, "Updated 1 price, 1 symbol not held").waitFor();
    await row("VTI").filter({ hasText: "250.10" }).waitFor();
    await view().getByText("Prices as of 2024-07-01", { exact: false }).waitFor();
  });

  it("lists the activity newest first", async () => {
    await page.getByRole("tab", { name: "Activity" }).click();
    const rows = page.getByTestId("activity-row");
    await rows.first().waitFor();
    assert.equal(await rows.count(), 2);
    assert.match(await rows.first().innerText(), /2024-06-10\s+Sell\s+VTI/);
    await page.getByRole("tab", { name: "Cash" }).click();
    await page.getByTestId("entry-row").waitFor();
  });

  it("warns before a trade rebuilds a position entered by hand, and lets the user step back", async () => {
    await page.getByRole("tab", { name: "Holdings" }).click();
    await view().getByRole("button", { name: "Add Holding" }).first().click();
    const add = page.getByRole("dialog", { name: "Add Holding" });
    await focusLandsIn(add.getByLabel("Symbol"));
    await page.keyboard.type("BND");
    await add.getByLabel("Shares").fill("7");
    await add.getByLabel(/^Price/).fill("70");
    await page.keyboard.press("Enter");
    await add.waitFor({ state: "detached" });
    await row("BND").getByRole("button", { name: "Record transaction" }).click();
    const dialog = page.getByRole("dialog", { name: "Record transaction" });
    const warning = dialog.getByRole("status").filter({ hasText: "BND holds 7 shares entered by hand" });
    await warning.waitFor();
    assert.match(await warning.innerText(), /rebuilds the position from its recorded trades, so those 7 shares will be replaced/);
    // A dividend leaves the shares alone: no warning for it.
    await dialog.getByLabel("Type").selectOption({ label: "Dividend (cash)" });
    await warning.waitFor({ state: "detached" });
    await dialog.getByLabel("Type").selectOption({ label: "Buy" });
    await warning.waitFor();

    await dialog.getByLabel("Shares").fill("3");
    await dialog.getByLabel(/^Price \/ share/).fill("72");
    await page.keyboard.press("Enter");
    const confirm = page.getByRole("dialog", { name: "Rebuild BND from its trades?" });
    await confirm.getByText("Go on?", { exact: false }).waitFor();
    // Stepping back keeps the dialog and records nothing.
    await page.keyboard.press("Escape");
    await confirm.waitFor({ state: "detached" });
    assert.equal(await dialog.isVisible(), true);
    assert.equal((await app.call("list_investment_transactions", { accountId: app.ids.Brokerage, symbol: "BND" })).length, 0);

    await page.keyboard.press("Enter");
    await confirm.getByText("Go on?", { exact: false }).waitFor();
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await row("BND").filter({ hasText: "216.00" }).waitFor();
    const held = (await app.call("list_holdings", { accountId: app.ids.Brokerage })).find((h) => h.symbol === "BND");
    assert.equal(held.shares, 3);
  });
});

describe("a bank row of an investment account's Cash tab", () => {
  let host;
  let browser;
  before(async () => {
    host = await startServe();
    await openFixtureLedger(host, [["investment:Brokerage", 3]]);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("is recorded as a trade from its hover action, prefilled from the row, and then marked", async () => {
    const page = await newPage(browser, { viewport: { width: 1400, height: 900 } });
    await page.goto(host.url);
    await page.getByTestId("sidebar-account").filter({ hasText: "Brokerage" }).click({ timeout: 30000 });
    await page.getByRole("tab", { name: "Cash" }).click();
    const row = registerRow(page, "Row 1");
    await row.hover();
    await row.getByRole("button", { name: "Record as trade" }).click();
    const dialog = page.getByRole("dialog", { name: "Record transaction" });
    await dialog.getByText("From bank transaction: Row 1 · 3.00").waitFor();
    assert.equal(await dialog.getByLabel("Type").inputValue(), "div");
    assert.equal(await dialog.getByLabel("Dividend amount (cash)").inputValue(), "3.00");
    assert.equal(await dialog.getByLabel("Symbol").evaluate((el) => el === document.activeElement), true);
    await page.keyboard.type("VTI");
    await dialog.getByRole("button", { name: "Record" }).click();
    await dialog.waitFor({ state: "detached" });
    await row.hover();
    await row.getByRole("button", { name: "Recorded as investment trade" }).waitFor();
    assert.equal(await row.getByRole("button", { name: "Record as trade" }).count(), 0);
    await page.getByRole("tab", { name: "Activity" }).click();
    assert.match(await page.getByTestId("activity-row").first().innerText(), /Dividend\s+VTI/);
    await page.context().close();
  });
});

describe("the Investments report of recorded trades", () => {
  const out = mkdtempSync(join(tmpdir(), "quillora-txf-"));
  const txf = join(out, "gains.txf");
  let app;
  before(async () => {
    app = await openApp({ accounts: [["Brokerage", "investment"]], serve: { dialogAnswers: [txf] } });
    const year = new Intl.DateTimeFormat("en-CA", { timeZone: "America/New_York" }).format(new Date()).slice(0, 4);
    const rec = (txnType, shares, price, date, amount = 0) =>
      app.call("record_investment_transaction", { input: { accountId: app.ids.Brokerage, date, txnType, symbol: "VTI", shares, price, fee: 0, amount, memo: null, linkedTransactionId: null } });
    await rec("buy", 10, 100, `${year}-01-02`);
    await rec("div", 0, 0, `${year}-01-05`, 12.5);
    await rec("sell", 4, 150, `${year}-01-10`);
  });
  after(async () => {
    await app?.close();
    rmSync(out, { recursive: true, force: true });
  });

  it("shows the realized gain and income and exports the TXF file", async () => {
    const page = app.page;
    await page.getByRole("button", { name: "Reports", exact: true }).click();
    await page.getByRole("tab", { name: "Investments" }).click();
    const report = page.getByTestId("investments-report");
    await report.getByTestId("gains-table").waitFor();
    assert.match(await report.getByTestId("gains-table").innerText(), /Brokerage\s+VTI[\s\S]*600\.00\s+400\.00\s+200\.00\s+ST/);
    await report.getByText("Reinvested").or(report.getByText("Dividend", { exact: true })).first().waitFor();
    await report.getByRole("button", { name: "TurboTax (TXF)" }).click();
    await page.locator(".qr-toast-title", { hasText: "TXF exported" }).waitFor();
    await page.locator(".qr-toast-detail, .qr-toast", { hasText: "1 realized gain" }).first().waitFor();
    assert.match(readFileSync(txf, "utf8"), /VTI/);
  });
});
