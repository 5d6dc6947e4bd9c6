// The Settings "Import / Export" and "Payee Rules" tabs against `quillora --serve`: real files
// read in place through the file dialog, a transfer file moved into a fresh ledger, and the
// rule table over rules made through the commands.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { focusLandsIn, openApp } from "./app-support.mjs";
import { repoRoot } from "./support.mjs";

// Beside the checkout, or one level further up for a worktree in a folder of its own.
const testdata =
  process.env.QUILLORA_TESTDATA_DIR ||
  [join(repoRoot, "..", "shared", "testdata"), join(repoRoot, "..", "..", "shared", "testdata")].find((d) => existsSync(d)) ||
  join(repoRoot, "..", "shared", "testdata");
const qifFile = join(testdata, "qif", "csv2ofx", "default_w_splits.qif");
const csvFile = join(testdata, "csv", "csv2ofx", "capitalone.csv");

async function openSettingsTab(page, name) {
  await page.getByRole("button", { name: "Settings" }).first().click();
  await page.getByRole("tab", { name }).click();
}

describe("file import from the Import / Export tab", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]], serve: { dialogAnswers: [qifFile, csvFile] } });
    page = app.page;
  });
  after(async () => app?.close());

  it("imports a multi-account QIF file into one matched and one new account", async () => {
    await openSettingsTab(page, "Import / Export");
    await page.getByRole("button", { name: "Choose File..." }).click();
    const rows = page.getByTestId("import-account-row");
    await rows.first().waitFor();
    assert.equal(await rows.count(), 2);
    assert.equal(await page.getByRole("combobox", { name: "Import Cash into" }).inputValue(), "__create_new__");
    const checking = page.getByRole("combobox", { name: "Import Checking into" });
    assert.equal(await checking.locator("option:checked").textContent(), "Checking");
    const importButton = page.getByRole("button", { name: /^Import [\d,]+ transactions$/ });
    await importButton.click();
    await page.getByText("✓ Import Complete").waitFor({ timeout: 30000 });
    const results = page.getByTestId("import-results");
    assert.match(await results.textContent(), /Cash/);
    assert.match(await results.textContent(), /Checking/);
    const accounts = await app.call("list_accounts");
    assert.deepEqual(accounts.map((a) => a.name).sort(), ["Cash", "Checking"]);
    await page.getByRole("button", { name: "Done" }).click();
    await page.getByRole("tab", { name: "General", selected: true }).waitFor();
  });

  it("starts a CSV file on the account choice and waits for it", async () => {
    await page.getByRole("tab", { name: "Import / Export" }).click();
    await page.getByRole("button", { name: "Choose File..." }).click();
    const select = page.getByRole("combobox", { name: "Import Account 1 into" });
    await select.waitFor();
    assert.equal(await select.inputValue(), "");
    const importButton = page.getByRole("button", { name: /^Import [\d,]+ transactions$/ });
    assert.equal(await importButton.isDisabled(), true);
    await select.selectOption({ label: "Checking" });
    assert.equal(await importButton.isDisabled(), false);
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("button", { name: "Choose File..." }).waitFor();
  });
});

