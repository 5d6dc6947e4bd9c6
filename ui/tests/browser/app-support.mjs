// Set-up of the browser tests that drive the whole page: a host with a fresh unlocked ledger
// made through the commands, Chromium with its own profile, and small helpers for the shell.
import { rmSync } from "node:fs";
import { ipc } from "./register-support.mjs";
import { openPage } from "./shell-support.mjs";
import { hostFolders, launchProfile, startServe } from "./support.mjs";

export const PASSWORD = "correct horse battery";

/**
 * Starts a host on an unlocked new ledger with the given accounts ([name, type?, balance?]),
 * opens the page at `viewport` and resolves with { host, context, page, ids, call, close }.
 */
export async function openApp({ accounts = [], viewport = { width: 1400, height: 900 }, serve = {} } = {}) {
  const folders = hostFolders("quillora-app-");
  const host = await startServe({ dataDir: folders.dataDir, home: folders.home, ...serve });
  await ipc(host, "initialize_database", { password: PASSWORD, path: null });
  const ids = {};
  for (const [name, accountType = "checking", currentBalance = null] of accounts) {
    const a = await ipc(host, "create_account", { input: { name, accountType, institution: null, currentBalance } });
    ids[name] = a.id;
  }
  const context = await launchProfile(folders.profile);
  let page;
  try {
    page = await openPage(context, host.url);
    await page.setViewportSize(viewport);
    await page.getByTestId("main-layout").waitFor({ timeout: 30000 });
  } catch (e) {
    // A page that never came up leaves no browser or host behind to keep the run alive.
    await context.close();
    await host.stop();
    rmSync(folders.root, { recursive: true, force: true });
    throw e;
  }
  return {
    host,
    context,
    page,
    ids,
    folders,
    call: (cmd, args = {}) => ipc(host, cmd, args),
    async close() {
      await context.close();
      await host.stop();
      rmSync(folders.root, { recursive: true, force: true });
    },
  };
}

/** Opens an account's register from the sidebar and waits for its entry row. */
export async function openRegister(page, name) {
  await page.getByTestId("sidebar-account").filter({ hasText: name }).first().click();
  await page.getByTestId("entry-row").waitFor();
}

/**
 * Waits for a freshly opened dialog to put focus in this field: it lands a frame after the
 * dialog mounts, and keys typed before then go to the control behind.
 */
export async function focusLandsIn(locator) {
  const el = await locator.elementHandle();
  await locator.page().waitForFunction((target) => target === document.activeElement, el);
  await el.dispose();
}

/** The accessible name (label) and tag of the focused element. */
export function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el) return null;
    return {
      tag: el.tagName.toLowerCase(),
      label: el.getAttribute("aria-label") ?? el.textContent?.trim() ?? "",
      id: el.id,
      testid: el.closest("[data-testid]")?.getAttribute("data-testid") ?? null,
      selected: "selectionStart" in el && typeof el.selectionStart === "number" ? el.value.slice(el.selectionStart, el.selectionEnd ?? 0) : null,
    };
  });
}

export const registerRow = (page, payee) =>
  page.locator('[data-testid="register-row"]').filter({ has: page.locator('[data-testid="cell-payee"]', { hasText: payee }) });
