import { describe, expect, it } from "vitest";
import type { Holding, InvestmentTransaction } from "../../types/commands";
import { holdingsSummary } from "./HoldingsSummaryStrip";
import {
  canRecord,
  deleteHoldingMessage,
  groupHoldings,
  handEnteredPosition,
  initialRecordForm,
  nextSort,
  readPriceFile,
  rebuildWarning,
  recordValues,
  refreshToast,
  signedMoney,
  sortHoldings,
  unpricedWarning,
} from "./investLogic";

const h = (id: number, symbol: string, extra: Partial<Holding> = {}): Holding =>
  ({ id, accountId: 1, symbol, description: null, shares: 10, price: 1, marketValue: 10, priceAsOf: null, source: "manual", remoteHoldingId: null, costBasis: null, ...extra }) as Holding;

describe("holdings table", () => {
  it("takes cash last and folds closed positions away; tiny share counts are closed, negative ones open", () => {
    const g = groupHoldings([h(1, "$CASH", { source: "cash", shares: 0 }), h(2, "VTI"), h(3, "OLD", { shares: 5e-10 }), h(4, "SHORT", { shares: -0.5 })], null);
    expect(g.open.map((x) => x.symbol)).toEqual(["VTI", "SHORT"]);
    expect(g.closed.map((x) => x.symbol)).toEqual(["OLD"]);
    expect(g.cash.map((x) => x.symbol)).toEqual(["$CASH"]);
  });
  it("sorts with untracked cost basis last both ways and starts numbers descending", () => {
    const rows = [h(1, "a", { costBasis: null }), h(2, "B", { costBasis: 5 }), h(3, "c", { costBasis: 9 })];
    const asc = { column: "costBasis" as const, dir: "asc" as const };
    expect(sortHoldings(rows, asc).map((x) => x.id)).toEqual([2, 3, 1]);
    expect(sortHoldings(rows, { ...asc, dir: "desc" }).map((x) => x.id)).toEqual([3, 2, 1]);
    expect(nextSort(null, "costBasis")).toEqual({ column: "costBasis", dir: "desc" });
    expect(nextSort(null, "symbol")).toEqual({ column: "symbol", dir: "asc" });
    expect(nextSort({ column: "symbol", dir: "asc" }, "symbol")).toEqual({ column: "symbol", dir: "desc" });
    expect(sortHoldings(rows, { column: "symbol", dir: "asc" }).map((x) => x.symbol)).toEqual(["a", "B", "c"]);
  });
  it("warns of unpriced holdings but never of cash", () => {
    expect(unpricedWarning([h(1, "VTI", { marketValue: 0 }), h(2, "$CASH", { source: "cash", shares: 0, marketValue: 0 })])).toBe(
      "1 holding has no price yet and counts as 0.00 in totals. Edit the holding or record a trade to set one.",
    );
    expect(unpricedWarning([h(1, "VTI")])).toBeNull();
  });
  it("sums the summary strip over tracked holdings only", () => {
    const s = holdingsSummary([h(1, "A", { marketValue: 150, costBasis: 100 }), h(2, "B", { marketValue: 50 }), h(3, "$CASH", { source: "cash", marketValue: 20 })]);
    expect(s).toEqual({ marketValue: 220, costBasis: 100, gain: 50, gainPct: 50, positions: 2 });
    expect(signedMoney(50)).toBe("+50.00");
    expect(signedMoney(-0.004)).toBe("0.00");
  });
});

describe("price file", () => {
  it("keeps symbol,price[,date] rows and skips the rest", () => {
    expect(readPriceFile("symbol,price\r\nVTI, 250.10, 2024-05-01\nBND,abc\n\n  \nSCHD,80\nX\n,5\nQQQ,1.5e2,May 1")).toEqual([
      { symbol: "VTI", price: 250.1, asOf: "2024-05-01" },
      { symbol: "SCHD", price: 80 },
      { symbol: "QQQ", price: 150 },
    ]);
  });
});

describe("refresh toast", () => {
  const base = { updated: 0, notFound: 0, failed: 0, rateLimited: false, skippedFresh: 0 };
  it.each([
    [{ ...base, skippedFresh: 3 }, "Updated 0 prices, 3 already fresh", "info"],
    [{ ...base, updated: 1, skippedFresh: 3 }, "Updated 1 price", "success"],
    [{ ...base, updated: 2, notFound: 1, failed: 2 }, "Updated 2 prices, 1 not found (for mutual funds, switch the quote source to EODHD in Settings > Investing), 2 failed", "success"],
    [
      { ...base, rateLimited: true },
      "Updated 0 prices. Your quote provider's daily request limit was reached. Prices update oldest-first, so run Refresh again tomorrow to continue.",
      "info",
    ],
    [
      { ...base, updated: 1, failed: 3, stalled: "Quote service not answering; stopped after 4 symbols" },
      "Updated 1 price, 3 failed. Quote service not answering; stopped after 4 symbols",
      "success",
    ],
  ])("%o", (summary, text, kind) => expect(refreshToast(summary)).toEqual({ text, kind }));
});