describe("an import at work", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Everyday"]], serve: { dialogAnswers: [qifFile] } });
    page = app.page;
  });
  after(async () => app?.close());

  /** Holds each call of `command` until the test lets it go; `next()` resolves as one arrives. */
  async function hold(command) {
    const arrived = [];
    const waiting = [];
    await page.route(`**/__ipc/invoke/${command}`, (route) => {
      const w = waiting.shift();
      if (w) w(route);
      else arrived.push(route);
    });
    return { next: () => (arrived.length ? Promise.resolve(arrived.shift()) : new Promise((r) => waiting.push(r))) };
  }

  it("says it is reading the chosen file, and the progress names the account chosen or typed for each file account", async () => {
    await openSettingsTab(page, "Import / Export");
    const parse = await hold("parse_qif_bytes");
    await page.getByRole("button", { name: "Choose File..." }).click();
    const parsing = await parse.next();
    await page.getByRole("status").getByText("Parsing...").waitFor();
    await page.getByText('Reading "default_w_splits.qif". A large file can take a minute.').waitFor();
    await parsing.continue();
    await page.getByTestId("import-account-row").first().waitFor();
    assert.equal(await page.getByText('Reading "default_w_splits.qif"', { exact: false }).count(), 0);

    // Cash into a new account under a typed name, Checking into the ledger's Everyday.
    await page.getByRole("combobox", { name: "Import Cash into" }).selectOption("__create_new__");
    await page.getByTestId("import-account-row").filter({ hasText: "Cash" }).getByLabel("New account name").fill("Pocket Money");
    await page.getByRole("combobox", { name: "Import Checking into" }).selectOption({ label: "Everyday" });
    const order = await page.getByTestId("import-account-row").evaluateAll((rows) => rows.map((r) => r.querySelector("select").getAttribute("aria-label")));
    const expected = order.map((label) => (label === "Import Cash into" ? "Pocket Money" : "Everyday"));
    const imports = await hold("import_qif");
    await page.getByRole("button", { name: /^Import [\d,]+ transactions$/ }).click();
    const dialog = page.getByRole("dialog", { name: "Importing transactions" });
    for (const [i, name] of expected.entries()) {
      const call = await imports.next();
      await dialog.getByText(`"${name}" (account ${i + 1} of 2)`).waitFor();
      await call.continue();
    }
    await page.getByText("✓ Import Complete").waitFor({ timeout: 30000 });
    assert.deepEqual((await app.call("list_accounts")).map((a) => a.name).sort(), ["Everyday", "Pocket Money"]);
  });
});

describe("a large file", () => {
  const scratch = mkdtempSync(join(tmpdir(), "quillora-large-import-"));
  after(() => rmSync(scratch, { recursive: true, force: true }));

  // 200,000 rows in two accounts: far past the ordinary request bound, so the rows
  // sent back to import_qif must take the file bound of the commands that carry a file.
  it("imports a 200,000-row two-account QIF file whole", async () => {
    const perAccount = 100000;
    const file = join(scratch, "large.qif");
    const lines = [];
    for (const name of ["Everyday", "Savings"]) {
      lines.push("!Account", `N${name}`, "TBank", "^", "!Type:Bank");
      for (let i = 0; i < perAccount; i++) {
        const day = 1 + (i % 28);
        const month = 1 + (Math.floor(i / 28) % 12);
        const year = 2000 + (Math.floor(i / 336) % 25);
        lines.push(`D${month}/${day}/${year}`, `T-${1 + (i % 50)}.${String(i % 100).padStart(2, "0")}`, `PPayee ${i}`, "LFood", "^");
      }
    }
    writeFileSync(file, lines.join("\r\n") + "\r\n");
    const app = await openApp({ serve: { dialogAnswers: [file] } });
    try {
      const page = app.page;
      await openSettingsTab(page, "Import / Export");
      await page.getByRole("button", { name: "Choose File..." }).click();
      const rows = page.getByTestId("import-account-row");
      await rows.first().waitFor({ timeout: 120000 });
      assert.equal(await rows.count(), 2);
      // The page holds the click while it sets out 200,000 rows for their calls.
      await page.getByRole("button", { name: "Import 200,000 transactions" }).click({ timeout: 600000 });
      await page.getByText("✓ Import Complete").waitFor({ timeout: 600000 });
      const results = await page.getByTestId("import-results").locator("tbody tr").allTextContents();
      assert.equal(results.length, 2);
      const accounts = await app.call("list_accounts");
      assert.deepEqual(accounts.map((a) => a.name).sort(), ["Everyday", "Savings"]);
      for (const account of accounts) {
        const listed = await app.call("list_transactions", { filter: { accountId: account.id, limit: 1, offset: 0 } });
        assert.equal(listed.totalCount, perAccount, account.name);
      }
    } finally {
      await app.close();
    }
  });
});

