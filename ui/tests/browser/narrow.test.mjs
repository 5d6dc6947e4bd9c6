// Narrow windows against `quillora --serve`: below 768 px the sidebar is a drawer that a button
// opens, that Escape and navigation close, and that gives focus back to its button.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { focused, openApp } from "./app-support.mjs";
import { frames } from "./support.mjs";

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

/** Left and right of each named column header, the visible part of the list, and its sideways scroll. */
function columnBoxes(page, labels) {
  return page.evaluate((names) => {
    const list = document.querySelector('[data-testid="register-list"]');
    const view = list.getBoundingClientRect();
    const out = { view: { left: view.left, right: view.left + list.clientWidth }, overflow: list.scrollWidth - list.clientWidth, cols: {} };
    for (const h of document.querySelectorAll('[data-testid="column-header"] [role="columnheader"]')) {
      const name = h.textContent.replace(/[▲▼]/g, "").trim();
      if (!names.includes(name)) continue;
      const b = h.getBoundingClientRect();
      // What is drawn at the middle of the header: the header itself, or something over it.
      const top = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
      out.cols[name] = { left: b.left, right: b.right, shown: h.contains(top) };
    }
    return out;
  }, labels);
}

const MONEY = ["Payment", "Deposit", "Balance", "Clr"];

describe("the money columns of a register narrower than its grid", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking", "checking", 1500]], viewport: { width: 800, height: 600 } });
    page = app.page;
    await page.getByTestId("sidebar-account").filter({ hasText: "Checking" }).click();
    await page.getByTestId("entry-row").waitFor();
  });
  after(async () => app?.close());

  const inView = (box, view) => box.shown && box.left >= view.left - 0.5 && box.right <= view.right + 0.5;

  async function assertMoneyInView() {
    const b = await columnBoxes(page, MONEY);
    const out = MONEY.filter((name) => !(b.cols[name] && inView(b.cols[name], b.view)));
    assert.deepEqual(out, [], JSON.stringify(b));
    return b;
  }

  it("at 800 x 600 Payment, Deposit, Balance and the status column are in view", async () => {
    const b = await assertMoneyInView();
    assert.ok(b.overflow > 0, "the text columns scroll under them");
    const cells = await page.locator('[data-testid="register-row"]').first().evaluate((row) => {
      const list = document.querySelector('[data-testid="register-list"]').getBoundingClientRect();
      const r = row.querySelector('[data-testid="cell-balance"]').getBoundingClientRect();
      return { right: r.right, listRight: list.right };
    });
    assert.ok(cells.right <= cells.listRight, "the row's balance is in view");
  });

  it("they stay in view while the grid is scrolled sideways", async () => {
    for (const left of [40, 100000]) {
      await page.getByTestId("register-list").evaluate((el, x) => (el.scrollLeft = x), left);
      await frames(page);
      await assertMoneyInView();
    }
  });

  it("a field that takes focus under them is scrolled into view", async () => {
    await page.getByTestId("register-list").evaluate((el) => (el.scrollLeft = 0));
    await page.getByTestId("entry-row").getByLabel("Payee").focus();
    await page.keyboard.press("Tab");
    assert.equal((await focused(page))?.label, "Memo");
    const hidden = await page.evaluate(() => {
      const memo = document.activeElement.getBoundingClientRect();
      const top = document.elementFromPoint(memo.left + memo.width / 2, memo.top + memo.height / 2);
      return top !== document.activeElement;
    });
    assert.equal(hidden, false);
  });

  it("a 1024 px window shows the whole grid without sideways scrolling", async () => {
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.waitForFunction(() => {
      const l = document.querySelector('[data-testid="register-list"]');
      return l.scrollWidth <= l.clientWidth;
    });
    await assertMoneyInView();
    await page.setViewportSize({ width: 800, height: 600 });
  });
});