describe("deleting a holding", () => {
  it("counts only share-moving transactions", () => {
    const t = (txnType: string) => ({ txnType });
    expect(deleteHoldingMessage("VTI", { pending: true, failed: false, txns: [] })).toBe('Checking what else "VTI" has recorded...');
    expect(deleteHoldingMessage("VTI", { pending: false, failed: false, txns: [t("div"), t("div")] })).toBe('"VTI" will be removed from this account\'s holdings list.');
    expect(deleteHoldingMessage("VTI", { pending: false, failed: false, txns: [t("buy"), t("div"), t("split")] })).toMatch(/^This holding has 2 recorded transactions\./);
    expect(deleteHoldingMessage("VTI", { pending: false, failed: true, txns: [] })).toMatch(/^Couldn't check whether "VTI"/);
  });
});

describe("record dialog", () => {
  const today = new Date(2025, 4, 2);
  it("opens a bank row's outflow as a buy and an inflow as a dividend", () => {
    const out = initialRecordForm("", null, { date: "2025-04-01", amount: -500, memo: "Transfer", linkedTransactionId: 9 }, today);
    expect([out.txnType, out.amount, out.date, out.memo]).toEqual(["buy", "", "2025-04-01", "Transfer"]);
    const inflow = initialRecordForm("", null, { date: "2025-04-01", amount: 12.34, memo: "DIV", linkedTransactionId: 9 }, today);
    expect([inflow.txnType, inflow.amount]).toEqual(["div", "12.34"]);
    expect(initialRecordForm("VTI", null, null, today)).toMatchObject({ txnType: "buy", symbol: "VTI", date: "2025-05-02" });
  });
  it("needs shares above 0 except for a dividend and sends hidden fields as 0", () => {
    const f = initialRecordForm("VTI", null, null, today);
    expect(canRecord({ ...f, txnType: "split", shares: "0" })).toBe(false);
    expect(canRecord({ ...f, txnType: "div", shares: "" })).toBe(true);
    expect(canRecord({ ...f, symbol: "  " , shares: "1"})).toBe(false);
    expect(recordValues({ ...f, txnType: "div", shares: "5", price: "10", fee: "1", amount: "1,234.50", memo: " q " })).toEqual({
      date: "2025-05-02",
      txnType: "div",
      symbol: "VTI",
      shares: 0,
      price: 0,
      fee: 0,
      amount: 1234.5,
      memo: "q",
    });
    expect(recordValues({ ...f, shares: "3", price: "10.5", fee: "4.95", amount: "7" })).toMatchObject({ shares: 3, price: 10.5, fee: 4.95, amount: 0, memo: null });
  });
  it("edits from the stored values", () => {
    const x = { id: 1, date: "2025-01-02", txnType: "sell", symbol: "VTI", shares: 2, price: 100, fee: 0, amount: 200, memo: null } as InvestmentTransaction;
    expect(initialRecordForm("", x, { date: "2025-04-01", amount: 5, memo: "m", linkedTransactionId: 1 }, today)).toEqual({
      txnType: "sell",
      symbol: "VTI",
      date: "2025-01-02",
      shares: "2",
      price: "100",
      fee: "",
      amount: "200",
      memo: "",
    });
  });
});

describe("recording over a position entered by hand", () => {
  const rows = [h(1, "VTI", { shares: 5 }), h(2, "BANK", { remoteHoldingId: "r1" }), h(3, "NONE", { shares: 0 }), h(4, "$CASH", { source: "cash" })];
  const div = [{ txnType: "div" }];
  it("names the user-owned holding with shares whose history moves none, for share-moving types only", () => {
    const cases: [string, string, { txnType: string }[] | undefined, number | null][] = [
      [" vti ", "buy", [], 1],
      ["VTI", "split", div, 1],
      ["VTI", "div", [], null],
      ["VTI", "sell", [{ txnType: "buy" }], null],
      ["VTI", "buy", undefined, null], // history not known yet
      ["BANK", "buy", [], null],
      ["NONE", "buy", [], null],
      ["$CASH", "buy", [], null],
      ["ZZZ", "buy", [], null],
    ];
    for (const [symbol, type, history, id] of cases) expect(handEnteredPosition(rows, symbol, type, history)?.id ?? null).toBe(id);
    expect(handEnteredPosition(undefined, "VTI", "buy", [])).toBeNull();
  });
  it("says what will be replaced", () => {
    expect(rebuildWarning({ symbol: "VTI", shares: 5 })).toBe(
      "VTI holds 5 shares entered by hand. Recording this rebuilds the position from its recorded trades, so those 5 shares will be replaced by what the trades add up to.",
    );
    expect(rebuildWarning({ symbol: "X", shares: 1 })).toMatch(/^X holds 1 share entered by hand\..*that 1 share will/);
  });
});
