// Where keyboard focus lands after the work in the whole page against `quillora --serve`: a
// saved new row, an inline edit, a delete (whose confirmation starts on Cancel), a dialog closed,
// and the recovery key opened from the lock screen.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { focused, openApp, openRegister, registerRow } from "./app-support.mjs";

/** The payee of the register row that holds focus (null when focus is elsewhere). */
const focusedRowPayee = (page) =>
  page.evaluate(() => {
    const row = document.activeElement?.closest('[data-testid="register-row"]');
    return row ? (row.querySelector('[data-testid="cell-payee"]')?.textContent ?? "") : null;
  });

describe("focus follows the work", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]] });
    page = app.page;
    await openRegister(page, "Checking");
  });
  after(async () => app?.close());

  const entry = () => page.getByTestId("entry-row");

  it("after a new row is saved, the entry row's Date has focus", async () => {
    for (const [date, payee] of [["2026-01-01", "First"], ["2026-01-02", "Second"], ["2026-01-03", "Third"]]) {
      await entry().getByLabel("Date").fill(date);
      await entry().getByLabel("Payee").fill(payee);
      await entry().getByLabel("Payment").fill("10");
      await entry().getByLabel("Payment").press("Enter");
      await registerRow(page, payee).waitFor();
      await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Date");
    }
    assert.equal((await focused(page)).testid, "entry-row");
    // Typing goes on at the month.
    await page.keyboard.type("02");
    assert.match(await entry().getByLabel("Date").inputValue(), /^2026-02-/);
  });

  it("after an inline edit, the edited row has focus", async () => {
    await registerRow(page, "Second").getByTestId("cell-memo").dblclick();
    const memo = page.getByTestId("inline-editor").getByLabel("Memo");
    await memo.fill("edited");
    await memo.press("Enter");
    await page.getByTestId("inline-editor").waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement?.closest('[data-testid="register-row"]') !== null);
    assert.equal(await focusedRowPayee(page), "Second");
  });

  it("a delete asks with focus on Cancel, Enter presses Cancel, and after the delete the neighbour has focus", async () => {
    const toDelete = async () => {
      await registerRow(page, "Second").getByLabel("Select transaction").focus();
      for (let i = 0; i < 8 && (await focused(page)).label !== "Delete"; i++) await page.keyboard.press("Tab");
      assert.equal((await focused(page)).label, "Delete");
    };
    await toDelete();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Delete transaction?" });
    await dialog.waitFor();
    await page.waitForFunction(() => document.activeElement?.textContent === "Cancel");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await registerRow(page, "Second").count(), 1);
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Delete");
    assert.equal(await focusedRowPayee(page), "Second");

    await page.keyboard.press("Enter");
    await dialog.waitFor();
    await page.waitForFunction(() => document.activeElement?.textContent === "Cancel");
    await page.keyboard.press("Tab");
    assert.equal((await focused(page)).label, "Delete");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await registerRow(page, "Second").waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement?.closest('[data-testid="register-row"]') !== null);
    assert.ok(["First", "Third"].includes(await focusedRowPayee(page)));
  });

  it("a closed dialog gives focus back to the control that opened it", async () => {
    await page.getByRole("button", { name: "Manage accounts & bank connections" }).click();
    const manager = page.getByTestId("account-manager");
    const open = manager.getByRole("button", { name: "New Account" }).first();
    await open.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "New Account" });
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal((await focused(page)).label, "New Account");

    const row = manager.locator('tr[data-testid^="account-row-"]', { hasText: "Checking" });
    await row.getByRole("button", { name: "Delete account" }).click();
    const confirm = page.getByRole("dialog", { name: "Delete account?" });
    await confirm.waitFor();
    await page.waitForFunction(() => document.activeElement?.textContent === "Cancel");
    await page.keyboard.press("Enter");
    await confirm.waitFor({ state: "detached" });
    assert.equal(await row.count(), 1);
    assert.equal((await focused(page)).label, "Delete account");
  });

  it('"Forgot your password?" puts focus in the recovery-key field', async () => {
    await app.call("generate_recovery_key", { password: null });
    await app.call("acknowledge_recovery_key");
    await page.getByRole("button", { name: "Lock", exact: true }).click();
    await page.getByTestId("unlock").waitFor();
    await page.getByRole("button", { name: "Forgot your password?" }).click();
    await page.waitForFunction(() => document.activeElement?.id === "lock-recovery-key");
  });
});
