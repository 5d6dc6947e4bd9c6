// The SimpleFIN account-set document (the body of a GET on an Access URL's
// "/accounts") as records, and the one decoder that reads it.
//
// The body comes from outside, so the decoder is strict about the members the
// records declare and lenient about the rest:
//  (1) a required member missing, a declared member of the wrong JSON type, or
//      a known key given twice in one object fails the whole document;
//  (2) keys the records do not know are skipped with their values, which must
//      still be well-formed JSON (at any depth: they are walked without
//      recursion);
//  (3) each record reads from an object or from an array of its members in
//      member order (the array form), where trailing optional members may be
//      left off;
//  (4) records and `extra` nest at most kMaxDepth levels, the root counting one.
// Amounts and share counts stay the exact text received; the readers turn them
// into numbers and cost one row, not the download, when they do not parse.
//
// Thread safety: parse_account_set is a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::services::simplefin {

inline constexpr int kMaxDepth = 127;

struct SimpleFinOrg {
  std::optional<std::string> name;
  std::optional<std::string> domain;
  std::optional<std::string> url;
  std::optional<std::string> sfin_url;  // key "sfin-url"
};

struct SimpleFinTransaction {
  std::string id;
  std::int64_t posted = 0;  // Unix seconds
  std::string amount;       // signed decimal text, as received
  std::string description;
  std::optional<std::string> payee;
  std::optional<std::string> memo;
  std::optional<std::int64_t> transacted_at;  // Unix seconds
  bool pending = false;
  // The JSON text of `extra` exactly as received (whitespace inside included);
  // none when absent or null.
  std::optional<std::string> extra;
};

struct SimpleFinHolding {
  std::string id;
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::string shares;        // decimal text
  std::string market_value;  // decimal text
  std::optional<std::string> cost_basis;
  std::optional<std::string> purchase_price;
  std::optional<std::string> currency;
};

struct SimpleFinAccount {
  std::string id;
  std::string name;
  std::string currency;
  std::string balance;                           // decimal text
  std::int64_t balance_date = 0;                 // key "balance-date", Unix seconds
  std::optional<std::string> available_balance;  // key "available-balance"
  SimpleFinOrg org;
  std::vector<SimpleFinTransaction> transactions;
  std::vector<SimpleFinHolding> holdings;
};

struct SimpleFinResponse {
  std::vector<std::string> errors;
  std::vector<SimpleFinAccount> accounts;
};

// The whole body as one document, or "Parse error: SimpleFIN JSON parse
// failed: {description}", the description of the first fault followed by
// " at line {L} column {C}" (1-based; columns count characters). The forms
// that name the records: "missing field `{key}`", "duplicate field `{key}`",
// "invalid length {n}, expected struct SimpleFinOrg with 4 elements" (and the
// other records' counts), "invalid type: {found}, expected struct {Record}".
Result<SimpleFinResponse> parse_account_set(std::string_view body);

}  // namespace quillora::services::simplefin
