// What a person reads when something cannot be done, in the whole page against
// `quillora --serve`: a category name already taken, an import whose target account went away,
// a date outside the span the fields take, and the month picker stepping from a cleared field.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { focused, openApp, openRegister, registerRow } from "./app-support.mjs";
import { toastTitled } from "./shell-support.mjs";
import { repoRoot } from "./support.mjs";

const testdata =
  process.env.QUILLORA_TESTDATA_DIR ||
  [join(repoRoot, "..", "shared", "testdata"), join(repoRoot, "..", "..", "shared", "testdata")].find((d) => existsSync(d)) ||
  join(repoRoot, "..", "shared", "testdata");
const csvFile = join(testdata, "csv", "csv2ofx", "capitalone.csv");

/** Every toast text on the page, titles and details. */
const toastTexts = (page) => page.locator("#toast-container").evaluate((el) => el.textContent ?? "").catch(() => "");

async function openSettingsTab(page, name) {
  await page.getByRole("button", { name: "Settings" }).first().click();
  await page.getByRole("tab", { name }).click();
}

describe("failures in the program's own words", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"], ["Holding Tank"]], serve: { dialogAnswers: [csvFile] } });
    page = app.page;
  });
  after(async () => app?.close());

  it("a category name taken under the same parent is named with its parent", async () => {
    const food = await app.call("create_category", { input: { name: "Food & Dining", parentId: null, categoryType: "expense" } });
    await app.call("create_category", { input: { name: "Groceries", parentId: food.id, categoryType: "expense" } });
    await openSettingsTab(page, "Categories");
    const row = page.locator(`[data-testid="category-row-${food.id}"]`);
    await row.getByRole("button", { name: "Add subcategory" }).focus();
    await page.keyboard.press("Enter");
    const field = page.getByLabel("New subcategory name");
    await field.fill("Groceries");
    await field.press("Enter");
    await toastTitled(page, "Failed to add category").waitFor();
    const text = await toastTexts(page);
    assert.match(text, /A category named "Groceries" already exists under Food & Dining\./);
    assert.doesNotMatch(text, /UNIQUE|Database error/);
    // The row stays open for another name; Escape closes it and focus goes back to its opener.
    await field.press("Escape");
    await field.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Add subcategory");
    await page.locator(".qr-toast-close, #toast-container button").first().click().catch(() => {});
  });

  it("an import whose chosen account was deleted meanwhile says so and lets the person choose again", async () => {
    await openSettingsTab(page, "Import / Export");
    await page.getByRole("button", { name: "Choose File..." }).click();
    const select = page.getByRole("combobox", { name: "Import Account 1 into" });
    await select.waitFor();
    await select.selectOption({ label: "Holding Tank" });
    await app.call("delete_account", { id: app.ids["Holding Tank"] });
    await page.getByRole("button", { name: /^Import [\d,]+ transactions$/ }).click();
    await toastTitled(page, "Nothing was imported").waitFor();
    const text = await toastTexts(page);
    assert.match(text, /The account "Holding Tank" no longer exists; choose another\./);
    assert.doesNotMatch(text, /Query returned no rows/);
    assert.equal(await select.inputValue(), "");
    assert.equal((await app.call("list_transactions", { filter: { accountId: app.ids.Checking } })).transactions.length, 0);
    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForFunction(() => document.activeElement?.textContent?.includes("Choose File..."));
  });

  it("a date outside 1900 to 2100 is refused on the page with a sentence, and a year takes four digits", async () => {
    await openRegister(page, "Checking");
    const entry = page.getByTestId("entry-row");
    const date = entry.getByLabel("Date");
    assert.equal(await date.getAttribute("max"), "2100-12-31");
    assert.equal(await date.getAttribute("min"), "1900-01-01");
    await date.fill("1850-01-01");
    await entry.getByLabel("Payee").fill("Far back");
    await entry.getByLabel("Payment").fill("5");
    await entry.getByLabel("Payment").press("Enter");
    await toastTitled(page, "Transaction not saved").waitFor();
    assert.match(await toastTexts(page), /Enter a date from 1900 to 2100/);
    assert.equal(await registerRow(page, "Far back").count(), 0);
    assert.equal((await focused(page)).label, "Date");
    // Typing a fifth digit into the year does not make a five-digit year.
    await date.focus();
    await page.keyboard.press("Home");
    await page.keyboard.type("01012026");
    await page.keyboard.type("7");
    assert.match(await date.inputValue(), /^\d{4}-\d{2}-\d{2}$/);
  });
});

describe("month stepping", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]] });
    page = app.page;
  });
  after(async () => app?.close());

  it("steps from the last month the field held once it is cleared", async () => {
    const periods = [];
    page.on("request", (r) => {
      if (r.url().includes("/__ipc/invoke/month_in_review")) periods.push(JSON.parse(r.postData() ?? "{}").period);
    });
    await page.getByRole("button", { name: "Reports" }).first().click();
    await page.getByRole("tab", { name: "Month in Review" }).click();
    const month = page.getByLabel("Month", { exact: true });
    await month.waitFor();
    const start = await month.inputValue();
    await month.fill("");
    await page.getByRole("button", { name: "Previous month" }).click();
    const [y, m] = start.split("-").map(Number);
    const before = m === 1 ? `${y - 1}-12` : `${y}-${String(m - 1).padStart(2, "0")}`;
    await page.waitForFunction((want) => document.querySelector('input[aria-label="Month"]')?.value === want, before);
    await page.getByRole("button", { name: "Next month" }).click();
    await page.waitForFunction((want) => document.querySelector('input[aria-label="Month"]')?.value === want, start);
    assert.ok(periods.every((p) => p === "" || /^\d{4}-\d{2}$/.test(p)), periods.join(", "));
  });
});
