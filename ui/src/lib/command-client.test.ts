import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { API_TABLE, api, buildArgs, errorMessage, invoke, invokeCommand, stripErrorPrefix } from "./command-client";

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
    await api.getAppStatus();
    expect(calls).toHaveLength(1);
    expect(calls[0].url).toBe("/__ipc/invoke/get_app_status");
    expect(calls[0].body).toEqual({});
  });

  it.each([
    ["initializeDatabase", ["pw"], "initialize_database", { password: "pw", path: null }],
    ["searchPayees", ["ac"], "search_payees", { query: "ac", limit: null }],
    ["autoFillBudgets", ["2026-08"], "auto_fill_budgets", { targetMonth: "2026-08", lookbackMonths: 3 }],
    ["createImportCategories", [["A:B"]], "create_import_categories", { paths: ["A:B"], categories: [] }],
    ["moveAccountToGroup", [3, null, [1, 3]], "move_account_to_group", { accountId: 3, groupId: null, accountIds: [1, 3] }],
    ["listTransactions", [{ accountId: 1 }], "list_transactions", { filter: { accountId: 1 } }],
    ["createHolding", [1, "VTI", undefined, 2, 10], "create_holding", { accountId: 1, symbol: "VTI", description: null, shares: 2, price: 10 }],
  ] as const)("%s sends the command's keys", async (method, params, cmd, body) => {
    await (api[method] as (...p: unknown[]) => Promise<unknown>)(...params);
    expect(cmdOf(calls[0])).toBe(cmd);
    expect(calls[0].body).toEqual(body);
  });

  it("sends bytes as a list of numbers", async () => {
    await api.parseQifBytes("a.qif", new Uint8Array([1, 2, 255]));
    expect(calls[0].body).toEqual({ fileName: "a.qif", bytes: [1, 2, 255] });
  });

  it("sends only the forecast preferences given", async () => {
    await api.setBudgetForecastPrefs({ promptSeen: true });
    expect(calls[0].body).toEqual({ promptSeen: true });
  });

  it("has one method per command with distinct command names", () => {
    const cmds = Object.values(API_TABLE).map((s) => s.cmd);
    expect(cmds).toHaveLength(170);
    expect(new Set(cmds).size).toBe(cmds.length);
    expect(buildArgs({ cmd: "x", keys: ["a", "b"] }, [1])).toEqual({ a: 1, b: null });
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

  it("rejects with the stripped backend text", async () => {
    reply = () => ({ status: 400, body: JSON.stringify("Validation error: Payee cannot be empty") });
    await expect(invokeCommand("create_transaction", {})).rejects.toThrow(/^Payee cannot be empty$/);
    reply = () => ({ status: 400, body: "Invalid password or database is corrupted" });
    await expect(api.unlockDatabase("x")).rejects.toThrow("Invalid password or database is corrupted");
    reply = () => ({ status: 200, body: JSON.stringify({ err: "Not found: Account 9 not found" }) });
    await expect(api.getAccount(9)).rejects.toThrow(/^Account 9 not found$/);
  });

  it("errorMessage takes an Error's message or the value as text", () => {
    expect(errorMessage(new Error("Validation error: kept"))).toBe("Validation error: kept");
    expect(errorMessage("plain")).toBe("plain");
    expect(errorMessage(42)).toBe("42");
  });
});

describe("post-processing", () => {
  it("wraps the by-category list in a record", async () => {
    reply = () => ({ status: 200, body: "[]" });
    await expect(api.listTransactionsByCategory(null, true, "2026-01-01", "2026-01-31")).resolves.toEqual({ transactions: [] });
    expect(calls[0].body).toEqual({
      categoryId: null,
      includeDescendants: true,
      dateFrom: "2026-01-01",
      dateTo: "2026-01-31",
      accountId: null,
    });
  });
});

describe("dashboard", () => {
  const params = {
    whatsLeftDays: 30,
    projectionDays: 90,
    upcomingFrom: "2026-07-16",
    upcomingTo: "2026-08-22",
    spendingFrom: "2026-07-16",
    spendingTo: "2026-08-15",
    cashFlowFrom: "2026-03-01",
    cashFlowTo: "2026-08-15",
    budgetFrom: "2026-08",
    budgetTo: "2026-08",
    recentLimit: 6,
  };

  it("without a checking account calls five commands after list_accounts", async () => {
    reply = (cmd) => ({ status: 200, body: cmd === "list_accounts" ? JSON.stringify([{ id: 1, accountType: "savings" }]) : "[]" });
    const d = await api.dashboard(params);
    expect(calls.map(cmdOf)).toEqual([
      "list_accounts",
      "list_upcoming_occurrences",
      "spending_by_category",
      "recent_transactions",
      "income_vs_expense",
      "budget_vs_actuals",
    ]);
    expect(d.primaryCheckingId).toBeNull();
    expect(d.whatsLeft).toBeNull();
    expect(d.projection).toEqual([]);
    expect(Object.keys(d)).toEqual(["primaryCheckingId", "whatsLeft", "projection", "upcoming", "spending", "recent", "cashFlow", "budget"]);
  });

  it("uses the first checking account, active or not", async () => {
    reply = (cmd) => ({
      status: 200,
      body:
        cmd === "list_accounts"
          ? JSON.stringify([
              { id: 5, accountType: "savings" },
              { id: 7, accountType: "checking", isActive: false },
              { id: 9, accountType: "checking" },
            ])
          : "[]",
    });
    const d = await api.dashboard(params);
    expect(d.primaryCheckingId).toBe(7);
    const wl = calls.find((c) => cmdOf(c) === "whats_left")!;
    expect(wl.body).toEqual({ accountId: 7, daysAhead: 30 });
    expect(calls.find((c) => cmdOf(c) === "list_upcoming_occurrences")!.body).toEqual({
      accountId: null,
      windowStart: "2026-07-16",
      windowEnd: "2026-08-22",
    });
  });

  it("rejects when any call fails", async () => {
    reply = (cmd) =>
      cmd === "list_accounts" ? { status: 200, body: "[]" } : cmd === "recent_transactions" ? { status: 200, body: '{"err":"Database error: boom"}' } : { status: 200, body: "[]" };
    await expect(api.dashboard(params)).rejects.toThrow("Database error: boom");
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
