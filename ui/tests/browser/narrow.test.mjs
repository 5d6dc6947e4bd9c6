// Narrow windows against `quillora --serve`: below 768 px the sidebar is a drawer that a button
// opens, that Escape and navigation close, and that gives focus back to its button.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { focused, openApp } from "./app-support.mjs";

describe("the sidebar drawer of a narrow window", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"], ["Savings", "savings"]], viewport: { width: 700, height: 600 } });
    page = app.page;
  });
  after(async () => app?.close());

  const toggle = () => page.getByRole("button", { name: "Show sidebar" });
  const sidebar = () => page.locator('nav[aria-label="Sidebar"]');

  /** Tabs from the top of the page until the drawer's button has focus. */
  async function tabToToggle() {
    await page.locator("body").focus();
    await page.evaluate(() => document.activeElement?.blur());
    for (let i = 0; i < 12 && (await focused(page))?.label !== "Show sidebar"; i++) await page.keyboard.press("Tab");
    assert.equal((await focused(page))?.label, "Show sidebar");
  }

  it("hides the sidebar behind a button that the keyboard reaches", async () => {
    assert.equal(await sidebar().count(), 0);
    await tabToToggle();
    assert.equal(await toggle().getAttribute("aria-expanded"), "false");
    await page.keyboard.press("Enter");
    await sidebar().waitFor();
    assert.equal(await toggle().getAttribute("aria-expanded"), "true");
    const inside = await page.evaluate(() => document.activeElement?.closest('[data-testid="sidebar-drawer"]') !== null);
    assert.ok(inside, "focus moves into the drawer");
  });

  it("Escape closes it and focus goes back to its button", async () => {
    await page.keyboard.press("Escape");
    await sidebar().waitFor({ state: "detached" });
    assert.equal((await focused(page))?.label, "Show sidebar");
  });

  it("Escape in the help menu closes the menu first", async () => {
    await page.keyboard.press("Enter");
    await sidebar().waitFor();
    await sidebar().getByRole("button", { name: "Help" }).click();
    await page.getByRole("menu").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("menu").waitFor({ state: "detached" });
    assert.equal(await sidebar().count(), 1);
    await page.keyboard.press("Escape");
    await sidebar().waitFor({ state: "detached" });
  });

  it("choosing an account opens its register and closes the drawer", async () => {
    await toggle().click();
    await sidebar().getByTestId("sidebar-account").filter({ hasText: "Savings" }).click();
    await sidebar().waitFor({ state: "detached" });
    await page.getByRole("heading", { name: "Savings" }).waitFor();
  });

  it("a press beside the drawer closes it", async () => {
    await toggle().click();
    await sidebar().waitFor();
    await page.mouse.click(650, 300);
    await sidebar().waitFor({ state: "detached" });
  });

  it("a wide window shows the sidebar itself and no button", async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    await sidebar().waitFor();
    assert.equal(await toggle().count(), 0);
    await page.setViewportSize({ width: 700, height: 600 });
    await sidebar().waitFor({ state: "detached" });
  });
});
