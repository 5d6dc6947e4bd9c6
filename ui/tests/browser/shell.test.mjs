// The shell against the real backend (`quillora --serve`): first run, lock and unlock, the
// recovery key and the password reset, settings kept across a restart, and the issue report.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { openPage, toastTitled } from "./shell-support.mjs";
import { hostFolders, launchProfile, startServe } from "./support.mjs";

async function lock(page) {
  await page.getByRole("button", { name: "Lock", exact: true }).click();
  await page.getByTestId("unlock").waitFor();
}

async function unlock(page, password) {
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Unlock", exact: true }).click();
}

describe("the shell on the real backend", () => {
  const { root, dataDir, home, profile } = hostFolders("quillora-shell-");
  const ledger = join(root, "ledgers", "Family Books.db");
  const backupDir = join(root, "my backups");
  const typedBackupDir = join(root, "typed backups");
  let port;
  let host;
  let context;
  let page;
  let recoveryKey;

  before(async () => {
    // The save dialog that first run opens at the typed location, then the folder picker of
    // Settings → Backups, twice: once from Browse..., once opened at a typed folder.
    host = await startServe({ dataDir, home, dialogAnswers: [ledger, backupDir, typedBackupDir] });
    port = host.port;
    context = await launchProfile(profile);
    page = await openPage(context, host.url);
  });
  after(async () => {
    await context?.close();
    await host?.stop();
    rmSync(root, { recursive: true, force: true });
  });

  it("first run checks the passwords and creates the ledger where it is asked to", async () => {
    await page.getByTestId("first-run").waitFor();
    await page.getByText("Create your master password").waitFor();
    const create = page.getByRole("button", { name: "Create Database" });
    const pw = page.getByLabel("Password", { exact: true });
    const confirm = page.getByLabel("Confirm Password");
    assert.equal(await pw.evaluate((el) => el === document.activeElement), true);
    await pw.fill("abcde");
    await page.getByText("Password must be at least 6 characters").waitFor();
    assert.equal(await create.isDisabled(), true);
    await pw.fill("secret-one");
    await confirm.fill("secret-two");
    await page.getByText("Passwords do not match").waitFor();
    assert.equal(await create.isDisabled(), true);
    await confirm.fill("secret-one");
    assert.equal(await page.getByText("Passwords do not match").count(), 0);
    await page.getByLabel("Database location").fill(ledger);
    await create.click();
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
    await page.getByText("No accounts yet").waitFor();
    await page.getByTestId("recovery-nudge").waitFor();
    // The light theme stays until the user picks dark.
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), null);
  });

  it("sets up a recovery key through the nudge; the dialog holds until the key is confirmed saved", async () => {
    await page.getByTestId("recovery-nudge").getByRole("button", { name: "Set up" }).click();
    const dialog = page.getByRole("dialog", { name: "Save your recovery key" });
    await dialog.waitFor();
    recoveryKey = (await page.getByTestId("recovery-key").textContent()).trim();
    assert.match(recoveryKey, /^[A-Z0-9]{4}(-[A-Z0-9]{4}){7}$/);
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 200);
    assert.equal(await dialog.isVisible(), true);
    const cont = dialog.getByRole("button", { name: "Continue" });
    assert.equal(await cont.isDisabled(), true);
    await dialog.getByLabel("I have saved my recovery key somewhere safe.").check();
    await cont.click();
    await dialog.waitFor({ state: "detached" });
    await page.getByTestId("recovery-nudge").waitFor({ state: "detached" });
  });

  it("locks, refuses a wrong password with the backend's sentence, and unlocks with the right one", async () => {
    await lock(page);
    // The configured file at the card's foot and, marked current, in the recent files.
    await page.getByTestId("recent-files").getByText("Currently selected").waitFor();
    assert.equal(await page.getByText(ledger, { exact: true }).count(), 2);
    const btn = page.getByRole("button", { name: "Unlock", exact: true });
    await page.getByLabel("Password", { exact: true }).fill("short");
    assert.equal(await btn.isDisabled(), true);
    await unlock(page, "not-the-password");
    await page.getByTestId("error-box").getByText("Invalid password or database is corrupted").waitFor({ timeout: 30000 });
    await unlock(page, "secret-one");
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
  });

  it("opens with the recovery key, requires a new password, and the new password unlocks afterwards", async () => {
    await lock(page);
    await page.getByRole("button", { name: "Forgot your password?" }).click();
    const keyField = page.getByLabel("Recovery key");
    await keyField.fill("WRONG-KEY");
    await page.getByRole("button", { name: "Unlock with recovery key" }).click();
    await page.getByTestId("error-box").waitFor();
    // Case, dashes and spaces do not matter.
    await keyField.fill(`  ${recoveryKey.toLowerCase().replace(/-/g, " ")}  `);
    await page.getByRole("button", { name: "Unlock with recovery key" }).click();
    await page.getByTestId("reset-password").waitFor({ timeout: 30000 });
    await page.getByText("Set a new master password").waitFor();
    const set = page.getByRole("button", { name: "Set password" });
    await page.getByLabel("New password").fill("secret-two");
    await page.getByLabel("Confirm password").fill("secret-tw");
    await page.getByText("Passwords do not match").waitFor();
    assert.equal(await set.isDisabled(), true);
    await page.getByLabel("Confirm password").fill("secret-two");
    await set.click();
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
    await lock(page);
    await unlock(page, "secret-one");
    await page.getByText("Invalid password or database is corrupted").waitFor({ timeout: 30000 });
    await unlock(page, "secret-two");
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
  });

  it("keeps theme and backup settings; refuses a retention of 0 with the backend's sentence", async () => {
    await page.getByRole("button", { name: "Toggle dark mode" }).click();
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), "dark");
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByTestId("settings").waitFor();
    assert.equal(await page.getByTestId("current-file").textContent(), ledger);
    await page.getByRole("tab", { name: "Backups" }).click();
    const keep = page.getByLabel("Backups to keep");
    assert.equal(await keep.inputValue(), "14");
    await keep.fill("0");
    await page.getByTestId("settings-backups").getByRole("button", { name: "Save" }).first().click();
    await toastTitled(page, "Failed to save backup settings").waitFor();
    await page.locator(".qr-toast-detail", { hasText: "Retention must be at least 1" }).first().waitFor();
    await keep.fill("7");
    await page.getByLabel("Auto-backup on unlock (when latest backup is older than 24h)").uncheck();
    await page.getByTestId("settings-backups").getByRole("button", { name: "Save" }).first().click();
    await toastTitled(page, "Auto-backup settings saved").waitFor();
    // The folder picker fills the field; Save sends it as it stands.
    await page.getByTestId("settings-backups").getByRole("button", { name: "Browse..." }).click();
    await page.waitForFunction(
      (want) => document.querySelector('[aria-label="Backup directory"]')?.value === want,
      backupDir,
    );
    await page.getByTestId("settings-backups").getByRole("button", { name: "Save" }).nth(1).click();
    await toastTitled(page, "Backup directory saved").waitFor();
    await page.getByTestId("backup-dir-current").getByText(backupDir).waitFor();
    // A typed folder is sent only as the folder picker's answer, the picker opened at it.
    await page.getByLabel("Backup directory").fill(typedBackupDir);
    await page.getByTestId("settings-backups").getByRole("button", { name: "Save" }).nth(1).click();
    await page.getByTestId("backup-dir-current").getByText(typedBackupDir).waitFor();
    await page.getByRole("button", { name: "Create Backup Now" }).click();
    await toastTitled(page, "Backup created").waitFor();
    await page.getByTestId("backup-count").getByText("1 backup", { exact: true }).waitFor();
  });

  it("builds the issue report from the description and the diagnostics", async () => {
    await page.getByRole("button", { name: "Help", exact: true }).click();
    await page.getByRole("menuitem", { name: "Report an issue" }).click();
    const dialog = page.getByRole("dialog", { name: "Report an Issue" });
    await dialog.waitFor();
    const next = dialog.getByRole("button", { name: "Next" });
    assert.equal(await next.isDisabled(), true);
    await dialog.getByLabel("What went wrong?").fill("  The totals look wrong  ");
    await dialog.getByText(/Collecting diagnostics\.\.\./).waitFor({ state: "detached" });
    const collected = (await dialog.getByTestId("diagnostics").count()) > 0;
    await next.click();
    await page.getByRole("dialog", { name: "Issue Report Ready" }).waitFor();
    const text = await page.getByTestId("issue-report-text").inputValue();
    assert.ok(text.startsWith("The totals look wrong\n\n--- Diagnostics ---"), text);
    if (collected) {
      assert.match(text, /\nApp Version: 1\.21\.2\nOS: .+/);
      assert.ok(text.length <= 4000);
    } else {
      assert.equal(text, "The totals look wrong\n\n--- Diagnostics ---");
    }
    await page.getByRole("button", { name: "← Back" }).click();
    await page.getByRole("dialog", { name: "Report an Issue" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
  });

  it("after a restart, the theme returns on unlock and the backup settings are still there", async () => {
    await context.close();
    await host.stop();
    host = await startServe({ dataDir, port, home });
    assert.equal(host.port, port, "the restarted host must keep the page's origin");
    context = await launchProfile(profile);
    page = await openPage(context, host.url);
    await page.getByTestId("unlock").waitFor();
    // Locked screens are always light, whatever was chosen.
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), null);
    await unlock(page, "secret-two");
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), "dark");
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("tab", { name: "Backups" }).click();
    assert.equal(await page.getByLabel("Backups to keep").inputValue(), "7");
    assert.equal(await page.getByLabel("Auto-backup on unlock (when latest backup is older than 24h)").isChecked(), false);
    await page.getByTestId("backup-dir-current").getByText(typedBackupDir).waitFor();
    await page.getByTestId("backup-count").getByText("1 backup", { exact: true }).waitFor();
  });
});
