// The session in the whole page against `quillora --serve`: what locking leaves behind, and the
// entry row's half-typed drafts across navigation.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { focused, openApp, openRegister, PASSWORD } from "./app-support.mjs";
import { trackCommands } from "./support.mjs";

async function unlock(page) {
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByRole("button", { name: "Unlock", exact: true }).click();
  await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
}

describe("the session", () => {
  let app;
  let page;
  let boot;
  before(async () => {
    app = await openApp({ accounts: [["Checking"], ["Savings", "savings"]] });
    page = app.page;
    boot = trackCommands(page);
  });
  after(async () => app?.close());

  it("locking shows the lock screen without asking the locked ledger for its data", async () => {
    // The page's own first reads must be answered before the lock, or a slow machine sends
    // them after it and they are counted against the lock.
    await page.getByTestId("sidebar-account").filter({ hasText: "Savings" }).waitFor();
    await boot.idle();
    boot.stop();
    const afterLock = [];
    let locked = false;
    const onRequest = (r) => {
      const m = /\/__ipc\/invoke\/([a-z_]+)/.exec(r.url());
      if (m && locked) afterLock.push(m[1]);
      if (m && m[1] === "lock_database") locked = true;
    };
    page.on("request", onRequest);
    const calls = trackCommands(page);
    await page.getByRole("button", { name: "Lock", exact: true }).click();
    await page.getByTestId("unlock").waitFor();
    await calls.idle();
    calls.stop();
    page.off("request", onRequest);
    const ledgerReads = afterLock.filter((c) => ["list_accounts", "list_account_groups", "list_pending_import_counts"].includes(c));
    assert.deepEqual(ledgerReads, []);
    await unlock(page);
  });
});

describe("the entry row's draft", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"], ["Savings", "savings"]] });
    page = app.page;
  });
  after(async () => app?.close());

  const entry = () => page.getByTestId("entry-row");
  const draft = async () => ({
    date: await entry().getByLabel("Date").inputValue(),
    payee: await entry().getByLabel("Payee").inputValue(),
    memo: await entry().getByLabel("Memo").inputValue(),
    payment: await entry().getByLabel("Payment").inputValue(),
  });

  it("survives a visit to another account and another screen, per account, until it is saved", async () => {
    await openRegister(page, "Checking");
    await entry().getByLabel("Date").fill("2026-02-03");
    await entry().getByLabel("Payee").fill("Half typed");
    await entry().getByLabel("Memo").fill("not yet");
    await entry().getByLabel("Payment").fill("42.10");
    const typed = await draft();

    await openRegister(page, "Savings");
    assert.deepEqual({ ...(await draft()), date: null }, { date: null, payee: "", memo: "", payment: "" });
    await entry().getByLabel("Payee").fill("Savings draft");

    await page.getByRole("button", { name: "Manage accounts & bank connections" }).click();
    await page.getByTestId("account-manager").waitFor();
    await openRegister(page, "Checking");
    assert.deepEqual(await draft(), typed);
    await openRegister(page, "Savings");
    assert.equal(await entry().getByLabel("Payee").inputValue(), "Savings draft");

    // Escape empties it, and it stays empty.
    await entry().getByLabel("Payee").press("Escape");
    await openRegister(page, "Checking");
    await openRegister(page, "Savings");
    assert.equal(await entry().getByLabel("Payee").inputValue(), "");

    // Saved, it is gone.
    await openRegister(page, "Checking");
    await entry().getByLabel("Memo").press("Enter");
    await page.getByTestId("register-row").filter({ hasText: "Half typed" }).waitFor();
    await openRegister(page, "Savings");
    await openRegister(page, "Checking");
    assert.equal(await entry().getByLabel("Payee").inputValue(), "");
  });

  it("is dropped when the ledger locks", async () => {
    await entry().getByLabel("Payee").fill("Before the lock");
    await page.getByRole("button", { name: "Lock", exact: true }).click();
    await page.getByTestId("unlock").waitFor();
    await unlock(page);
    await openRegister(page, "Checking");
    assert.equal(await entry().getByLabel("Payee").inputValue(), "");
  });
});
