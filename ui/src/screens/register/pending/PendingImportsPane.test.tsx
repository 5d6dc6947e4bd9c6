import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mockCommands, renderWithQueryClient } from "../../../test-support/commands";
import type { MatchCandidate, PendingImport } from "../../../types/commands";
import { PendingImportsPane } from "./PendingImportsPane";

const candidate: MatchCandidate = {
  localId: 70,
  localDate: "2024-03-01",
  localPayee: "Corner Shop",
  localAmount: -12.5,
  localCheckNumber: null,
  localCategoryName: "Groceries",
  score: 0.93,
  tier: "auto",
};
const row = (importedId: number, payee: string, over: Partial<PendingImport> = {}): PendingImport => ({
  importedId,
  accountId: 1,
  date: "2024-03-02",
  payee,
  memo: null,
  amount: -12.5,
  bankTransactionId: `b${importedId}`,
  categoryId: null,
  autoMatch: null,
  allCandidates: [],
  ...over,
});
const ROWS = [row(1, "CORNER SHOP", { autoMatch: candidate, allCandidates: [candidate] }), row(2, "PAYROLL", { amount: 900 })];

const { replies, calls } = mockCommands(() => ({
  list_pending_imports: () => ({ ok: ROWS }),
  list_categories: () => ({ ok: [] }),
  log_frontend_error: () => ({ ok: null }),
}));

const rowOf = (payee: string) => screen.getAllByTestId("pending-row").find((r) => r.textContent?.includes(payee))!;
const toastTitle = () => document.querySelector(".qr-toast-title")?.textContent;

const sizes = ["clientHeight", "clientWidth"] as const;
beforeAll(() => sizes.forEach((k) => Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => 480 })));
afterAll(() => sizes.forEach((k) => delete (HTMLElement.prototype as unknown as Record<string, unknown>)[k]));

describe("PendingImportsPane", { timeout: 20000 }, () => {
  it("disables every row's actions while one decision runs, and a failure leaves the row with the backend's text", async () => {
    renderWithQueryClient(<PendingImportsPane accountId={1} onHoverMatch={() => undefined} />);
    await screen.findAllByTestId("pending-row");
    // The add is answered only when the test says so.
    let answer: () => void = () => undefined;
    const stub = globalThis.fetch;
    globalThis.fetch = ((url: string, init: RequestInit) =>
      url.endsWith("/accept_as_new")
        ? new Promise<Response>((resolve) => {
            answer = () => resolve(new Response(JSON.stringify({ err: "Database error: disk full" }), { status: 200 }));
          })
        : stub(url, init)) as typeof fetch;
    fireEvent.click(within(rowOf("PAYROLL")).getByRole("button", { name: "Add as new" }));
    await waitFor(() => expect(within(rowOf("CORNER SHOP")).getByRole("button", { name: "Accept" })).toHaveProperty("disabled", true));
    expect(within(rowOf("PAYROLL")).getByRole("button", { name: "More actions" })).toHaveProperty("disabled", true);
    expect(within(rowOf("PAYROLL")).getByRole("button", { name: "Category" })).toHaveProperty("disabled", false);
    await act(async () => answer());
    await waitFor(() => expect(toastTitle()).toBe("Add as new failed"));
    expect(document.body.textContent).toContain("Database error: disk full");
    expect(rowOf("PAYROLL")).toBeTruthy();
    expect(within(rowOf("CORNER SHOP")).getByRole("button", { name: "Accept" })).toHaveProperty("disabled", false);
  });

  it("saves a memo-only edit as a rename with the same payee, and keeps a new row open when its rename fails", async () => {
    replies.update_imported_payee = () => ({ err: "imported transaction 2 is no longer pending" });
    renderWithQueryClient(<PendingImportsPane accountId={1} onHoverMatch={() => undefined} />);
    await screen.findAllByTestId("pending-row");
    fireEvent.click(within(rowOf("PAYROLL")).getByRole("button", { name: "Edit date, payee and memo" }));
    const editor = await screen.findByTestId("pending-editor");
    fireEvent.change(within(editor).getByLabelText("Memo"), { target: { value: " March " } });
    fireEvent.keyDown(within(editor).getByLabelText("Memo"), { key: "Enter" });
    await waitFor(() => expect(toastTitle()).toBe("Rename payee failed"));
    expect(calls.filter((c) => c.cmd.startsWith("update_imported") || c.cmd === "accept_as_new")).toEqual([
      { cmd: "update_imported_payee", args: { importedId: 2, newPayee: "PAYROLL", newMemo: "March" } },
    ]);
    expect(screen.getByTestId("pending-editor")).toBeTruthy();
    expect(calls.find((c) => c.cmd === "log_frontend_error")?.args).toMatchObject({ level: "error", message: "Rename payee failed: imported transaction 2 is no longer pending" });
  });

  it("sends only the date change for a date-only edit, then adds a new row", async () => {
    replies.update_imported_date = () => ({ ok: null });
    replies.accept_as_new = () => ({ ok: null });
    renderWithQueryClient(<PendingImportsPane accountId={1} onHoverMatch={() => undefined} />);
    await screen.findAllByTestId("pending-row");
    fireEvent.click(within(rowOf("PAYROLL")).getByRole("button", { name: "Edit date, payee and memo" }));
    const editor = await screen.findByTestId("pending-editor");
    fireEvent.change(within(editor).getByLabelText("Transaction date"), { target: { value: "2024-03-05" } });
    fireEvent.click(within(editor).getByRole("button", { name: "Save & add to register" }));
    await waitFor(() => expect(calls.some((c) => c.cmd === "accept_as_new")).toBe(true));
    expect(calls.filter((c) => c.cmd.startsWith("update_imported") || c.cmd === "accept_as_new").map((c) => [c.cmd, c.args])).toEqual([
      ["update_imported_date", { importedId: 2, date: "2024-03-05" }],
      ["accept_as_new", { importedId: 2 }],
    ]);
  });

  it("reports the auto match of the row under the pointer to the register", async () => {
    const seen: (number | null)[] = [];
    renderWithQueryClient(<PendingImportsPane accountId={1} onHoverMatch={(id) => seen.push(id)} />);
    await screen.findAllByTestId("pending-row");
    fireEvent.mouseEnter(rowOf("CORNER SHOP"));
    fireEvent.mouseLeave(rowOf("CORNER SHOP"));
    fireEvent.mouseEnter(rowOf("PAYROLL"));
    expect(seen).toEqual([70, null, null]);
  });
});
