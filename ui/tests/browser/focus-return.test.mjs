// Where keyboard focus goes when an editing row, a step, a form or a row closes or goes away, or
// a button that was disabled while its write ran is usable again, in the whole page against
// `quillora --serve`: back on the control that opened it, or on the same control of the row
// that took the place of one gone, never on the page body.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openApp } from "./app-support.mjs";
import { repoRoot, TIME_ZONE } from "./support.mjs";

const testdata =
  process.env.QUILLORA_TESTDATA_DIR ||
  [join(repoRoot, "..", "shared", "testdata"), join(repoRoot, "..", "..", "shared", "testdata")].find((d) => existsSync(d)) ||
  join(repoRoot, "..", "shared", "testdata");
const qifFile = join(testdata, "qif", "csv2ofx", "default_w_splits.qif");

/** The date `offset` days from today in the tests' time zone, as "YYYY-MM-DD". */
function isoDay(offset = 0) {
  const now = new Date(new Date().toLocaleString("en-US", { timeZone: TIME_ZONE }));
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset);
  const two = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/**
 * Waits until the focused element has the accessible name (or text) `name` and, with `inside`,
 * lies in the element that selector finds (and, with `hasText`, in the nearest such element whose
 * text holds it); fails with what has focus instead.
 */
async function focusSettles(page, name, { inside, hasText } = {}) {
  const ok = await page
    .waitForFunction(
      ([n, sel, text]) => {
        const el = document.activeElement;
        if (!el || el === document.body) return false;
        const label = el.getAttribute("aria-label") ?? el.textContent?.trim() ?? "";
        if (label !== n) return false;
        if (!sel) return true;
        const box = el.closest(sel);
        return !!box && (!text || box.textContent.includes(text));
      },
      [name, inside ?? null, hasText ?? null],
      { timeout: 10000 },
    )
    .then(
      () => true,
      () => false,
    );
  if (!ok) {
    const got = await page.evaluate(() => {
      const el = document.activeElement;
      return el === document.body ? "the page body" : `${el?.tagName} "${el?.getAttribute("aria-label") ?? el?.textContent?.trim()}"`;
    });
    assert.fail(`focus on "${name}"${hasText ? ` in the row of ${hasText}` : ""}, not on ${got}`);
  }
}

async function openSettingsTab(page, name) {
  await page.getByRole("button", { name: "Settings" }).first().click();
  await page.getByRole("tab", { name }).click();
}

describe("focus after editing rows in Settings", () => {
  let app;
  let page;
  let food;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]] });
    page = app.page;
    food = await app.call("create_category", { input: { name: "Food", parentId: null, categoryType: "expense" } });
    await app.call("create_payee_rule", { pattern: "AMZN MKTP", canonical: "Amazon", priority: 0 });
    await app.call("create_payee_rule", { pattern: "SQ *CAFE", canonical: "Cafe", priority: 0 });
  });
  after(async () => app?.close());

  it("categories: a saved new subcategory, a saved rename and an Escape give focus back to the row's button", async () => {
    await openSettingsTab(page, "Categories");
    const row = page.getByTestId(`category-row-${food.id}`);
    await row.getByRole("button", { name: "Add subcategory" }).focus();
    await page.keyboard.press("Enter");
    await page.keyboard.type("Groceries");
    await page.keyboard.press("Enter");
    await page.getByText("Groceries", { exact: true }).waitFor();
    await focusSettles(page, "Add subcategory", { inside: `[data-testid="category-row-${food.id}"]` });

    await row.getByRole("button", { name: "Rename" }).focus();
    await page.keyboard.press("Enter");
    const field = page.getByLabel("Category name");
    await field.fill("Food & Dining");
    await field.press("Enter");
    await row.getByText("Food & Dining", { exact: true }).waitFor();
    await focusSettles(page, "Rename", { inside: `[data-testid="category-row-${food.id}"]` });

    await page.keyboard.press("Enter");
    await page.getByLabel("Category name").press("Escape");
    await page.getByLabel("Category name").waitFor({ state: "detached" });
    await focusSettles(page, "Rename", { inside: `[data-testid="category-row-${food.id}"]` });
  });

  it("payee rules: a saved new rule, a saved edit and an Escape give focus back to the button that opened the editor", async () => {
    await page.getByRole("tab", { name: "Payee Rules" }).click();
    const editor = page.getByTestId("payee-rule-editor");
    await page.getByRole("button", { name: "New rule" }).focus();
    await page.keyboard.press("Enter");
    await editor.waitFor();
    await page.keyboard.type("SHELL OIL 123");
    await page.keyboard.press("Tab");
    await page.keyboard.type("Shell");
    await page.keyboard.press("Enter");
    await editor.waitFor({ state: "detached" });
    await focusSettles(page, "New rule");

    const cafe = page.getByTestId("payee-rule-row").filter({ hasText: "SQ *CAFE" });
    await cafe.getByRole("button", { name: "Edit rule" }).focus();
    await page.keyboard.press("Enter");
    await editor.waitFor();
    await page.keyboard.press("Tab");
    await page.keyboard.press("End");
    await page.keyboard.type(" Corner");
    await page.keyboard.press("Enter");
    await editor.waitFor({ state: "detached" });
    await page.getByTestId("payee-rule-row").filter({ hasText: "Cafe Corner" }).waitFor();
    await focusSettles(page, "Edit rule", { inside: '[data-testid="payee-rule-row"]', hasText: "SQ *CAFE" });

    await page.keyboard.press("Enter");
    await editor.waitFor();
    await page.keyboard.press("Escape");
    await editor.waitFor({ state: "detached" });
    await focusSettles(page, "Edit rule", { inside: '[data-testid="payee-rule-row"]', hasText: "SQ *CAFE" });
  });
});

