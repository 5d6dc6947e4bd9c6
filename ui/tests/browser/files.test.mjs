// File dialogs in a browser against `quillora --serve` with no desktop dialog: the page asks
// for the full path, the host grants exactly what was typed for the dialog that waits, and
// a cancel answers as a cancelled dialog does.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { focused, openApp, openRegister, registerRow } from "./app-support.mjs";
import { trackCommands } from "./support.mjs";

const TEXT = "File dialogs are not available in the browser; type the file's full path instead";

describe("file dialogs in the browser", () => {
  let app;
  let page;
  before(async () => {
    app = await openApp({ accounts: [["Checking"]] });
    page = app.page;
    await openRegister(page, "Checking");
    const entry = page.getByTestId("entry-row");
    await entry.getByLabel("Payee").fill("Grocer");
    await entry.getByLabel("Payment").fill("12.50");
    await entry.getByLabel("Payment").press("Enter");
    await registerRow(page, "Grocer").waitFor();
  });
  after(async () => app?.close());

  it("Export CSV asks for the path with the default name filled in and writes the file typed", async () => {
    const target = join(app.folders.root, "register.csv");
    // The rows are read by a worker served from the program's own assets.
    const workers = [];
    const onWorker = (w) => workers.push(w.url());
    page.on("worker", onWorker);
    await page.getByRole("button", { name: "Export CSV" }).click();
    const dialog = page.getByRole("dialog", { name: "Save as" });
    await dialog.getByText(TEXT).waitFor();
    const field = dialog.getByLabel("Full path of the file");
    assert.match(await field.inputValue(), /^Quillora_Ledger_Checking.*\.csv$/);
    assert.equal((await focused(page)).id, "path-prompt-path");
    await field.fill("relative.csv");
    await field.press("Enter");
    await dialog.getByRole("alert").waitFor();
    await field.fill(target);
    await field.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await page.locator(".qr-toast-title", { hasText: "Exported" }).waitFor();
    assert.match(readFileSync(target, "utf8"), /Grocer/);
    page.off("worker", onWorker);
    assert.ok(workers.some((u) => /\/assets\/exportWorker-[\w-]+\.js$/.test(u)), workers.join(", "));
  });

  it("Escape answers as a cancelled dialog: nothing is written", async () => {
    // A page of its own, so the guard against a second export straight after the first is not in the way.
    await page.reload();
    await openRegister(page, "Checking");
    await page.getByRole("button", { name: "Export CSV" }).click();
    const dialog = page.getByRole("dialog", { name: "Save as" });
    await dialog.waitFor();
    await dialog.getByLabel("Full path of the file").fill(join(app.folders.root, "cancelled.csv"));
    const calls = trackCommands(page);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await calls.idle();
    calls.stop();
    assert.equal(existsSync(join(app.folders.root, "cancelled.csv")), false);
  });

  it("no page call grants a path of its own", async () => {
    const answer = await page.evaluate(async () => {
      const token = sessionStorage.getItem("quillora.ipcToken");
      const r = await fetch("/__ipc/plugin/dialog.answer", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Quillora-Token": token },
        body: JSON.stringify({ ticket: "0".repeat(32), answer: "/tmp/made-up.csv" }),
      });
      return JSON.parse(await r.text());
    });
    assert.deepEqual(answer, { err: "No file dialog is waiting for an answer" });
    await assert.rejects(app.call("write_export_file", { path: join(app.folders.root, "made-up.csv"), content: "x" }));
  });
});
