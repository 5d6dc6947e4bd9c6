// The focus trap needs real layout, so it is tested in Chromium on a small harness page.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { buildHarness, launchBrowser, newPage, serveFolder } from "./support.mjs";

describe("focus trap", () => {
  let browser;
  let site;
  let out;
  before(async () => {
    out = await buildHarness("focus-trap.html");
    site = await serveFolder(out);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await site?.close();
    if (out) rmSync(out, { recursive: true, force: true });
  });

  const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") || document.activeElement?.textContent || document.activeElement?.id);

  it("cycles only inside the upper dialog and gives focus back on close", async () => {
    const page = await newPage(browser);
    await page.goto(`${site.origin}/focus-trap.html`);
    await page.click("#open-editor");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Payee");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Amount");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(page), "Close", "Shift+Tab from the first wraps to the last");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Payee", "Tab from the last wraps to the first");

    await page.focus("#delete");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.querySelectorAll('[aria-modal="true"]').length === 2);
    await page.waitForFunction(() => document.activeElement?.textContent === "Delete" && document.activeElement.id !== "delete");
    const seen = new Set();
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press("Tab");
      seen.add(await focused(page));
    }
    assert.deepEqual([...seen].sort(), ["Cancel", "Delete"]);
    const inConfirm = await page.evaluate(() => {
      const modals = document.querySelectorAll('[aria-modal="true"]');
      return modals[modals.length - 1].contains(document.activeElement);
    });
    assert.ok(inConfirm);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.querySelectorAll('[aria-modal="true"]').length === 1);
    await page.waitForFunction(() => document.activeElement?.id === "delete");
    await page.context().close();
  });

  it("keeps focus on a dialog whose controls are all disabled", async () => {
    const page = await newPage(browser);
    await page.goto(`${site.origin}/focus-trap.html`);
    await page.click("#open-busy");
    await page.waitForFunction(() => document.activeElement?.id === "busy");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "busy");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "busy");
    await page.context().close();
  });
});
