// Settings → Investing against the real backend: the quote source, saving and clearing a key,
// and the daily refresh switch that needs one.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { openApp } from "./app-support.mjs";
import { toastTitled } from "./shell-support.mjs";

describe("the Investing settings tab", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({});
    page = app.page;
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("tab", { name: "Investing" }).click();
  });
  after(async () => app?.close());

  const tab = () => page.getByTestId("investing-settings");

  it("saves a key for the chosen source, which enables the daily refresh, and clears it", async () => {
    await tab().getByText("No Alpha Vantage API key saved yet.").waitFor();
    const auto = tab().getByLabel("Refresh prices automatically once a day");
    assert.equal(await auto.isDisabled(), true);

    await tab().getByLabel("Alpha Vantage API key").fill("half typed");
    await tab().getByLabel("Quote source").selectOption({ label: "EODHD" });
    await tab().getByText("No EODHD API key saved yet.").waitFor();
    assert.equal(await tab().getByLabel("EODHD API key").inputValue(), "");
    assert.equal((await app.call("get_quote_settings")).provider, "eodhd");

    const save = tab().getByRole("button", { name: "Save" });
    assert.equal(await save.isDisabled(), true);
    await tab().getByLabel("EODHD API key").fill("  demo-key-123  ");
    await page.keyboard.press("Enter");
    await toastTitled(page, "API key saved").waitFor();
    await tab().getByText("An EODHD key is saved").waitFor();
    assert.equal(await tab().getByLabel("EODHD API key").getAttribute("placeholder"), "Enter a new key to replace");
    assert.equal((await app.call("get_quote_settings")).eodhdHasKey, true);
    assert.equal(await auto.isDisabled(), false);

    await auto.click();
    await page.waitForFunction(() => {
      const box = [...document.querySelectorAll('input[type="checkbox"]')].find((b) => b.parentElement?.textContent?.includes("once a day"));
      return box && !box.checked;
    });
    assert.equal((await app.call("get_quote_settings")).autoRefresh, false);

    await tab().getByRole("button", { name: "Clear" }).click();
    await toastTitled(page, "API key cleared").waitFor();
    await tab().getByText("No EODHD API key saved yet.").waitFor();
    assert.equal(await auto.isDisabled(), true);
  });
});
