import { describe, expect, it } from "vitest";
import { eligibleAccounts, notConnectedLine, relativeTime, severity, statusBadge, syncSummary, troubled, type BankConnection } from "./bankRules";

const conn = (extra: Partial<BankConnection> = {}): BankConnection => ({
  id: 1,
  accountId: 1,
  accountName: "Checking",
  provider: "ofx_direct",
  ofxUrl: "https://bank.example/ofx",
  ofxOrg: null,
  ofxFid: null,
  ofxBankId: null,
  ofxAcctType: "CHECKING",
  hasOfxUsername: true,
  hasOfxPassword: true,
  hasOfxAcctId: true,
  tellerAccountId: null,
  hasTellerToken: false,
  hasSimplefinToken: false,
  lastSync: null,
  lastSyncStatus: null,
  lastSyncError: null,
  lastSyncWarningCount: 0,
  isActive: true,
  createdAt: "",
  ...extra,
});

describe("connection status", () => {
  it.each([
    [{ hasOfxPassword: false }, "Setup needed", null],
    [{ ofxUrl: "" }, "Setup needed", null],
    [{ provider: "simplefin", hasOfxPassword: false, lastSyncStatus: "ok" }, "OK", null],
    [{ isActive: false, lastSyncStatus: "error" }, "Inactive", null],
    [{ lastSyncStatus: "warning" }, "Warning", "Upstream warning; transactions still imported"],
    [{ lastSyncStatus: "warning", lastSyncError: "Bank is slow" }, "Warning", "Bank is slow"],
    [{ lastSyncStatus: "ofx_error" }, "Error", "ofx_error"],
    [{ lastSyncStatus: "error", lastSyncError: "<b>Login failed</b>" }, "Error", "<b>Login failed</b>"],
    [{ lastSyncStatus: "" }, "Ready", null],
  ] as const)("%j shows %s", (extra, label, tip) => {
    const badge = statusBadge(conn(extra));
    expect([badge.label, badge.tip]).toEqual([label, tip]);
  });

  it.each([
    [[{ lastSyncStatus: "warning", lastSyncWarningCount: 2 }], "amber"],
    [[{ lastSyncStatus: "warning", lastSyncWarningCount: 3 }], "red"],
    [[{ lastSyncStatus: "warning" }, { lastSyncStatus: "parse_error" }], "red"],
  ] as const)("severity of %j is %s", (list, expected) => expect(severity(list.map((x) => conn(x)))).toBe(expected));

  it("counts only active connections with a status other than ok as troubled", () => {
    const list = [conn({ id: 1, lastSyncStatus: "ok" }), conn({ id: 2, lastSyncStatus: "" }), conn({ id: 3, lastSyncStatus: "error", isActive: false }), conn({ id: 4, lastSyncStatus: "error" })];
    expect(troubled(list).map((c) => c.id)).toEqual([4]);
  });

  it("offers active accounts without an active connection", () => {
    const a = (id: number, isActive = true) => ({ id, name: `A${id}`, isActive }) as never;
    expect(eligibleAccounts([a(1), a(2), a(3, false), a(4)], [conn({ accountId: 1 }), conn({ accountId: 2, isActive: false })]).map((x: { id: number }) => x.id)).toEqual([2, 4]);
  });
});

describe("relative time", () => {
  const now = new Date(2026, 5, 15, 12, 0, 0);
  it.each([
    [null, "never"],
    ["2026-06-15 12:00:30", "just now"],
    ["2026-06-15 11:59:30", "just now"],
    ["2026-06-15 11:15:00", "45m ago"],
    ["2026-06-15 07:00:00", "5h ago"],
    ["2026-06-01 12:00:00", "14d ago"],
    ["yesterday", "yesterday"],
  ])("%j is %s", (text, expected) => expect(relativeTime(text, now)).toBe(expected));
  it("an old sync shows its date", () => expect(relativeTime("2026-01-02 08:00:00", now)).toBe(new Date(2026, 0, 2, 8).toLocaleDateString()));
});

describe("count phrases", () => {
  it.each([
    [syncSummary(1, 1), "1 new transaction imported"],
    [syncSummary(5, 3), "5 new transactions imported across 3 accounts"],
    [syncSummary(0, 1), "No new transactions"],
    [syncSummary(0, 2), "No new transactions (2 accounts checked)"],
    [notConnectedLine([{ name: "Savings" }]), "1 account not yet connected: Savings"],
    [notConnectedLine([{ name: "A" }, { name: "B" }]), "2 accounts not yet connected: A, B"],
  ])("%s", (got, expected) => expect(got).toBe(expected));
});
