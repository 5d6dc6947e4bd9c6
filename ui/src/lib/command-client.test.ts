import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bytesToList, errorMessage, invoke, invokeCommand, plainErrorText, stripErrorPrefix } from "./command-client";

interface Call {
  url: string;
  body: unknown;
  headers: Record<string, string>;
}
let calls: Call[] = [];
let reply: (cmd: string, body: unknown) => { status: number; body: string } = () => ({ status: 200, body: "null" });

beforeEach(() => {
  calls = [];
  reply = () => ({ status: 200, body: "null" });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const body = JSON.parse(String(init.body));
      calls.push({ url, body, headers: init.headers as Record<string, string> });
      const cmd = decodeURIComponent(url.split("/").pop()!);
      const r = reply(cmd, body);
      const wrapped = r.status === 200 && !r.body.startsWith('{"err"') ? `{"ok":${r.body}}` : r.body;
      return new Response(wrapped, { status: r.status });
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

const cmdOf = (c: Call) => decodeURIComponent(c.url.replace("/__ipc/invoke/", ""));

describe("argument objects", () => {
  it("sends an empty object for commands without arguments", async () => {
    await invoke("get_app_status");
    expect(calls).toHaveLength(1);
    expect(calls[0].url).toBe("/__ipc/invoke/get_app_status");
    expect(calls[0].body).toEqual({});
  });

  // The page spells out each value the backend has always received, nulls included.
  it.each([
    ["initialize_database", { password: "pw", path: null }],
    ["search_payees", { query: "ac", limit: null }],
    ["auto_fill_budgets", { targetMonth: "2026-08", lookbackMonths: 3 }],
    ["create_import_categories", { paths: ["A:B"], categories: [] }],
    ["move_account_to_group", { accountId: 3, groupId: null, accountIds: [1, 3] }],
    ["list_transactions", { filter: { accountId: 1 } }],
    ["log_frontend_error", { level: "error", message: "m", context: null }],
    ["set_budget_forecast_prefs", { promptSeen: true }],
  ] as const)("%s sends exactly the arguments given", async (cmd, body) => {
    await (invoke as (n: string, a: unknown) => Promise<unknown>)(cmd, body);
    expect(cmdOf(calls[0])).toBe(cmd);
    expect(JSON.stringify(calls[0].body)).toBe(JSON.stringify(body));
  });

  it("sends bytes as a list of numbers", async () => {
    await invoke("parse_qif_bytes", { fileName: "a.qif", bytes: bytesToList(new Uint8Array([1, 2, 255])) });
    expect(calls[0].body).toEqual({ fileName: "a.qif", bytes: [1, 2, 255] });
  });
});

describe("errors", () => {
  it.each([
    ["Validation error: Payee cannot be empty", "Payee cannot be empty"],
    ["Not found: Account 4 not found", "Account 4 not found"],
    ["Database error: disk I/O error", "Database error: disk I/O error"],
    ["Oops Validation error: x", "Oops Validation error: x"],
    ["Validation error: Not found: x", "Not found: x"],
  ])("stripErrorPrefix(%j)", (input, out) => {
    expect(stripErrorPrefix(input)).toBe(out);
  });

  it.each([
    ["Database error: Query returned no rows", "What you were working on no longer exists; it may have been removed in another window. Reopen the screen and try again."],
    ["Database error: FOREIGN KEY constraint failed", "Something this uses no longer exists; it may have been removed in another window. Reopen the screen and try again."],
    ["Database error: UNIQUE constraint failed: categories.name, categories.parent_id", "Something with that name already exists. Choose another name."],
    ["Invalid date: 20266-01-01 (expected YYYY-MM-DD)", 'The date "20266-01-01" cannot be used. Enter a date from 1900 to 2100'],
    ["Invalid start date: 2024/01/15 (expected YYYY-MM-DD)", 'The start date "2024/01/15" cannot be used. Enter a date from 1900 to 2100'],
    ["Row 2: Invalid date: 1-2-3 (expected YYYY-MM-DD). No prices were changed.", 'Row 2: The date "1-2-3" cannot be used. Enter a date from 1900 to 2100. No prices were changed.'],
    ["Payee cannot be empty", "Payee cannot be empty"],
  ])("plainErrorText(%j)", (input, out) => {
    expect(plainErrorText(input)).toBe(out);
  });

  it("rejects with the stripped backend text", async () => {
    reply = () => ({ status: 400, body: JSON.stringify("Validation error: Payee cannot be empty") });
    await expect(invokeCommand("create_transaction", {})).rejects.toThrow(/^Payee cannot be empty$/);
    reply = () => ({ status: 400, body: "Invalid password or database is corrupted" });
    await expect(invoke("unlock_database", { password: "x" })).rejects.toThrow("Invalid password or database is corrupted");
    reply = () => ({ status: 200, body: JSON.stringify({ err: "Not found: Account 9 not found" }) });
    await expect(invoke("get_account", { id: 9 })).rejects.toThrow(/^Account 9 not found$/);
    reply = () => ({ status: 400, body: JSON.stringify("Database error: Query returned no rows") });
    await expect(invoke("get_account", { id: 9 })).rejects.toThrow(/^What you were working on no longer exists/);
  });

  it("errorMessage takes an Error's message or the value as text", () => {
    expect(errorMessage(new Error("Validation error: kept"))).toBe("Validation error: kept");
    expect(errorMessage("plain")).toBe("plain");
    expect(errorMessage(42)).toBe("42");
  });
});

describe("invoke", () => {
  it("sends the command's arguments as given, an empty object when it takes none, and answers the result", async () => {
    reply = (cmd) => (cmd === "get_account" ? { status: 200, body: '{"id":4,"name":"Checking"}' } : { status: 200, body: "[]" });
    const account = await invoke("get_account", { id: 4 });
    expect(account.name).toBe("Checking");
    await invoke("list_accounts");
    expect(calls.map((c) => [cmdOf(c), c.body])).toEqual([
      ["get_account", { id: 4 }],
      ["list_accounts", {}],
    ]);
  });

  it("rejects with the display text of a refusal", async () => {
    reply = () => ({ status: 200, body: '{"err":"Validation error: Account name is required"}' });
    await expect(invoke("delete_account", { id: 1 })).rejects.toThrow("Account name is required");
  });
});
