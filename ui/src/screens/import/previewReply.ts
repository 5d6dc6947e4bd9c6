// Reading a file preview's answer while it arrives. A large file's answer holds a hundred
// thousand rows, which the screen only counts and hands back to import_qif unchanged: each
// account's rows stay the answer's own JSON text, only the rest of the answer is parsed, and the
// category texts the mapping needs are read off the rows' text when first asked for.
//
// The cuts rely on how the backend writes a preview: compact JSON, each account's rows its last
// key (a backend test pins this). In such text a quote right after "{" or "," and before a
// letter opens a key (a quote inside a string is always escaped, and a closing quote is followed
// by one of ",:}]"), so ',"transactions":[' opens an account's rows, '{"qifName":' starts the
// next account and ',"unmappedCategories":' follows the last one; within rows '"category":"'
// can only be a category key with a text value. An answer without these marks, or whose parts
// do not fit together, is parsed whole as before.
import type { ReplyReader } from "../../lib/command-client";
import type { ImportPreview, ImportPreviewAccount, QifPrice } from "../../types/commands";
import { categoryTextsOf } from "./importRules";

export type HeldAccount = Omit<ImportPreviewAccount, "transactions">;

/** A preview whose accounts carry no rows: they are kept as JSON text beside it. */
export interface HeldPreview extends Omit<ImportPreview, "accounts"> {
  accounts: HeldAccount[];
}

export interface PreviewReply {
  preview: HeldPreview;
  /** Each account's rows as a JSON array, in account order. */
  rowsJson: string[];
  /** Every distinct category text of the rows and their splits, in the order first met (read when first asked for). */
  categoryTexts: () => string[];
}

const ROWS_OPEN = ',"transactions":[';
const NEXT_ACCOUNT = '{"qifName":';
const ACCOUNTS_CLOSE = ',"unmappedCategories":';
const CATEGORY = '"category":"';
// The stream's last characters kept for a mark that a piece's end cuts in two.
const SEAM = 31;

/** The index of the quote that ends the JSON string text starting at `from`, or -1. */
function closingQuote(s: string, from: number): number {
  for (let q = s.indexOf('"', from); q >= 0; q = s.indexOf('"', q + 1)) {
    let k = q;
    while (k > from && s.charCodeAt(k - 1) === 92) k--;
    if ((q - k) % 2 === 0) return q;
  }
  return -1;
}

function decoded(raw: string): string {
  try {
    return JSON.parse(`"${raw}"`) as string;
  } catch {
    return raw; // not written by the backend, which escapes only as JSON does
  }
}

/** The category texts of rows written as JSON text (see above for why a plain search finds them all). */
function categoryTextsOfRows(rowsJson: readonly string[]): string[] {
  const texts = new Set<string>();
  for (const rows of rowsJson) {
    for (let key = rows.indexOf(CATEGORY); key >= 0; ) {
      const start = key + CATEGORY.length;
      const end = closingQuote(rows, start);
      if (end < 0) break;
      const raw = rows.slice(start, end);
      texts.add(raw.includes("\\") ? decoded(raw) : raw);
      key = rows.indexOf(CATEGORY, end + 1);
    }
  }
  return [...texts];
}

const withoutRows = (p: ImportPreview): HeldPreview => ({ ...p, accounts: p.accounts.map(({ transactions: _rows, ...a }) => a) });

/** The reply as `invoke` would answer it, its rows written out again as JSON. */
function parsedReply(answer: unknown): PreviewReply {
  const p = answer as ImportPreview;
  const texts = categoryTextsOf(p);
  return { preview: withoutRows(p), rowsJson: p.accounts.map((a) => JSON.stringify(a.transactions)), categoryTexts: () => texts };
}

/** The answer parsed without its rows: one account per cut-out span, each left with no rows. */
function fitsSpans(answer: unknown, spans: number): answer is ImportPreview {
  if (!answer || typeof answer !== "object") return false;
  const accounts = (answer as { accounts?: unknown }).accounts;
  return (
    Array.isArray(accounts) &&
    accounts.length === spans &&
    accounts.every((a: unknown) => {
      const rows = a && typeof a === "object" ? (a as { transactions?: unknown }).transactions : undefined;
      return Array.isArray(rows) && rows.length === 0;
    })
  );
}

/**
 * Reads a preview reply's pieces as they arrive, noting only where each account's rows begin
 * and end (positions in the whole body); cutting and parsing wait for the end.
 */
export class PreviewReplyReader implements ReplyReader<PreviewReply> {
  private readonly pieces: string[] = [];
  private readonly starts: number[] = [];
  private length = 0;
  private seam = "";
  /** Each account's rows as [first, end) in the body; end is -1 while still open. */
  private readonly spans: Array<[number, number]> = [];
  /** Where the search for the next mark starts. */
  private cursor = 0;
  private lost = false;

