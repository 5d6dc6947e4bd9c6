import { describe, expect, it } from "vitest";
import type { MatchCandidate, PendingImport } from "../../../types/commands";
import {
  acceptAllMessage,
  acceptAllToast,
  acceptAllTooltip,
  acceptTooltip,
  addAllToast,
  editDateNote,
  bulkRunningText,
  left,
  matches,
  paneCounts,
  pendingKind,
  rowsPhrase,
  savePlan,
  scorePercent,
} from "./pendingLogic";

const candidate = (over: Partial<MatchCandidate> = {}): MatchCandidate => ({
  localId: 7,
  localDate: "2024-03-02",
  localPayee: "Corner Shop",
  localAmount: -12.5,
  localCheckNumber: null,
  localCategoryName: null,
  score: 0.9,
  tier: "auto",
  ...over,
});

const pending = (over: Partial<PendingImport> = {}): PendingImport => ({
  importedId: 1,
  accountId: 1,
  date: "2024-03-02",
  payee: "CORNER SHOP 123",
  memo: null,
  amount: -12.5,
  bankTransactionId: "b1",
  categoryId: null,
  autoMatch: null,
  allCandidates: [],
  ...over,
});

const iso = (d: string) => d;

describe("row kinds and pane counts", () => {
  it("takes the kind from the auto match first, then from any candidate", () => {
    expect(pendingKind(pending({ autoMatch: candidate(), allCandidates: [candidate()] }))).toBe("match");
    expect(pendingKind(pending({ allCandidates: [candidate({ tier: "suggest" })] }))).toBe("suggest");
    expect(pendingKind(pending())).toBe("new");
    const rows = [pending({ autoMatch: candidate(), allCandidates: [candidate()] }), pending({ allCandidates: [candidate()] }), pending(), pending()];
    expect(paneCounts(rows)).toEqual({ m: 1, s: 1, n: 2, o: 3 });
  });
});

describe("count phrases and the texts built from them", () => {
  it.each([
    [0, "0 matches", "0 rows", "Nothing left in the pane."],
    [1, "1 match", "1 row", "1 row left for review."],
    [2, "2 matches", "2 rows", "2 rows left for review."],
  ])("%i: %s, %s, %s", (n, m, r, l) => {
    expect(matches(n)).toBe(m);
    expect(rowsPhrase(n)).toBe(r);
    expect(left(n)).toBe(l);
  });

  it.each([
    [{ m: 0, s: 1, n: 2, o: 3 }, "No confirmed matches to accept. The rows below need review, or can be added as new."],
    [{ m: 1, s: 0, n: 0, o: 0 }, "Accepts 1 match."],
    [{ m: 3, s: 1, n: 1, o: 2 }, "Accepts 3 matches and leaves the other 2 rows in the pane."],
  ])("the accept-all tooltip for %o", (counts, text) => {
    expect(acceptAllTooltip(counts)).toBe(text);
  });

  it("names what stays in the pane in the accept-all confirmation only when something does", () => {
    expect(acceptAllMessage({ m: 3, s: 1, n: 1, o: 2 })).toMatch(/^Accepts 3 matches\. Each one .*This cannot be undone\.\n\nNothing else is added\. 2 rows stay in the pane for you to review or add\.$/);
    expect(acceptAllMessage({ m: 1, s: 0, n: 0, o: 0 }).endsWith("undone.\n\nNothing else is added.")).toBe(true);
  });

  it.each([
    [{ matched: 3, addedNew: 0, leftForReview: 2 }, "Matches accepted", "Accepted 3 matches. 2 rows left for review.", "success"],
    [{ matched: 0, addedNew: 0, leftForReview: 0 }, "Nothing to accept", "No confirmed matches were left to accept. Nothing left in the pane.", "info"],
  ])("the accept-all toast for %o", (r, title, detail, kind) => {
    expect(acceptAllToast(r)).toEqual({ title, detail, kind });
  });

  it.each([
    [{ matched: 0, addedNew: 1, leftForReview: 0 }, "Added to the register", "Added 1 transaction. Nothing left in the pane.", "success"],
    [{ matched: 0, addedNew: 4, leftForReview: 1 }, "Added to the register", "Added 4 transactions. 1 row left for review.", "success"],
    [{ matched: 0, addedNew: 0, leftForReview: 0 }, "Nothing to add", "The pane was already empty, so nothing was added.", "info"],
    [{ matched: 0, addedNew: 0, leftForReview: 3 }, "Nothing to add", "Every row here has a match candidate, so nothing was added. 3 rows left for review.", "info"],
  ])("the add-all toast for %o", (r, title, detail, kind) => {
    expect(addAllToast(r)).toEqual({ title, detail, kind });
  });
});

describe("match texts", () => {
  it("rounds the score to a whole percentage", () => {
    expect([0.855, 0.6, 1].map(scorePercent)).toEqual(["86%", "60%", "100%"]);
  });

  it("says which date an accepted match keeps", () => {
    expect(acceptTooltip(pending(), candidate(), iso)).toBe("Marks the matched transaction cleared.");
    expect(acceptTooltip(pending(), candidate({ localDate: "2024-03-01" }), iso)).toBe("Keeps the matched transaction's date, 2024-03-01.");
  });

  it("explains the date rule under an edited row only when it has candidates", () => {
    expect(editDateNote(pending({ autoMatch: candidate({ localDate: "2024-03-01" }), allCandidates: [candidate()] }), iso)).toBe(
      "Accepting this match keeps the matched transaction's date, 2024-03-01. The date above is used if you add this as a new transaction instead.",
    );
    expect(editDateNote(pending({ allCandidates: [candidate()] }), iso)).toMatch(/^Accepting a match keeps the matched transaction's date\./);
    expect(editDateNote(pending(), iso)).toBeNull();
  });
});

describe("what a save of an edited row sends", () => {
  const row = pending({ payee: "ACME", memo: null, date: "2024-03-02" });
  it.each([
    ["nothing changed", { date: "2024-03-02", payee: "ACME", memo: "" }, { date: null, rename: null }],
    ["only the memo: a rename with the same payee", { date: "2024-03-02", payee: "ACME", memo: " milk " }, { date: null, rename: { newPayee: "ACME", newMemo: "milk" } }],
    ["only the date", { date: "2024-03-04", payee: " ACME ", memo: "  " }, { date: "2024-03-04", rename: null }],
    ["both", { date: "2024-03-04", payee: "Acme Corp", memo: "" }, { date: "2024-03-04", rename: { newPayee: "Acme Corp", newMemo: null } }],
  ])("%s", (_name, draft, plan) => {
    expect(savePlan(row, draft)).toEqual(plan);
  });

  it("clears a stored memo with an emptied one", () => {
    expect(savePlan(pending({ payee: "ACME", memo: "old" }), { date: "2024-03-02", payee: "ACME", memo: "" })).toEqual({ date: null, rename: { newPayee: "ACME", newMemo: null } });
  });
});

describe("a running bulk action", () => {
  it.each([
    ["accept", 1, "Accepting 1 match…"],
    ["accept", 3, "Accepting 3 matches…"],
    ["new", 1, "Adding 1 row as new…"],
    ["new", 12, "Adding 12 rows as new…"],
  ] as const)("%s of %i reads %j", (kind, n, text) => {
    expect(bulkRunningText(kind, n)).toBe(text);
  });
});
