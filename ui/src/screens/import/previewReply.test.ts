import { afterEach, describe, expect, it, vi } from "vitest";
import { commandReplyValue } from "../../framework/core";
import { invokeReading } from "../../lib/command-client";
import type { ImportPreview, ParsedQifTransaction } from "../../types/commands";
import { categoryTextsOf } from "./importRules";
import { PreviewReplyReader, importQifArgsJson, type PreviewReply } from "./previewReply";

// Rows written as the backend writes them: every key, in order, compact.
const row = (over: Partial<ParsedQifTransaction> = {}): ParsedQifTransaction => ({
  date: "2024-01-05",
  amount: -1.5,
  payee: "P",
  memo: null,
  category: "Food",
  checkNumber: null,
  cleared: null,
  isTransfer: false,
  transferTarget: null,
  splits: [],
  action: null,
  security: null,
  securityName: null,
  quantity: null,
  price: null,
  commission: null,
  ...over,
});
const split = (category: string | null, memo: string | null = null) => ({ category, memo, amount: 1, isTransfer: false, transferTarget: null });
const account = (qifName: string | null, transactions: ParsedQifTransaction[]) => ({
  qifName,
  qifType: "Bank",
  transactionCount: transactions.length,
  earliestDate: null,
  latestDate: null,
  totalOutflow: 0,
  totalInflow: 0,
  transactions,
});
const preview = (accounts: ImportPreview["accounts"], extra: Partial<ImportPreview> = {}): ImportPreview => ({
  fileName: "f.qif",
  accounts,
  unmappedCategories: ["Food"],
  prices: [],
  priceWarnings: [],
  taxRelevantCategories: [],
  newCategories: [],
  existingCategoryCount: 0,
  notices: [],
  ...extra,
});

const value = (body: string) => commandReplyValue("parse_qif_bytes", body);

/** Reads `body` handed over in the given pieces. */
function read(pieces: string[]): PreviewReply {
  const reader = new PreviewReplyReader();
  for (const p of pieces) reader.push(p);
  return reader.finish(value);
}

/** `body` cut at every position into two pieces, and into pieces of one, two and seven characters. */
function cuts(body: string): string[][] {
  const out: string[][] = [[body]];
  for (let i = 1; i < body.length; i++) out.push([body.slice(0, i), body.slice(i)]);
  for (const n of [1, 2, 7]) out.push(body.match(new RegExp(`[^]{1,${n}}`, "g"))!);
  return out;
}

/** What the screen would have made of the preview parsed whole. */
function expected(p: ImportPreview) {
  return {
    preview: { ...p, accounts: p.accounts.map(({ transactions: _rows, ...a }) => a) },
    rows: p.accounts.map((a) => a.transactions),
    texts: categoryTextsOf(p),
  };
}

function expectSame(reply: PreviewReply, p: ImportPreview) {
  const want = expected(p);
  expect(reply.preview).toEqual(want.preview);
  expect(reply.rowsJson.map((r) => JSON.parse(r) as unknown)).toEqual(want.rows);
  expect(reply.categoryTexts()).toEqual(want.texts);
}

