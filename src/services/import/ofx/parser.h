// The one OFX reader: statement files (OFX 1.x SGML and 2.x XML, also QFX)
// for the file preview, and the direct-connect download's responses.
//
// The reader is lenient. Exactly four conditions fail a whole text: a
// Microsoft Money OFC file, a "<" without its ">", an empty tag, and no <OFX>
// element. Anything else that is unknown or malformed is skipped, leaves a
// field absent or drops one transaction.
//
// The text is tokenized once and walked once with one cursor through a fixed
// nesting of loops; elements the walk does not know are skipped with a stack
// of their names, so no input, however deeply nested, recurses. A closing tag
// that names no element open on the walk's path closes nothing.
//
// Thread safety: pure functions; any thread, several at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::services::ofx {

// One STMTTRN that carried a FITID, a DTPOSTED that converts and a TRNAMT that
// reads as a number. An optional text is present as soon as its element
// occurred, even with no text; a field given twice keeps its first value, so
// a later copy (a memo's smuggled <TRNAMT>, say) never replaces it.
struct OfxTransaction {
  std::string fitid;  // may be empty
  std::string date;   // "YYYY-MM-DD", a calendar date
  double amount = 0;  // as in the file: negative is money out
  std::optional<std::string> trn_type;
  std::optional<std::string> name;
  std::optional<std::string> memo;
  std::optional<std::string> check_number;
};

// One STMTRS or CCSTMTRS of the file: its ACCTID and its own rows.
struct OfxAccountStatement {
  std::optional<std::string> account_id;  // last ACCTID inside this statement
  std::vector<OfxTransaction> transactions;
};

// What a text holds. Every statement of the file writes into the same fields
// (the last ACCTID, CURDEF and balances win; rows are appended in document
// order); `statements` keeps them apart as well.
struct OfxStatement {
  std::optional<std::string> account_id;
  std::optional<std::string> currency;
  std::vector<OfxTransaction> transactions;
  std::optional<double> ledger_balance;
  std::optional<std::string> ledger_balance_date;  // last DTASOF of LEDGERBAL that converts
  std::optional<double> available_balance;
  // The STATUS fields: the first STATUS whose CODE is not zero gives all
  // three (its own MESSAGE or none, never another STATUS's "OK") and later
  // ones change nothing; until then each STATUS overwrites field by field.
  std::optional<int32_t> status_code;
  std::optional<std::string> status_severity;
  std::optional<std::string> status_message;

  std::vector<OfxAccountStatement> statements;  // in document order
  bool has_investment_statement = false;        // an INVSTMTMSGSRSV1 was skipped
  // Every STMTTRN opened inside the OFX element and not returned, whatever
  // kept it out (a missing field, a place outside a transaction list, the
  // text ending inside it), except those of a skipped investment statement.
  std::size_t dropped_transactions = 0;
  bool cut_short = false;  // the text ends inside an element below OFX: it looks truncated
};

enum class OfxTokenKind { kOpen, kClose, kText };

// Open and Close carry the tag name in upper case (an empty-element tag such
// as <MEMO/> gives both); Text is trimmed character data with the five XML
// entity references decoded, CDATA sections taken as written.
struct OfxToken {
  OfxTokenKind kind = OfxTokenKind::kText;
  std::string text;
  bool operator==(const OfxToken&) const = default;
};

inline constexpr std::string_view kOfcRefusal =
    "This looks like a Microsoft Money OFC file, which Quillora cannot read. Export from Money as QIF instead.";

// The statement, or "Parse error: " with one of the OFC refusal,
// "OFX: unterminated tag", "OFX: empty tag" and "OFX: expected <OFX> not found".
Result<OfxStatement> parse_ofx(std::string_view text);

// The body after the SGML header block (which ends at its first blank line,
// or at its first "<" when that comes sooner) or after the XML declaration
// and processing instructions; leading white space removed.
std::string_view ofx_body(std::string_view text);

// The tokens of a body; fails with the unterminated- or empty-tag error.
Result<std::vector<OfxToken>> tokenize_ofx(std::string_view body);

// "YYYY-MM-DD" from the first eight digits (time and zone after them are
// ignored) when they name a calendar date; else "Parse error: Bad OFX date: {}"
// with the trimmed text.
Result<std::string> parse_ofx_date(std::string_view text);

// TRNAMT and BALAMT: the trimmed text in decimal floating-point form (sign,
// digits, point, exponent), or with one decimal comma and no point ("-3,34");
// nothing when neither form reads or the value is not finite.
std::optional<double> parse_ofx_amount(std::string_view text);

}  // namespace quillora::services::ofx
