// The entry row by keyboard in the whole page against `quillora --serve`: the Check # menu as
// one Tab stop that Escape closes alone, and the disabled save button's named Tab stop.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { focused, openApp, openRegister } from "./app-support.mjs";

describe("the entry row by keyboard", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]] });
    page = app.page;
    await openRegister(page, "Checking");
  });
  after(async () => app?.close());

  const entry = () => page.getByTestId("entry-row");
  const menu = () => entry().getByRole("menu", { name: "Check number choices" });
  const values = async () => ({
    date: await entry().getByLabel("Date").inputValue(),
    payee: await entry().getByLabel("Payee").inputValue(),
    payment: await entry().getByLabel("Payment").inputValue(),
  });

  it("Escape in the Check # menu closes the menu and keeps the row; a second Escape clears it", async () => {
    await entry().getByLabel("Date").fill("2026-03-04");
    await entry().getByLabel("Payee").fill("Landlord");
    await entry().getByLabel("Payment").fill("900");
    await entry().getByLabel("Check #").focus();
    await menu().waitFor();
    await page.keyboard.press("Escape");
    await menu().waitFor({ state: "detached" });
    assert.deepEqual(await values(), { date: "2026-03-04", payee: "Landlord", payment: "900" });
    assert.equal((await focused(page)).label, "Check #");

    // Inside the menu too.
    await page.keyboard.press("Alt+ArrowDown");
    await menu().waitFor();
    assert.equal((await focused(page)).label, "Next Check Num");
    await page.keyboard.press("Escape");
    await menu().waitFor({ state: "detached" });
    assert.equal((await focused(page)).label, "Check #");
    assert.deepEqual(await values(), { date: "2026-03-04", payee: "Landlord", payment: "900" });

    await page.keyboard.press("Escape");
    assert.deepEqual(await values(), { date: (await values()).date, payee: "", payment: "" });
  });

  it("the menu is one Tab stop: arrows move inside it, Tab goes on to Payee, plain arrows step the number", async () => {
    await entry().getByLabel("Payee").focus();
    await page.keyboard.press("Shift+Tab");
    assert.equal((await focused(page)).label, "Check #");
    await menu().waitFor();
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).label, "Payee");
    await menu().waitFor({ state: "detached" });

    await page.keyboard.press("Shift+Tab");
    assert.equal((await focused(page)).label, "Check #");
    await page.keyboard.press("Alt+ArrowDown");
    assert.equal((await focused(page)).label, "Next Check Num");
    await page.keyboard.press("ArrowDown");
    const second = (await focused(page)).label;
    assert.notEqual(second, "Next Check Num");
    await page.keyboard.press("ArrowUp");
    assert.equal((await focused(page)).label, "Next Check Num");
    await page.keyboard.press("ArrowUp");
    assert.equal((await focused(page)).label, "Close");
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).label, "Payee");
    await menu().waitFor({ state: "detached" });

    await entry().getByLabel("Check #").fill("0099");
    await entry().getByLabel("Check #").press("ArrowUp");
    assert.equal(await entry().getByLabel("Check #").inputValue(), "0100");
    await entry().getByLabel("Check #").press("ArrowDown");
    assert.equal(await entry().getByLabel("Check #").inputValue(), "0099");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
  });

  it("the disabled save button's Tab stop carries its name", async () => {
    await entry().getByLabel("Deposit").focus();
    await page.keyboard.press("Tab");
    const f = await page.evaluate(() => {
      const el = document.activeElement;
      return { label: el.getAttribute("aria-label"), holdsDisabled: el.querySelector("button[disabled]") !== null };
    });
    assert.deepEqual(f, { label: "Save new transaction", holdsDisabled: true });
  });
});