describe("focus through the import steps", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]], serve: { dialogAnswers: [qifFile, qifFile] } });
    page = app.page;
  });
  after(async () => app?.close());

  it("moves to each new step's first control, and back to Choose File after Back and Import another file", async () => {
    await openSettingsTab(page, "Import / Export");
    const choose = page.getByRole("button", { name: "Choose File..." });
    await choose.focus();
    await page.keyboard.press("Enter");
    await page.getByTestId("import-account-row").first().waitFor();
    const first = await page.evaluate(() => {
      const el = document.activeElement;
      return el === document.body ? null : (el.getAttribute("aria-label") ?? el.textContent?.trim());
    });
    await focusSettles(page, first ?? "(a control of the preview)");
    await page.getByRole("button", { name: "Back" }).click();
    await focusSettles(page, "Choose File...");

    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: /^Import [\d,]+ transactions$/ }).click();
    await page.getByText("✓ Import Complete").waitFor({ timeout: 30000 });
    await focusSettles(page, "✓ Import Complete");
    await page.keyboard.press("Tab");
    for (let i = 0; i < 6 && !(await page.evaluate(() => document.activeElement?.textContent?.trim() === "Import another file")); i++) await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await focusSettles(page, "Choose File...");
  });
});

describe("focus on Bills & Projections", () => {
  let app;
  let page;
  let checking;
  const screen = () => page.getByTestId("bills-screen");
  const bill = (payee, startDate, amount = -20) =>
    app.call("create_recurring_bill", { input: { accountId: checking, payee, amount, frequency: "monthly", intervalCount: 1, startDate, endDate: startDate } });

  before(async () => {
    app = await openApp({ accounts: [["Everyday Checking", "checking", 1500]] });
    page = app.page;
    checking = app.ids["Everyday Checking"];
    await bill("Phone", isoDay(-3));
    await bill("Water", isoDay(-2));
    await bill("Power", isoDay(-1));
    await bill("Gym", isoDay(3));
    await bill("Rent", isoDay(5));
    await bill("Insurance", isoDay(7));
    for (const back of [90, 60, 30]) {
      await app.call("create_transaction", { input: { accountId: checking, date: isoDay(-back), payee: "Streamflix", amount: -12.99 } });
      await app.call("create_transaction", { input: { accountId: checking, date: isoDay(-back - 1), payee: "Cloudbox", amount: -4.5 } });
    }
    await page.getByRole("button", { name: "Bills & Projections" }).click();
    await screen().waitFor();
  });
  after(async () => app?.close());

  const overdue = () => screen().getByRole("region", { name: "Overdue" });
  const rowOf = (panel, payee) => panel.locator("tbody tr", { hasText: payee });

  it("an entered occurrence hands focus to the next row's same button", async () => {
    await rowOf(overdue(), "Phone").getByRole("button", { name: "Enter into ledger" }).focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: 'Enter "Phone"' });
    await dialog.waitFor();
    await dialog.getByText("Paid from account: Everyday Checking").waitFor();
    await dialog.getByRole("button", { name: "Enter into ledger" }).click();
    await dialog.waitFor({ state: "detached" });
    await rowOf(overdue(), "Phone").waitFor({ state: "detached" });
    await focusSettles(page, "Enter into ledger", { inside: "tr", hasText: "Water" });
  });

  it("a skipped occurrence hands focus to the next row's same button; a cancelled skip keeps it", async () => {
    const skip = "Skip this one (won't count in projection)";
    await rowOf(overdue(), "Water").getByRole("button", { name: skip }).focus();
    await page.keyboard.press("Enter");
    const confirm = page.getByRole("dialog", { name: "Skip this occurrence?" });
    await confirm.waitFor();
    await page.keyboard.press("Escape");
    await confirm.waitFor({ state: "detached" });
    await focusSettles(page, skip, { inside: "tr", hasText: "Water" });

    await page.keyboard.press("Enter");
    await confirm.waitFor();
    await confirm.getByRole("button", { name: /Skip/ }).last().click();
    await confirm.waitFor({ state: "detached" });
    await rowOf(overdue(), "Water").waitFor({ state: "detached" });
    await focusSettles(page, skip, { inside: "tr", hasText: "Power" });
  });

  it("the bill form opens on its first field, and Cancel and Create give focus back to New Bill", async () => {
    await screen().getByRole("tab", { name: "Manage Bills" }).click();
    const table = screen().getByTestId("bills-table");
    await table.waitFor();
    const newBill = screen().getByRole("button", { name: "New Bill" });
    const form = page.getByRole("dialog", { name: "New Recurring Bill" });
    await newBill.focus();
    await page.keyboard.press("Enter");
    await form.waitFor();
    const firstField = await form.locator("form").evaluate((f) => {
      const el = f.querySelector("input:not([type=hidden]), select, textarea, button");
      return el.getAttribute("aria-label") ?? el.labels?.[0]?.textContent ?? el.id;
    });
    await page.waitForFunction(() => {
      const el = document.activeElement;
      const f = document.querySelector('[role="dialog"] form');
      return !!f && f.contains(el) && el === f.querySelector("input:not([type=hidden]), select, textarea, button");
    });
    assert.notEqual(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Close", firstField);
    await form.getByRole("button", { name: "Cancel" }).click();
    await form.waitFor({ state: "detached" });
    await focusSettles(page, "New Bill");

    await page.keyboard.press("Enter");
    await form.waitFor();
    await form.getByLabel("Payee").fill("Electric");
    await form.getByLabel("Amount").fill("64.10");
    await form.getByRole("button", { name: "Create" }).click();
    await form.waitFor({ state: "detached" });
    await table.locator("tr", { hasText: "Electric" }).waitFor();
    await focusSettles(page, "New Bill");
  });

  it("a deleted bill hands focus to the next row's Delete button", async () => {
    const table = screen().getByTestId("bills-table");
    const payees = async () => (await table.locator("tbody tr td:nth-child(2)").allTextContents()).map((t) => t.trim());
    const list = await payees();
    const at = list.indexOf("Gym");
    const next = list[at + 1];
    await table.locator("tbody tr", { hasText: "Gym" }).getByRole("button", { name: "Delete" }).focus();
    await page.keyboard.press("Enter");
    const confirm = page.getByRole("dialog", { name: /Delete/ });
    await confirm.waitFor();
    await confirm.getByRole("button", { name: "Delete" }).click();
    await confirm.waitFor({ state: "detached" });
    await table.locator("tbody tr", { hasText: "Gym" }).waitFor({ state: "detached" });
    await focusSettles(page, "Delete", { inside: "tr", hasText: next });
  });

  it("a dismissed suggestion in Find Recurring hands focus to the next suggestion's same button", async () => {
    await screen().getByRole("button", { name: "Find Recurring" }).click();
    const dialog = page.getByRole("dialog", { name: "Find Recurring" });
    await dialog.getByText("2 suggestions").waitFor();
    const dismiss = "Don't suggest this again (permanent for this payee)";
    const rows = dialog.locator("tbody tr");
    const firstPayee = (await rows.first().locator("td").first().textContent()).trim();
    const secondPayee = (await rows.nth(1).locator("td").first().textContent()).trim();
    await rows.first().getByRole("button", { name: dismiss }).focus();
    await page.keyboard.press("Enter");
    await dialog.locator("tbody tr", { hasText: firstPayee }).waitFor({ state: "detached" });
    await focusSettles(page, dismiss, { inside: "tr", hasText: secondPayee });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await focusSettles(page, "Find Recurring");
  });
});

