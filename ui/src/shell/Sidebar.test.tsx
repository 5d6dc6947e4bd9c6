import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderWithQueryClient } from "../test-support/commands";

const data: Record<string, unknown> = {};
const logged: unknown[][] = [];

vi.mock("../lib/command-client", async (orig) => {
  const real = await orig<typeof import("../lib/command-client")>();
  const api = new Proxy(
    {},
    {
      get: (_t, name: string) =>
        async (...args: unknown[]) => {
          if (name === "logFrontendError") {
            logged.push(args);
            return null;
          }
          const v = data[name];
          if (v instanceof Error) throw v;
          return v ?? null;
        },
    },
  );
  // Typed calls reach the same stand-ins: list_accounts as listAccounts, arguments in order.
  const invoke = (name: string, args: Record<string, unknown> = {}) =>
    (api as Record<string, (...a: unknown[]) => Promise<unknown>>)[name.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase())](...Object.values(args));
  return { ...real, api, invoke };
});

import { Sidebar } from "./Sidebar";
import { COLLAPSE_KEY } from "./sidebarModel";

const account = (id: number, name: string, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  accountType: "checking",
  institution: null,
  balanceThroughToday: 10,
  isActive: true,
  groupId: null,
  ...extra,
});

function renderSidebar(onNavigate = vi.fn()) {
  renderWithQueryClient(
    <Sidebar view={{ kind: "dashboard" }} onNavigate={onNavigate} onLock={vi.fn()} onReportIssue={vi.fn()} onFeedback={vi.fn()} />,
  );
  return onNavigate;
}

const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

beforeEach(() => {
  for (const k of Object.keys(data)) delete data[k];
  logged.length = 0;
});

describe("sidebar", () => {
  it("says so when there are no accounts, and still shows the zero totals", async () => {
    data.listAccounts = [];
    renderSidebar();
    await screen.findByText("No accounts yet");
    expect(screen.getByTestId("sidebar-totals").textContent).toContain("Checking+Savings:");
    expect(screen.getByTestId("sidebar-totals").textContent).not.toContain("Loans:");
  });

  it("collapses a group into its header, moving the review dot there and storing the map", async () => {
    data.listAccounts = [account(1, "Everyday", { groupId: 7 }), account(2, "Spare")];
    data.listAccountGroups = [{ id: 7, name: "Family" }];
    data.listPendingImportCounts = [{ accountId: 1, count: 2 }];
    const nav = renderSidebar();
    await screen.findByTestId("review-dot");
    const names = screen.getAllByTestId("sidebar-account").map((b) => b.textContent);
    expect(names[0]).toContain("Spare");
    expect(names[1]).toContain("Everyday");
    const group = screen.getByTestId("sidebar-group");
    expect(within(group).queryByTestId("review-dot")).toBeNull();
    expect(screen.getAllByTestId("review-dot")).toHaveLength(1);
    fireEvent.click(group);
    expect(JSON.parse(localStorage.getItem(COLLAPSE_KEY)!)).toEqual({ "7": true });
    expect(screen.getAllByTestId("sidebar-account")).toHaveLength(1);
    expect(within(screen.getByTestId("sidebar-group")).getByTestId("review-dot")).toBeTruthy();
    fireEvent.click(screen.getAllByTestId("sidebar-account")[0]);
    expect(nav).toHaveBeenCalledWith({ kind: "ledger", accountId: 2 });
  });

  it("leaves the dots out and logs once when the counts cannot be loaded", async () => {
    data.listAccounts = [account(1, "Everyday")];
    data.listPendingImportCounts = new Error("Database error: no such table");
    renderSidebar();
    await screen.findByText("Everyday");
    await vi.waitFor(() => expect(logged).toHaveLength(1), { timeout: 5000 });
    await settle();
    expect(screen.queryByTestId("review-dot")).toBeNull();
    expect(logged).toEqual([
      ["warn", "list_pending_import_counts failed; sidebar review dots suppressed: Database error: no such table", null],
    ]);
  });
});