describe("a file's bytes", () => {
  const scratch = mkdtempSync(join(tmpdir(), "quillora-bytes-import-"));
  after(() => rmSync(scratch, { recursive: true, force: true }));

  // The bytes go from the read to the parser untouched: a file that is not UTF-8 is read one
  // Latin-1 character a byte, a UTF-8 one as its characters.
  it("reach the parser as they stand in the file, whatever their encoding", async () => {
    // Different days and amounts: neither is taken for the other's duplicate.
    const qif = (day, payee) => Buffer.concat([Buffer.from(`!Type:Bank\r\nD1/${day}/2024\r\nT-4.${day}0\r\nP`), payee, Buffer.from("\r\n^\r\n")]);
    const latin1 = join(scratch, "latin1.qif");
    const utf8 = join(scratch, "utf8.qif");
    writeFileSync(latin1, qif(5, Buffer.from([0x43, 0x61, 0x66, 0xe9, 0x20, 0xff])));
    writeFileSync(utf8, qif(6, Buffer.from("Caf\u00e9 \u2194 \ud83d\ude00", "utf8")));
    const app = await openApp({ accounts: [["Checking"]], serve: { dialogAnswers: [latin1, utf8] } });
    try {
      const page = app.page;
      const [checking] = await app.call("list_accounts");
      const payees = ["Caf\u00e9 \u00ff", "Caf\u00e9 \u2194 \ud83d\ude00"];
      for (let i = 0; i < payees.length; i++) {
        await openSettingsTab(page, "Import / Export");
        await page.getByRole("button", { name: "Choose File..." }).click();
        await page.getByRole("combobox", { name: /^Import .* into$/ }).selectOption({ label: "Checking" });
        await page.getByRole("button", { name: "Import 1 transaction" }).click();
        await page.getByText("\u2713 Import Complete").waitFor({ timeout: 30000 });
        await page.getByRole("button", { name: "Done" }).click();
        const listed = await app.call("list_transactions", { filter: { accountId: checking.id, limit: 5, offset: 0 } });
        assert.deepEqual(listed.transactions.map((t) => t.payee).sort(), payees.slice(0, i + 1).sort());
      }
    } finally {
      await app.close();
    }
  });
});

describe("an import that stops early", () => {
  it("keeps the account imported before the failure and says the run stopped", async () => {
    const app = await openApp({ accounts: [["Cash"], ["Checking"]], serve: { dialogAnswers: [qifFile] } });
    try {
      const page = app.page;
      await openSettingsTab(page, "Import / Export");
      await page.getByRole("button", { name: "Choose File..." }).click();
      await page.getByTestId("import-account-row").first().waitFor();
      // The second target goes away once the first account's rows are on their way in.
      let imports = 0;
      await page.route(/\/__ipc\/invoke\/import_qif/, async (route) => {
        if (++imports === 2) await app.call("delete_account", { id: app.ids.Checking });
        await route.continue();
      });
      await page.getByRole("button", { name: /^Import [\d,]+ transactions$/ }).click();
      await page.getByText("Import stopped early").waitFor({ timeout: 30000 });
      const rows = await page.getByTestId("import-results").locator("tbody tr").allTextContents();
      assert.equal(rows.length, 1);
      assert.match(rows[0], /^Cash/);
      await page.locator(".qr-toast-title", { hasText: "Import stopped" }).waitFor();
      assert.match(await page.locator(".qr-toast-detail").last().textContent(), /^Failed importing "Checking": The account "Checking" no longer exists; choose another\.$/);
      // The done step takes the focus, so Tab goes on from its title.
      await page.waitForFunction(() => document.activeElement?.textContent === "Import stopped early");
    } finally {
      await app.close();
    }
  });
});

