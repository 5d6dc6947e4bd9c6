// The downloaded-transactions pane below a register, in Chromium against `quillora --serve`, on
// ledgers written by the fixture tool with three rows waiting for review: an exact copy of the
// newest ledger row ("Row 5", a match), a copy of "Row 4" 4% off (a suggestion) and a deposit
// with no candidate. Every decision is made from the keyboard.
import { after, afterEach, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, newPage, startServe } from "./support.mjs";
import { ipc, openFixtureLedger } from "./register-support.mjs";
import { registerRow } from "./app-support.mjs";
import { toastTitled } from "./shell-support.mjs";

const pane = (page) => page.getByTestId("pending-pane");
const pendingRow = (page, kind) => pane(page).locator(`[data-testid="pending-row"][data-kind="${kind}"]`);

describe("the downloaded-transactions pane on the real backend", () => {
  let host;
  let browser;
  let page;
  let accountId;
  const pending = () => ipc(host, "list_pending_imports", { accountId });
  const ledger = async () =>
    (await ipc(host, "list_transactions", { filter: { accountId, search: null, sortBy: "date", sortDir: "desc", limit: 50, offset: 0 } })).transactions;

  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  // A host of its own for each case: every case starts from the same three rows.
  beforeEach(async () => {
    host = await startServe();
    [accountId] = await openFixtureLedger(host, [["Checking", "6+3"]]);
    page = await newPage(browser, { viewport: { width: 1400, height: 900 } });
    await page.goto(host.url);
    await page.getByTestId("sidebar-account").filter({ hasText: "Checking" }).click({ timeout: 30000 });
    await pane(page).waitFor();
  });
  afterEach(async () => {
    await page?.close();
    await host?.stop();
  });

  it("shows the rows with their kinds, counts, candidates and the bulk buttons' states", async () => {
    assert.equal(await page.getByTestId("pending-title").textContent(), "Downloaded transactions (3)");
    assert.equal((await page.getByTestId("pending-counts").textContent()).replace(/\s+/g, " ").trim(), "Match1 · Suggest1 · New1");
    assert.match(await pendingRow(page, "match").getByTestId("pending-candidate").textContent(), /^Row 5100%1\/6\/2000 · 7\.00$/);
    assert.equal(await pendingRow(page, "suggest").getByTestId("pending-candidate").textContent(), "1 possible match, review needed");
    assert.equal(await pendingRow(page, "new").getByTestId("pending-candidate").textContent(), "No candidate");
    assert.equal(await pane(page).getByRole("button", { name: "Add 1 as new" }).isEnabled(), true);
    await pane(page).getByRole("button", { name: "Accept all matches" }).hover();
    await page.getByRole("tooltip", { name: "Accepts 1 match and leaves the other 2 rows in the pane." }).waitFor();
    // Collapsing hides the table, not the header.
    await page.getByTestId("pending-toggle").focus();
    await page.keyboard.press("Enter");
    await pane(page).getByTestId("pending-list").waitFor({ state: "detached" });
    assert.equal(await page.getByTestId("pending-toggle").getAttribute("aria-label"), "Expand");
    await page.keyboard.press("Enter");
    await pendingRow(page, "match").waitFor();
  });

  it("highlights the ledger row a match would take while the pointer is on it", async () => {
    await pendingRow(page, "match").hover();
    await registerRow(page, "Row 5").and(page.locator("[data-highlighted]")).waitFor();
    await pendingRow(page, "new").hover();
    assert.equal(await page.locator('[data-testid="register-row"][data-highlighted]').count(), 0);
    // Accepted with the pointer resting on it, the row below slides under the pointer: a
    // suggestion, which names no ledger row.
    await pendingRow(page, "match").hover();
    await registerRow(page, "Row 5").and(page.locator("[data-highlighted]")).waitFor();
    await pendingRow(page, "match").getByRole("button", { name: "Accept" }).focus();
    await page.keyboard.press("Enter");
    await pendingRow(page, "match").waitFor({ state: "detached" });
    await page.locator('[data-testid="register-row"][data-highlighted]').waitFor({ state: "detached" });
  });

  it("accepts a match: the row leaves, the ledger row is cleared, and focus moves to the next row", async () => {
    const accept = pendingRow(page, "match").getByRole("button", { name: "Accept" });
    await accept.focus();
    await page.keyboard.press("Enter");
    await pendingRow(page, "match").waitFor({ state: "detached" });
    await registerRow(page, "Row 5").getByRole("button", { name: "Cleared. Click to mark uncleared" }).waitFor();
    assert.equal(await page.getByTestId("pending-title").textContent(), "Downloaded transactions (2)");
    assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-testid="pending-row"]')?.getAttribute("data-kind")), "suggest");
    assert.deepEqual((await pending()).map((p) => p.payee).sort(), ["Bank deposit 2", "Row 4"]);
  });

  it("adds a row with no candidate as new, and matches the suggestion by hand in the dialog", async () => {
    await pendingRow(page, "new").getByRole("button", { name: "Add as new" }).focus();
    await page.keyboard.press("Enter");
    await registerRow(page, "Bank deposit 2").waitFor();
    await pendingRow(page, "new").waitFor({ state: "detached" });

    await pendingRow(page, "suggest").getByRole("button", { name: "Review" }).focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Manually match transaction" });
    await dialog.getByText("Pick the local transaction this bank entry corresponds to.").waitFor();
    const first = dialog.getByRole("radio").first();
    await first.waitFor();
    assert.equal(await first.isChecked(), true);
    assert.match(await dialog.getByTestId("manual-match-candidates").textContent(), /Row 4/);
    await dialog.getByRole("button", { name: "Accept match" }).focus();
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await pendingRow(page, "suggest").waitFor({ state: "detached" });
    assert.equal(await page.getByTestId("pending-title").textContent(), "Downloaded transactions (1)");
    const rows = await ledger();
    assert.equal(rows.find((t) => t.payee === "Row 4").status, "cleared");
    assert.equal(rows.find((t) => t.payee === "Bank deposit 2").amount, 5002);
  });

  it("deletes a row from its menu after the confirmation, all from the keyboard", async () => {
    await pendingRow(page, "new").getByRole("button", { name: "More actions" }).focus();
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu");
    await menu.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Edit date / payee / memo");
    await page.keyboard.press("End");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Delete (don't add to ledger)");
    await page.keyboard.press("Enter");
    const confirm = page.getByRole("dialog", { name: "Delete downloaded transaction?" });
    await confirm
      .getByText('"Bank deposit 2" (5,002.00) won\'t be added to the ledger. The bank row is discarded; you can re-download it from the bank if needed.')
      .waitFor();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await confirm.waitFor({ state: "detached" });
    await pendingRow(page, "new").waitFor({ state: "detached" });
    assert.deepEqual((await pending()).map((p) => p.payee).sort(), ["Row 4", "Row 5"]);
    assert.equal((await ledger()).some((t) => t.payee === "Bank deposit 2"), false);
  });

  it("edits the date, payee, memo and category of a row, and a save of a new row adds it", async () => {
    const row = pendingRow(page, "suggest");
    await row.getByRole("button", { name: "Category" }).focus();
    await page.keyboard.press("G");
    await page.getByLabel("Search categories").fill("Groceries");
    await page.getByLabel("Search categories").press("Enter");
    await row.getByRole("button", { name: "Category" }).filter({ hasText: "Groceries" }).waitFor();

    await row.getByRole("button", { name: "Edit date, payee and memo" }).focus();
    await page.keyboard.press("Enter");
    const editor = pane(page).getByTestId("pending-editor");
    await editor.getByText("Original: Row 4").waitFor();
    await editor.getByText("Accepting a match keeps the matched transaction's date. The date above is used if you add this as a new transaction instead.").waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Payee");
    await page.keyboard.type("Corner Shop");
    await editor.getByLabel("Memo").fill("  milk  ");
    await editor.getByLabel("Memo").press("Enter");
    await editor.waitFor({ state: "detached" });
    // Renamed, it no longer resembles "Row 4" and has no candidate left.
    await pane(page).getByTestId("pending-payee").filter({ hasText: "Corner Shop" }).waitFor();
    const edited = (await pending()).find((p) => p.payee === "Corner Shop");
    assert.equal(edited.memo, "milk");
    assert.equal(edited.date, "2000-01-05");
    const groceries = (await ipc(host, "list_categories")).find((c) => c.name === "Groceries");
    assert.equal(edited.categoryId, groceries.id);

    // A new row saves with its new date and is added to the register.
    const deposit = pendingRow(page, "new").filter({ hasText: "Bank deposit 2" });
    await deposit.getByRole("button", { name: "Edit date, payee and memo" }).focus();
    await page.keyboard.press("Enter");
    await editor.getByLabel("Transaction date").fill("2000-01-03");
    await editor.getByRole("button", { name: "Save & add to register" }).focus();
    await page.keyboard.press("Enter");
    await registerRow(page, "Bank deposit 2").getByTestId("cell-date").filter({ hasText: "1/3/2000" }).waitFor();
    await deposit.waitFor({ state: "detached" });
  });

  it("keeps a row in edit mode when its rename fails, with the backend's reason", async () => {
    await pendingRow(page, "new").getByRole("button", { name: "Edit date, payee and memo" }).focus();
    await page.keyboard.press("Enter");
    const editor = pane(page).getByTestId("pending-editor");
    await editor.getByLabel("Payee").fill("Payroll");
    // The row goes behind the page's back, so the rename is refused.
    const gone = (await pending()).find((p) => p.payee === "Bank deposit 2");
    await ipc(host, "delete_imported", { importedId: gone.importedId });
    await editor.getByLabel("Payee").press("Enter");
    await toastTitled(page, "Rename payee failed").waitFor();
    assert.equal(await editor.isVisible(), true);
    assert.equal(await editor.getByRole("button", { name: "Save & add to register" }).isEnabled(), true);
    assert.equal((await ledger()).some((t) => t.payee === "Payroll"), false);
    await editor.getByLabel("Payee").press("Escape");
    await editor.waitFor({ state: "detached" });
  });

  it("accepts all matches and adds all new rows after their confirmations, saying so while they run and with the counts in the toasts", async () => {
    // Each bulk call is held until the pane has said what it is doing.
    const held = (command) => {
      let release;
      const gate = new Promise((r) => (release = r));
      const seen = new Promise((resolve) =>
        page.route(`**/__ipc/invoke/${command}`, async (route) => {
          resolve();
          await gate;
          await route.continue();
        }),
      );
      return { seen, release: () => release() };
    };
    const status = () => pane(page).getByRole("status");
    const accepting = held("accept_all_matches");
    await pane(page).getByRole("button", { name: "Accept all matches" }).focus();
    await page.keyboard.press("Enter");
    const ask = page.getByRole("dialog", { name: "Accept all matches?" });
    await ask.getByText("Nothing else is added. 2 rows stay in the pane for you to review or add.").waitFor();
    await ask.getByRole("button", { name: "Accept matches" }).click();
    await accepting.seen;
    await status().getByText("Accepting 1 match…").waitFor();
    assert.equal(await pane(page).getByRole("button", { name: "Add 1 as new" }).isDisabled(), true);
    accepting.release();
    await toastTitled(page, "Matches accepted").waitFor();
    await status().getByText("Accepting 1 match…").waitFor({ state: "detached" });
    await page.getByText("Accepted 1 match. 2 rows left for review.").waitFor();
    await pendingRow(page, "match").waitFor({ state: "detached" });
    assert.equal(await pane(page).getByRole("button", { name: "Accept all matches" }).isDisabled(), true);

    await pane(page).getByRole("button", { name: "Add 1 as new" }).focus();
    await page.keyboard.press("Enter");
    const add = page.getByRole("dialog", { name: "Add 1 row as new?" });
    await add.getByText("Adds the 1 row with no match candidate to your register as new transactions. This cannot be undone.").waitFor();
    const adding = held("accept_all_new");
    await page.keyboard.press("Enter");
    await adding.seen;
    await status().getByText("Adding 1 row as new…").waitFor();
    adding.release();
    await toastTitled(page, "Added to the register").waitFor();
    await page.getByText("Added 1 transaction. 1 row left for review.").waitFor();
    await registerRow(page, "Bank deposit 2").waitFor();
    assert.deepEqual((await pending()).map((p) => p.payee), ["Row 4"]);
  });
});

describe("the pane in an investment account's Cash tab", () => {
  let host;
  let browser;
  before(async () => {
    host = await startServe();
    await openFixtureLedger(host, [["investment:Brokerage", "3+2"]]);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("lists the downloaded cash rows below the Cash register", async () => {
    const page = await newPage(browser, { viewport: { width: 1400, height: 900 } });
    await page.goto(host.url);
    await page.getByTestId("sidebar-account").filter({ hasText: "Brokerage" }).click({ timeout: 30000 });
    await page.getByRole("tab", { name: "Cash" }).click();
    await pane(page).waitFor();
    assert.equal(await page.getByTestId("pending-title").textContent(), "Downloaded transactions (2)");
    await page.close();
  });
});
