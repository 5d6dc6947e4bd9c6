// Two tabs of one launch under `quillora --serve`: a change made through one tab's screens
// reaches what the other tab has open, with no reload.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { openApp } from "./app-support.mjs";

describe("two tabs of one launch", () => {
  let app;
  let first;
  let second;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]] });
    first = app.page;
    second = await app.context.newPage();
    await second.goto(app.host.url);
    await second.waitForSelector("#boot", { state: "detached", timeout: 15000 });
    await second.setViewportSize({ width: 1400, height: 900 });
    await second.getByTestId("main-layout").waitFor({ timeout: 30000 });
  });
  after(async () => app?.close());

  const sidebarNames = (page) => page.getByTestId("sidebar-account").allTextContents();

  it("shows an account made in one tab in the other tab's sidebar", async () => {
    await second.getByTestId("sidebar-account").filter({ hasText: "Checking" }).waitFor();
    await first.getByRole("button", { name: "Manage accounts & bank connections" }).click();
    await first.getByRole("button", { name: "New Account" }).first().click();
    const dialog = first.getByRole("dialog", { name: "New Account" });
    await dialog.getByLabel("Name", { exact: true }).fill("Holiday Fund");
    await dialog.getByRole("button", { name: "Create" }).click();
    await dialog.waitFor({ state: "detached" });
    await second.getByTestId("sidebar-account").filter({ hasText: "Holiday Fund" }).waitFor();
    assert.ok((await sidebarNames(second)).some((t) => t.includes("Checking")));
  });

  it("shows a payee rule added in one tab in the other tab's open rule table", async () => {
    for (const page of [first, second]) {
      await page.getByRole("button", { name: "Settings" }).first().click();
      await page.getByRole("tab", { name: "Payee Rules" }).click();
    }
    await first.getByRole("button", { name: "New rule" }).click();
    const editor = first.getByTestId("payee-rule-editor");
    await editor.waitFor();
    await first.keyboard.type("CORNER SHOP 42");
    await first.keyboard.press("Tab");
    await first.keyboard.type("Corner Shop");
    await first.keyboard.press("Enter");
    await editor.waitFor({ state: "detached" });
    await second.getByTestId("payee-rule-row").filter({ hasText: "CORNER SHOP 42" }).waitFor();
    assert.match(await second.getByTestId("payee-rule-row").filter({ hasText: "CORNER SHOP 42" }).innerText(), /Corner Shop/);
  });
});