describe("the transfer file", () => {
  const scratch = mkdtempSync(join(tmpdir(), "quillora-transfer-"));
  after(() => rmSync(scratch, { recursive: true, force: true }));

  it("moves a workspace into a fresh ledger; a file too new is refused on the page", async () => {
    const moved = join(scratch, "moved.quillora");
    const tooNew = join(scratch, "too-new.json");
    writeFileSync(tooNew, JSON.stringify({ format: "quillora-transfer", version: 2, accounts: [] }));
    const source = await openApp({ accounts: [["Everyday"]] });
    try {
      await source.call("create_payee_rule", { pattern: "SQ *CAFE", canonical: "Cafe", priority: 0 });
      await openSettingsTab(source.page, "Import / Export");
      await source.page.getByRole("button", { name: "Export transfer file" }).click();
      const save = source.page.getByRole("dialog", { name: "Save as" });
      assert.match(await save.getByLabel("Full path of the file").inputValue(), /^Quillora-transfer-\d{4}-\d{2}-\d{2}\.quillora$/);
      await save.getByLabel("Full path of the file").fill(moved);
      await save.getByLabel("Full path of the file").press("Enter");
      await source.page.locator(".qr-toast-title", { hasText: "Transfer file exported" }).waitFor();
    } finally {
      await source.close();
    }

    const fresh = await openApp({ serve: { dialogAnswers: [tooNew, moved] } });
    try {
      const page = fresh.page;
      await openSettingsTab(page, "Import / Export");
      await page.getByRole("button", { name: "Import transfer file" }).click();
      await page.locator(".qr-toast-title", { hasText: "That file is too new" }).waitFor();
      assert.equal(await page.getByRole("dialog").count(), 0);
      await page.getByRole("button", { name: "Import transfer file" }).click();
      const ask = page.getByRole("dialog", { name: "Import this workspace?" });
      await ask.getByText(/"moved\.quillora" contains 1 accounts, 0 transactions, .*1 payee rules, 0 holdings\./).waitFor();
      await ask.getByRole("button", { name: "Import" }).click();
      await page.getByRole("dialog", { name: "Import complete" }).waitFor({ timeout: 30000 });
      await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
      assert.deepEqual((await fresh.call("list_accounts")).map((a) => a.name), ["Everyday"]);
      assert.deepEqual((await fresh.call("list_payee_rules")).map((r) => r.canonicalPayee), ["Cafe"]);
    } finally {
      await fresh.close();
    }
  });
});

describe("the Payee Rules tab", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp();
    page = app.page;
    await app.call("create_payee_rule", { pattern: "STARBUCKS #1", canonical: "Starbucks", priority: 2 });
    await app.call("create_payee_rule", { pattern: "AMZN MKTP", canonical: "Amazon", priority: 0 });
  });
  after(async () => app?.close());

  const patterns = () => page.getByTestId("payee-rule-row").evaluateAll((rows) => rows.map((r) => r.querySelector('[role="cell"]').textContent));

  it("sorts, edits from the keyboard and cleans up", async () => {
    await openSettingsTab(page, "Payee Rules");
    await page.getByTestId("payee-rule-row").first().waitFor();
    assert.deepEqual(await patterns(), ["AMZN MKTP", "STARBUCKS #1"]);
    await page.getByRole("button", { name: "Priority" }).click();
    await page.getByRole("button", { name: "Priority ▲" }).click();
    assert.deepEqual(await patterns(), ["STARBUCKS #1", "AMZN MKTP"]);

    await page.getByRole("button", { name: "New rule" }).click();
    const editor = page.getByTestId("payee-rule-editor");
    await focusLandsIn(editor.getByLabel("Bank pattern (contains)"));
    await page.keyboard.type("SHELL OIL 123");
    await page.keyboard.press("Tab");
    await page.keyboard.type("Shell");
    await page.keyboard.press("Enter");
    await editor.waitFor({ state: "detached" });
    assert.ok((await patterns()).includes("SHELL OIL 123"));
    const rules = await app.call("list_payee_rules");
    assert.equal(rules.find((r) => r.matchPattern === "SHELL OIL 123")?.isAuto, false);

    await page.getByRole("button", { name: "Clean up" }).click();
    await page.getByRole("dialog", { name: "Clean up auto-learned rules?" }).getByRole("button", { name: "Clean up" }).click();
    await page.locator(".qr-toast-title", { hasText: "Rules already clean" }).waitFor();
  });
});
