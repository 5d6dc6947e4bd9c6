// Text against what is behind it, in both themes, in the whole page against `quillora --serve`:
// the sidebar (dark in both sets), the register's body text, amounts, marks and the
// "Uncategorized" cell, the title bar's version and the recovery-key nudge with its button,
// measured as the browser draws them; and cut cells holding their full text as a tooltip.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { openApp, openRegister, registerRow } from "./app-support.mjs";

/** Contrast ratios of the elements the selectors find: their colour on the first opaque background behind them. */
function contrasts(page, targets) {
  return page.evaluate((list) => {
    const rgb = (text) => {
      const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(text);
      return m ? { c: [Number(m[1]), Number(m[2]), Number(m[3])], a: m[4] === undefined ? 1 : Number(m[4]) } : null;
    };
    const lum = ([r, g, b]) => {
      const f = (v) => {
        const x = v / 255;
        return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const behind = (el) => {
      for (let n = el; n; n = n.parentElement) {
        const bg = rgb(getComputedStyle(n).backgroundColor);
        if (bg && bg.a >= 0.99) return bg.c;
      }
      return [255, 255, 255];
    };
    const out = {};
    for (const [name, selector, prop] of list) {
      const el = document.querySelector(selector);
      if (!el) {
        out[name] = "missing";
        continue;
      }
      const fg = rgb(getComputedStyle(el)[prop ?? "color"]).c;
      const a = lum(fg);
      const b = lum(behind(el));
      out[name] = Math.round(((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)) * 100) / 100;
    }
    return out;
  }, targets);
}

const TEXT = 4.5;
const ICON = 3;

describe("contrast in both themes", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking", "checking", -25], ["Visa", "credit_card", -120]] });
    page = app.page;
    await openRegister(page, "Checking");
    const entry = page.getByTestId("entry-row");
    await entry.getByLabel("Payee").fill("Unsorted");
    await entry.getByLabel("Payment").fill("1,000.00");
    await entry.getByLabel("Payment").press("Enter");
    await registerRow(page, "Unsorted").waitFor();
    await entry.getByLabel("Payee").fill("Cleared one");
    await entry.getByLabel("Deposit").fill("5");
    await entry.getByLabel("Deposit").press("Enter");
    await registerRow(page, "Cleared one").waitFor();
    const listed = await app.call("list_transactions", { filter: { accountId: app.ids.Checking, sortBy: "date", sortDir: "desc" } });
    await app.call("set_transaction_status", { id: listed.transactions.find((t) => t.payee === "Cleared one").id, status: "cleared" });
    await page.reload();
    await openRegister(page, "Checking");
    await registerRow(page, "Cleared one").locator('[data-status="cleared"]').waitFor();
    await registerRow(page, "Unsorted").evaluate((el) => el.setAttribute("data-probe", "uncleared"));
    await page.mouse.move(0, 0);
  });
  after(async () => app?.close());

  const targets = [
    ["sidebar account name", '[data-testid="sidebar-account"] span', "color", TEXT],
    ["sidebar negative balance", '[data-testid="sidebar-account"] span.tabular-nums', "color", TEXT],
    ["sidebar accounts heading", 'nav[aria-label="Sidebar"] h2', "color", TEXT],
    ["sidebar totals", '[data-testid="sidebar-totals"] dt', "color", TEXT],
    ["sidebar total amount", '[data-testid="sidebar-totals"] dd span', "color", TEXT],
    ["sidebar icon", 'nav[aria-label="Sidebar"] button[aria-label="Lock"]', "color", ICON],
    ["title bar version", '[data-testid="title-bar-version"]', "color", TEXT],
    ["body text (payee)", '[data-probe="uncleared"] [data-testid="cell-payee"]', "color", TEXT],
    ["negative amount on the uncleared tint", '[data-probe="uncleared"] [data-testid="cell-balance"]', "color", TEXT],
    ["amount", '[data-probe="uncleared"] [data-testid="cell-payment"]', "color", TEXT],
    ["Uncategorized", '[data-probe="uncleared"] [data-testid="cell-category"] span', "color", TEXT],
    ["cleared mark", '[data-status="cleared"]', "color", TEXT],
    ["footer", '[data-testid="footer-count"]', "color", TEXT],
    ["recovery nudge text", '[data-testid="recovery-nudge"] span', "color", TEXT],
    ["recovery nudge Set up button", '[data-testid="recovery-nudge"] button', "color", TEXT],
  ];

  for (const theme of ["light", "dark"]) {
    it(`every role reads in the ${theme} theme`, async () => {
      const now = await page.evaluate(() => document.documentElement.dataset.theme ?? "light");
      if (now !== theme) await page.getByRole("button", { name: "Toggle dark mode" }).click();
      await page.waitForFunction((t) => (document.documentElement.dataset.theme ?? "light") === t, theme);
      const uncategorized = await registerRow(page, "Unsorted").getByTestId("cell-category").textContent();
      assert.equal(uncategorized, "Uncategorized");
      const measured = await contrasts(page, targets.map(([name, sel, prop]) => [name, sel, prop]));
      const low = targets.filter(([name, , , need]) => !(measured[name] >= need)).map(([name, , , need]) => `${name}: ${measured[name]} < ${need}`);
      assert.deepEqual(low, []);
    });

    it(`a tooltip reads in the ${theme} theme`, async () => {
      const now = await page.evaluate(() => document.documentElement.dataset.theme ?? "light");
      if (now !== theme) await page.getByRole("button", { name: "Toggle dark mode" }).click();
      await page.waitForFunction((t) => (document.documentElement.dataset.theme ?? "light") === t, theme);
      await page.locator('nav[aria-label="Sidebar"] button[aria-label="Lock"]').hover();
      await page.getByRole("tooltip").waitFor();
      const measured = await contrasts(page, [["tooltip", '[role="tooltip"]', "color"]]);
      await page.mouse.move(0, 0);
      await page.getByRole("tooltip").waitFor({ state: "detached" });
      assert.ok(measured.tooltip >= TEXT, `tooltip: ${measured.tooltip} < ${TEXT}`);
    });
  }
});

describe("cut cells", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]], viewport: { width: 800, height: 600 } });
    page = app.page;
    await openRegister(page, "Checking");
  });
  after(async () => app?.close());

  it("a cut payee, memo or category holds its full text as a tooltip", async () => {
    const payee = "A payee whose name is much too long for its column";
    const memo = "a memo that goes on well past the width of the memo column";
    const entry = page.getByTestId("entry-row");
    await entry.getByLabel("Payee").fill(payee);
    await entry.getByLabel("Memo").fill(memo);
    await entry.getByLabel("Payment").fill("3");
    await entry.getByLabel("Payment").press("Enter");
    const row = registerRow(page, "A payee whose");
    await row.waitFor();
    const cut = await row.evaluate((el) =>
      ["cell-payee", "cell-memo"].map((id) => {
        const c = el.querySelector(`[data-testid="${id}"]`);
        return { cut: c.scrollWidth > c.clientWidth, title: c.getAttribute("title") };
      }),
    );
    assert.deepEqual(cut, [
      { cut: true, title: payee },
      { cut: true, title: memo },
    ]);
    assert.equal(await row.getByTestId("cell-category").locator("[title]").getAttribute("title"), "Uncategorized");
  });
});