describe("focus in the loan panel", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Everyday Checking", "checking", 2000], ["Car Loan", "loan", -1128]] });
    page = app.page;
    await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: /Car Loan/ }).click();
    await page.getByTestId("loan-panel").waitFor();
  });
  after(async () => app?.close());

  const panel = () => page.getByTestId("loan-panel");

  it("Save, Edit Terms, its Cancel and Record payment each leave focus where the next step is", async () => {
    const form = panel().getByTestId("loan-terms-form");
    await form.getByLabel("Annual rate %").fill("4.25");
    await form.getByLabel("Monthly payment").fill("100");
    await form.getByRole("button", { name: "Save" }).focus();
    await page.keyboard.press("Enter");
    await panel().getByTestId("loan-schedule").waitFor();
    await focusSettles(page, "Edit Terms");

    await page.keyboard.press("Enter");
    await form.waitFor();
    await page.waitForFunction(() => !!document.activeElement?.closest('[data-testid="loan-terms-form"]'));
    await form.getByRole("button", { name: "Cancel" }).click();
    await panel().getByTestId("loan-schedule").waitFor();
    await focusSettles(page, "Edit Terms");

    await page.keyboard.press("Enter");
    await form.waitFor();
    await form.getByLabel("Monthly payment").fill("120");
    await form.getByRole("button", { name: "Save changes" }).click();
    await panel().getByTestId("loan-schedule").waitFor();
    await focusSettles(page, "Edit Terms");

    await panel().getByRole("button", { name: "Record Payment…" }).click();
    // All principal: no interest category to choose.
    await panel().getByLabel("Interest portion").fill("0");
    await panel().getByRole("button", { name: "Record payment" }).click();
    await panel().getByRole("button", { name: "Record Payment…" }).waitFor();
    await focusSettles(page, "Record Payment…");
  });

  /** Sends each `command` with `change` made to its arguments, so the ledger refuses it. */
  const refused = (command, change) =>
    page.route(`**/__ipc/invoke/${command}`, (route) => {
      const args = JSON.parse(route.request().postData());
      change(args.input);
      return route.continue({ postData: JSON.stringify(args) });
    });

  it("terms or a payment the ledger refuses leave focus on the button that sent them, for another try", async () => {
    await refused("set_loan_terms", (input) => (input.annualRatePct = 250));
    try {
      await panel().getByRole("button", { name: "Edit Terms" }).focus();
      await page.keyboard.press("Enter");
      const form = panel().getByTestId("loan-terms-form");
      await form.getByLabel("Monthly payment").fill("130");
      await form.getByRole("button", { name: "Save changes" }).focus();
      await page.keyboard.press("Enter");
      await form.getByRole("alert").waitFor();
      await focusSettles(page, "Save changes", { inside: '[data-testid="loan-terms-form"]' });
      await page.keyboard.press("Shift+Tab");
      await page.keyboard.press("Enter");
      await panel().getByTestId("loan-schedule").waitFor();
    } finally {
      await page.unroute("**/__ipc/invoke/set_loan_terms");
    }

    // Funded from an account the ledger does not have.
    await refused("create_transaction", (input) => (input.accountId = 987654));
    try {
      await panel().getByRole("button", { name: "Record Payment…" }).focus();
      await page.keyboard.press("Enter");
      await panel().getByLabel("Interest portion").fill("0");
      await panel().getByRole("button", { name: "Record payment" }).focus();
      await page.keyboard.press("Enter");
      await page.locator(".qr-toast-title", { hasText: "Couldn't record payment" }).waitFor();
      await focusSettles(page, "Record payment", { inside: 'section[aria-label="Record a payment"]' });
    } finally {
      await page.unroute("**/__ipc/invoke/create_transaction");
    }
  });
});

