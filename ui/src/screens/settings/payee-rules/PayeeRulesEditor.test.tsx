import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mockCommands, renderWithQueryClient } from "../../../test-support/commands";
import { PayeeRulesEditor } from "./PayeeRulesEditor";

const rule = (id: number, matchPattern: string, canonicalPayee: string, priority = 0, isAuto = true) => ({
  id,
  matchPattern,
  matchType: "contains",
  canonicalPayee,
  priority,
  isAuto,
  createdAt: "2026-01-01 00:00:00",
});

const { replies, calls } = mockCommands(() => ({
  list_payee_rules: () => ({ ok: [rule(1, "STARBUCKS #12", "Starbucks"), rule(2, "AMZN MKTP", "Amazon", 3, false)] }),
  list_pending_imports: () => ({ ok: [] }),
  list_pending_import_counts: () => ({ ok: [] }),
}));

const rowTexts = () => screen.getAllByTestId("payee-rule-row").map((r) => within(r).getAllByRole("cell")[0].textContent);

// jsdom lays nothing out; the list needs a height to render the rows in view.
const sizes = ["clientHeight", "clientWidth"] as const;
beforeAll(() => sizes.forEach((k) => Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => 480 })));
afterAll(() => sizes.forEach((k) => delete (HTMLElement.prototype as unknown as Record<string, unknown>)[k]));

// A loaded machine can take seconds to render the first time.
describe("PayeeRulesEditor", { timeout: 20000 }, () => {
  it("sorts by a header and flips on a second click", async () => {
    renderWithQueryClient(<PayeeRulesEditor />);
    await screen.findAllByTestId("payee-rule-row");
    expect(rowTexts()).toEqual(["AMZN MKTP", "STARBUCKS #12"]);
    fireEvent.click(screen.getByRole("button", { name: "Source" }));
    expect(rowTexts()).toEqual(["AMZN MKTP", "STARBUCKS #12"]);
    fireEvent.click(screen.getByRole("button", { name: "Source ▲" }));
    expect(rowTexts()).toEqual(["STARBUCKS #12", "AMZN MKTP"]);
  });

  it("keeps a failed save open and saves priority 0 for letters", async () => {
    replies.create_payee_rule = () => ({ err: "Validation error: pattern already exists" });
    renderWithQueryClient(<PayeeRulesEditor />);
    await screen.findAllByTestId("payee-rule-row");
    fireEvent.click(screen.getByRole("button", { name: "New rule" }));
    const editor = screen.getByTestId("payee-rule-editor");
    expect(within(editor).getByRole("button", { name: "Save rule" })).toHaveProperty("disabled", true);
    fireEvent.change(within(editor).getByLabelText("Bank pattern (contains)"), { target: { value: " SHELL OIL " } });
    fireEvent.change(within(editor).getByLabelText("Canonical payee"), { target: { value: "Shell" } });
    fireEvent.change(within(editor).getByLabelText("Priority"), { target: { value: "" } });
    fireEvent.keyDown(within(editor).getByLabelText("Canonical payee"), { key: "Enter" });
    await waitFor(() => expect(document.querySelector(".qr-toast-title")?.textContent).toBe("Failed to create rule"));
    expect(calls.find((c) => c.cmd === "create_payee_rule")?.args).toEqual({ pattern: "SHELL OIL", canonical: "Shell", priority: 0 });
    expect(screen.getByTestId("payee-rule-editor")).not.toBeNull();
    expect(screen.getByRole("button", { name: "New rule" })).toHaveProperty("disabled", true);
  });

  it("a press outside with the payee blank cancels without a call", async () => {
    renderWithQueryClient(<PayeeRulesEditor />);
    await screen.findAllByTestId("payee-rule-row");
    fireEvent.doubleClick(screen.getByText("STARBUCKS #12"));
    const editor = screen.getByTestId("payee-rule-editor");
    fireEvent.change(within(editor).getByLabelText("Canonical payee"), { target: { value: "  " } });
    fireEvent.mouseDown(document.body);
    await waitFor(() => expect(screen.queryByTestId("payee-rule-editor")).toBeNull());
    expect(calls.some((c) => c.cmd === "update_payee_rule")).toBe(false);
  });

  it("an edit saved with Enter replaces the row in the list", async () => {
    replies.update_payee_rule = (a) => ({ ok: rule(1, String(a.pattern), String(a.canonical), Number(a.priority)) });
    renderWithQueryClient(<PayeeRulesEditor />);
    await screen.findAllByTestId("payee-rule-row");
    fireEvent.doubleClick(screen.getByText("Starbucks"));
    const editor = screen.getByTestId("payee-rule-editor");
    fireEvent.change(within(editor).getByLabelText("Canonical payee"), { target: { value: "Starbucks Coffee" } });
    fireEvent.change(within(editor).getByLabelText("Priority"), { target: { value: "4" } });
    fireEvent.keyDown(within(editor).getByLabelText("Priority"), { key: "Enter" });
    await screen.findByText("Starbucks Coffee");
    expect(calls.find((c) => c.cmd === "update_payee_rule")?.args).toEqual({ id: 1, pattern: "STARBUCKS #12", canonical: "Starbucks Coffee", priority: 4 });
    expect(calls.filter((c) => c.cmd === "list_payee_rules")).toHaveLength(1);
  });
});