describe("preview reply reader", () => {
  const awkward = preview([
    account("Checking", [
      row({ payee: 'a ]},{"qifName":"x", b', memo: '"category":"Fake"', category: "Food" }),
      row({ payee: 'x],"unmappedCategories":[', category: 'Quote " and \\ back\\slash', splits: [split("Gas"), split(null, "]}"), split("Caf\u00e9 \u20ac")] }),
      row({ category: null, splits: [split("[Savings]"), split("")] }),
      row({ payee: "\\", category: "\\" }),
    ]),
    account(null, []),
    account("Card ]}", [row({ category: "Food" }), row({ category: "Rent", memo: ',"transactions":[' })]),
    account("Empty last", []),
  ]);

  it("keeps each account's rows as the answer's own text and parses the rest, for every cut", () => {
    // An escape that writing the rows again would not keep tells the answer's own text.
    const escaped = (json: string) => json.replace(/\u00e9/g, "\\u00e9");
    const body = escaped(JSON.stringify({ ok: awkward }));
    for (const pieces of cuts(body)) {
      const reply = read(pieces);
      expectSame(reply, awkward);
      expect(reply.rowsJson).toEqual(awkward.accounts.map((a) => escaped(JSON.stringify(a.transactions))));
    }
  });

  it("decodes escaped category texts and keeps the rows' escapes as they were written", () => {
    const body = `{"ok":{"fileName":"f","accounts":[{"qifName":"A","qifType":"Bank","transactionCount":2,"earliestDate":null,"latestDate":null,"totalOutflow":0,"totalInflow":0,"transactions":[{"payee":"Caf\\u00e9","category":"Caf\\u00e9 \\"x\\"","splits":[{"category":"\\u0041uto\\\\","amount":1}]},{"category":"Caf\\u00e9 \\"x\\"","splits":[]}]}],"unmappedCategories":[],"prices":[],"priceWarnings":[],"taxRelevantCategories":[],"newCategories":[],"existingCategoryCount":0,"notices":[]}}`;
    for (const pieces of cuts(body)) {
      const reply = read(pieces);
      expect(reply.categoryTexts()).toEqual(['Café "x"', "Auto\\"]);
      expect(reply.rowsJson[0]).toContain('"payee":"Caf\\u00e9"');
    }
  });

  it("answers a category list, an account-less file and a failed parse as before", () => {
    const list = preview([], { newCategories: [{ path: "Food", taxRelevant: true }] });
    expectSame(read([JSON.stringify({ ok: list })]), list);
    expect(() => read(['{"err":"Parse error: ', 'not a QIF file"}'])).toThrow("Parse error: not a QIF file");
    expect(() => read(['{"ok":{"fileName":"f","accounts":[{"qifName":"A","transactions":[{"category":"F"'])).toThrow("Malformed reply");
  });

  it("parses whole an answer laid out otherwise", () => {
    const rows = [row({ category: "Food", splits: [split("Gas")] })];
    const layouts = [
      // The rows first, or not last, in an account.
      `{"ok":{"fileName":"f","accounts":[{"transactions":${JSON.stringify(rows)},"qifName":"A","transactionCount":1}],"unmappedCategories":[]}}`,
      `{"ok":{"fileName":"f","accounts":[{"qifName":"A","transactions":${JSON.stringify(rows)},"transactionCount":1},{"qifName":"B","transactions":[],"transactionCount":0}],"unmappedCategories":[]}}`,
      `{"ok":{"fileName":"f","accounts":[{"qifName":"A","transactions":${JSON.stringify(rows)},"transactionCount":1}],"unmappedCategories":[]}}`,
      // Spaces between the parts.
      `{"ok": {"fileName": "f", "accounts": [{"qifName": "A", "transactions": ${JSON.stringify(rows)}}], "unmappedCategories": []}}`,
    ];
    for (const body of layouts) {
      const whole = (JSON.parse(body) as { ok: ImportPreview }).ok;
      for (const pieces of cuts(body)) {
        const reply = read(pieces);
        expect(reply.preview).toEqual(expected(whole).preview);
        expect(reply.rowsJson.map((r) => JSON.parse(r) as unknown)).toEqual([rows, ...whole.accounts.slice(1).map(() => [])]);
        expect(reply.categoryTexts()).toEqual(["Food", "Gas"]);
      }
    }
  });
});

describe("reading a reply as it arrives", () => {
  afterEach(() => vi.unstubAllGlobals());

  const streamed = (chunks: Uint8Array[], status = 200) =>
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(new ReadableStream({ start: (c) => (chunks.forEach((x) => c.enqueue(x)), c.close()) }), { status })),
    );

  it("hands over the decoded body piece by piece, a character cut between pieces included", async () => {
    const p = preview([account("Caf\u00e9", [row({ category: "\u20ac" })])]);
    const bytes = new TextEncoder().encode(JSON.stringify({ ok: p }));
    const at = bytes.indexOf(0xe2) + 1; // inside the euro sign
    streamed([bytes.slice(0, 10), bytes.slice(10, at), bytes.slice(at)]);
    expectSame(await invokeReading("parse_qif_bytes", "{}", new PreviewReplyReader()), p);
  });

  it("rejects with the backend's text, its prefix taken off", async () => {
    streamed([new TextEncoder().encode('{"err":"Validation error: empty file"}')]);
    await expect(invokeReading("parse_qif_bytes", "{}", new PreviewReplyReader())).rejects.toThrow(/^empty file$/);
    streamed([new TextEncoder().encode("no ledger")], 500);
    await expect(invokeReading("parse_qif_bytes", "{}", new PreviewReplyReader())).rejects.toThrow(/^no ledger$/);
  });
});

describe("import_qif arguments", () => {
  it("are what writing the options would give, the rows in as they came", () => {
    const rows = [row({ payee: 'a "b"', splits: [split("Gas")] })];
    const rest = {
      categoryMapping: { Food: 3, Gas: null, "a\\b": 4 },
      skipDuplicates: false,
      prices: [{ symbol: "ACME", price: 1.25, date: "2024-01-05" }],
      priceWarnings: ["old"],
    };
    expect(importQifArgsJson({ targetAccountId: 7, sourceAccountIndex: 1, transactionsJson: JSON.stringify(rows), ...rest })).toBe(
      JSON.stringify({ opts: { targetAccountId: 7, sourceAccountIndex: 1, transactions: rows, ...rest } }),
    );
  });
});