describe("focus in Settings → Backups", () => {
  let app;
  let page;
  let folder;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "quillora-backups-"));
    // The folder dialog confirms each typed folder: the first as typed, the second answered
    // with a path the ledger refuses.
    app = await openApp({ accounts: [["Checking"]], serve: { dialogAnswers: [folder, "not/absolute"] } });
    page = app.page;
  });
  after(async () => {
    await app?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it("a saved or refused folder, saved settings and a new backup each leave focus on the form", async () => {
    await openSettingsTab(page, "Backups");
    const field = page.getByLabel("Backup directory");
    await field.focus();
    await page.keyboard.type(folder);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.getByTestId("backup-dir-current").getByText(folder).waitFor();
    // The saved folder empties the field and so disables Save: focus waits in the field.
    await focusSettles(page, "Backup directory");

    await page.keyboard.type("/elsewhere");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.locator(".qr-toast-title", { hasText: "Failed to set backup directory" }).waitFor();
    await focusSettles(page, "Save", { inside: "div", hasText: "Browse..." });

    await page.getByLabel("Backups to keep").focus();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.locator(".qr-toast-title", { hasText: "Auto-backup settings saved" }).waitFor();
    await focusSettles(page, "Save", { inside: "div", hasText: "Keep last" });

    await page.getByRole("button", { name: "Create Backup Now" }).focus();
    await page.keyboard.press("Enter");
    await page.locator(".qr-toast-title", { hasText: "Backup created" }).waitFor();
    await focusSettles(page, "Create Backup Now");
  });
});
