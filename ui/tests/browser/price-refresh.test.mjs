// "Refresh prices" against a loopback HTTPS quote service with a certificate made for the test:
// prices and totals update in the holdings view and in every account holding the symbol, the
// toast sums up found, unknown, failed and fresh symbols and the daily limit, and a pass that
// cannot start shows the backend's reason.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openApp } from "./app-support.mjs";
import { toastTitled } from "./shell-support.mjs";
import { makeCertificate, TIME_ZONE } from "./support.mjs";

const today = () => new Intl.DateTimeFormat("en-CA", { timeZone: TIME_ZONE }).format(new Date());
const globalQuote = (symbol, price, day) => ({ "Global Quote": { "01. symbol": symbol, "05. price": price, "07. latest trading day": day } });

/**
 * The quote service's "/query": each symbol answers what `answers` holds for it ({ status, body }),
 * an unknown one "Error Message"; `hold` keeps every answer back until it is released.
 */
async function startQuoteFake(dir) {
  const tls = makeCertificate(dir);
  const fake = { answers: {}, asked: [], hold: null };
  const server = createServer({ key: tls.key, cert: tls.cert }, async (req, res) => {
    const url = new URL(req.url, "https://x");
    if (url.pathname !== "/query" || url.searchParams.get("function") !== "GLOBAL_QUOTE") {
      res.writeHead(404).end();
      return;
    }
    const symbol = url.searchParams.get("symbol");
    fake.asked.push({ symbol, apikey: url.searchParams.get("apikey") });
    if (fake.hold) await fake.hold;
    const a = fake.answers[symbol] ?? { status: 200, body: { "Error Message": "Invalid API call." } };
    res.writeHead(a.status, { "Content-Type": "application/json" });
    res.end(typeof a.body === "string" ? a.body : JSON.stringify(a.body));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  fake.base = `https://127.0.0.1:${server.address().port}`;
  fake.certFile = tls.certFile;
  fake.close = () =>
    new Promise((r) => {
      server.closeAllConnections?.();
      server.close(r);
    });
  return fake;
}

describe("refreshing prices from the quote service", () => {
  const dir = mkdtempSync(join(tmpdir(), "quillora-quotes-"));
  let fake;
  let app;
  let page;
  before(async () => {
    fake = await startQuoteFake(dir);
    app = await openApp({
      accounts: [
        ["Brokerage", "investment"],
        ["IRA", "investment"],
      ],
      serve: { env: { QUILLORA_ALPHA_VANTAGE_URL: fake.base, QUILLORA_TEST_CA_FILE: fake.certFile } },
    });
    page = app.page;
    // The pass after unlock stays out of the way of the ones the tests start.
    await app.call("set_quote_auto_refresh", { enabled: false });
    const hold = async (accountId, symbol, shares, price) => {
      await app.call("create_holding", { accountId, symbol, description: null, shares, price: null });
      await app.call("import_holding_prices", { accountId, rows: [{ symbol, price, asOf: "2024-01-02" }] });
    };
    await hold(app.ids.Brokerage, "VTI", 5, 200);
    await hold(app.ids.Brokerage, "BND", 10, 50);
    await hold(app.ids.Brokerage, "XYZ", 2, 10);
    await hold(app.ids.IRA, "VTI", 1, 200);
    await page.getByTestId("sidebar-account").filter({ hasText: "Brokerage" }).click();
    await page.getByTestId("holdings-view").waitFor();
  });
  after(async () => {
    await app?.close();
    await fake?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  const view = () => page.getByTestId("holdings-view");
  const row = (symbol) => view().getByTestId("holding-row").filter({ hasText: symbol });
  const refresh = () => view().getByRole("button", { name: /^(Refresh prices|Refreshing\.\.\.)$/ });
  const toastKind = async (title) => {
    const t = toastTitled(page, title);
    await t.waitFor();
    return t.locator("xpath=ancestor::div[contains(@class,'qr-toast')][1]").getAttribute("data-kind");
  };

  it("without a key shows the backend's reason and asks the service nothing", async () => {
    await refresh().click();
    const t = toastTitled(page, "Couldn't refresh prices");
    await t.waitFor();
    assert.equal(
      await t.locator("xpath=following-sibling::div[contains(@class,'qr-toast-detail')]").innerText(),
      "Add your Alpha Vantage API key in Settings > Investing first",
    );
    assert.deepEqual(fake.asked, []);
    await t.locator("xpath=ancestor::div[contains(@class,'qr-toast')][1]").getByRole("button", { name: "Dismiss" }).click();
  });

  it("updates the prices it gets in every account, and counts the unknown and the failed symbols", async () => {
    await app.call("set_quote_api_key", { provider: "alphavantage", key: "test-key-1" });
    const day = today();
    fake.answers.VTI = { status: 200, body: globalQuote(" vti ", " 250.5000 ", day) };
    fake.answers.XYZ = { status: 500, body: "upstream down" };
    let release;
    fake.hold = new Promise((r) => (release = r));
    await refresh().click();
    // Busy while the service has not answered.
    await view().getByRole("button", { name: "Refreshing..." }).waitFor();
    assert.equal(await refresh().isDisabled(), true);
    release();
    fake.hold = null;

    const title =
      "Updated 2 prices, 1 not found (for mutual funds, switch the quote source to EODHD in Settings > Investing), 1 failed";
    assert.equal(await toastKind(title), "success");
    await view().getByRole("button", { name: "Refresh prices" }).waitFor();
    assert.deepEqual(fake.asked.map((a) => a.symbol).sort(), ["BND", "VTI", "XYZ"]);
    assert.ok(fake.asked.every((a) => a.apikey === "test-key-1"));

    await row("VTI").filter({ hasText: "250.50" }).filter({ hasText: "1,252.50" }).waitFor();
    assert.match(await row("BND").innerText(), /50\.00[\s\S]*500\.00/);
    await view().getByTestId("holdings-total").filter({ hasText: "1,772.50" }).waitFor();
    await view().getByText(`Prices as of ${day}`, { exact: false }).waitFor();
    // The account is valued by its holdings, in its header and in the sidebar alike.
    await page.getByTestId("account-view").getByText("Balance: 1,772.50").waitFor();
    await page.getByTestId("sidebar-account").filter({ hasText: "Brokerage" }).filter({ hasText: "1,772.50" }).waitFor();

    await page.getByTestId("sidebar-account").filter({ hasText: "IRA" }).click();
    await view().getByTestId("holding-row").filter({ hasText: "VTI" }).filter({ hasText: "250.50" }).waitFor();
    await page.getByTestId("sidebar-account").filter({ hasText: "Brokerage" }).click();
    await row("VTI").waitFor();
  });

  it("skips the fresh symbol and stops at the daily limit, saying so", async () => {
    fake.asked.length = 0;
    fake.answers.BND = { status: 200, body: { Note: "Thank you for using Alpha Vantage! Our standard API rate limit is 25 requests per day." } };
    await refresh().click();
    const title =
      "Updated 0 prices, 1 already fresh. Your quote provider's daily request limit was reached. Prices update oldest-first, so run Refresh again tomorrow to continue.";
    assert.equal(await toastKind(title), "info");
    // Oldest first, by symbol within one date: BND answered the limit and XYZ was never asked.
    assert.deepEqual(fake.asked.map((a) => a.symbol), ["BND"]);
    assert.match(await row("BND").innerText(), /50\.00[\s\S]*500\.00/);
  });
});