  push(piece: string): void {
    const base = this.length;
    this.pieces.push(piece);
    this.starts.push(base);
    this.length += piece.length;
    if (this.lost) return;
    for (;;) {
      const open = this.openSpan();
      const at = this.find(open ? NEXT_ACCOUNT : ROWS_OPEN, piece, base);
      if (at < 0) break;
      if (!open) {
        this.spans.push([at + ROWS_OPEN.length, -1]);
        this.cursor = at + ROWS_OPEN.length;
      } else if (!this.close(open, at, "]},")) {
        return;
      }
    }
    this.seam = piece.length >= SEAM ? piece.slice(-SEAM) : (this.seam + piece).slice(-SEAM);
  }

  finish(value: (body: string) => unknown): PreviewReply {
    const open = this.lost ? undefined : this.openSpan();
    // The last account's rows end where the list of accounts does: its one closing mark is
    // found from the end, past every other part of the answer, which is short.
    if (open) this.close(open, this.findLast(ACCOUNTS_CLOSE, open[0]), "]}]");
    if (!this.lost) {
      const spans = this.spans;
      const rest: string[] = [];
      let from = 0;
      for (const [first, end] of spans) {
        rest.push(this.text(from, first));
        from = end;
      }
      rest.push(this.text(from, this.length));
      let answer: unknown;
      try {
        answer = value(rest.join(""));
      } catch {
        answer = undefined; // parsed whole below, which says what is wrong with it
      }
      if (answer !== undefined && spans.length === 0) return parsedReply(answer);
      if (fitsSpans(answer, spans.length)) {
        const rowsJson = spans.map(([first, end]) => `[${this.text(first, end)}]`);
        let texts: string[] | undefined;
        return { preview: withoutRows(answer), rowsJson, categoryTexts: () => (texts ??= categoryTextsOfRows(rowsJson)) };
      }
    }
    return parsedReply(value(this.pieces.join("")));
  }

  private openSpan(): [number, number] | undefined {
    const last = this.spans[this.spans.length - 1];
    return last && last[1] < 0 ? last : undefined;
  }

  /** Ends `span` at the mark at `at`, which the three characters `before` must precede. */
  private close(span: [number, number], at: number, before: string): boolean {
    if (at < 0 || at - 3 < span[0] || this.text(at - 3, at) !== before) {
      this.lost = true;
      return false;
    }
    span[1] = at - 3;
    this.cursor = at;
    return true;
  }

  /** The first `mark` at or after the cursor that ends in `piece` (starting at `base`), or -1. */
  private find(mark: string, piece: string, base: number): number {
    if (this.cursor < base && this.seam) {
      const joined = this.seam + piece.slice(0, mark.length - 1);
      const seamStart = base - this.seam.length;
      const i = joined.indexOf(mark, Math.max(0, this.cursor - seamStart));
      if (i >= 0 && i < this.seam.length) return seamStart + i;
    }
    const i = piece.indexOf(mark, Math.max(0, this.cursor - base));
    return i < 0 ? -1 : base + i;
  }

  /** The last `mark` in the body, looked for back to the piece holding `from` (-1 when not met). */
  private findLast(mark: string, from: number): number {
    for (let k = this.pieces.length - 1; k >= 0; k--) {
      const start = this.starts[k];
      const end = Math.min(this.length, start + this.pieces[k].length + mark.length - 1);
      const i = this.text(start, end).lastIndexOf(mark);
      if (i >= 0) return start + i;
      if (start <= from) return -1;
    }
    return -1;
  }

  /** The body's text in [from, to). */
  private text(from: number, to: number): string {
    if (to <= from) return "";
    let k = this.pieceAt(from);
    let out = "";
    for (let at = from; at < to; k++) {
      const start = this.starts[k];
      const piece = this.pieces[k];
      const end = Math.min(to, start + piece.length);
      out += at === start && end === start + piece.length ? piece : piece.slice(at - start, end - start);
      at = end;
    }
    return out;
  }

  private pieceAt(at: number): number {
    let lo = 0;
    let hi = this.starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.starts[mid] <= at) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }
}

/** The arguments of one import_qif call as JSON text, around rows already written as JSON. */
export function importQifArgsJson(opts: {
  targetAccountId: number;
  sourceAccountIndex: number;
  transactionsJson: string;
  categoryMapping: Record<string, number | null>;
  skipDuplicates: boolean;
  prices: QifPrice[];
  priceWarnings: string[];
}): string {
  const j = JSON.stringify;
  return (
    `{"opts":{"targetAccountId":${j(opts.targetAccountId)},"sourceAccountIndex":${j(opts.sourceAccountIndex)},` +
    `"transactions":${opts.transactionsJson},"categoryMapping":${j(opts.categoryMapping)},"skipDuplicates":${j(opts.skipDuplicates)},` +
    `"prices":${j(opts.prices)},"priceWarnings":${j(opts.priceWarnings)}}}`
  );
}
