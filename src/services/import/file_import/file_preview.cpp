/*
 * Turns the raw bytes of a chosen CSV or OFX file into the preview shown before an import. Both
 * entry points run the same way: decode the bytes to text, log the name and size, parse, and only
 * then assemble the preview, so a parse error returns before any other work. The CSV route also
 * fetches the ledger's active category paths, to list the row categories the ledger lacks. The OFX
 * route hands the parsed statement to two helpers, one building accounts with their rows and one
 * wording the notices. Nothing is kept between calls.
 */
#include "services/import/file_import/file_preview.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "db/access.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/import/csv_parser/csv_parser.h"
#include "services/import/file_import/import_categories.h"
#include "services/import/import_text/import_text.h"

namespace quillora::services::file_import {
namespace {

constexpr std::string_view kBankType = "Bank";

std::string decoded(const std::vector<std::uint8_t>& bytes) {
  return import_text::decode_file_bytes(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

// Handed to the lazy ledger as a callback, so the query runs only once the file has parsed. The
// paths come out of a sorted map, hence without duplicates; its keys are const and have to be
// copied.
Result<std::vector<std::string>> active_category_paths(const db::Database& db) {
  auto paths = QTRY(db::with_conn(db, [](db::Connection& conn) {
    return file_import::category_full_paths(conn, file_import::CategoryScope::kActiveOnly);
  }));
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (auto& entry : paths) out.push_back(entry.first);
  return out;
}

}  // namespace

std::vector<std::string> unmapped_category_names(const std::vector<ParsedQifTransaction>& rows,
                                                 const std::vector<std::string>& known_paths) {
  const std::unordered_set<std::string> known(known_paths.begin(), known_paths.end());
  std::unordered_set<std::string> seen;
  std::vector<std::string> unmapped;
  for (const auto& row : rows) {
    // The order of the tests matters: the insert into `seen` comes last, so it runs only for a
    // category that is present and unknown, and its failure marks a repeat. With "Rent" known,
    // rows of Food, Rent, Food give just Food.
    if (!row.category || known.contains(*row.category) || !seen.insert(*row.category).second) continue;
    unmapped.push_back(*row.category);
  }
  return unmapped;
}

Result<ImportPreview> parse_csv_bytes(db::LazyDatabase ledger, const std::string& file_name,
                                      const std::vector<std::uint8_t>& bytes) {
  // Held in a local because parse_csv takes a view, which needs the text to live through the call.
  const std::string text = decoded(bytes);
  logging::info(kFileLogTarget, "Parsing CSV bytes file={} bytes={}", std::filesystem::path(file_name), bytes.size());
  auto parsed = QTRY(csv_parser::parse_csv(text));
  auto known = QTRY(ledger.use(active_category_paths));
  ImportPreview preview;
  preview.file_name = file_name;
  // Has to run before the next statement, which moves the transactions out of `parsed` and would
  // leave no rows to look at.
  preview.unmapped_categories = unmapped_category_names(parsed.transactions, known);
  preview.accounts.push_back(
      preview_account(std::move(parsed.account_name), std::move(parsed.account_type), std::move(parsed.transactions)));
  preview.notices = std::move(parsed.notices);
  preview.amount_column_shape = parsed.amount_shape;
  return preview;
}

std::vector<ParsedQifTransaction> ofx_preview_rows(const std::vector<ofx::OfxTransaction>& transactions) {
  std::vector<ParsedQifTransaction> rows;
  rows.reserve(transactions.size());
  for (const auto& t : transactions) {
    ParsedQifTransaction row;
    row.date = t.date;
    row.amount = t.amount;
    row.payee = t.name ? t.name : t.memo;
    row.memo = t.memo;
    row.check_number = t.check_number;
    row.cleared = "cleared";
    row.edit_extras().fitid = t.fitid;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ImportPreviewAccount> ofx_preview_accounts(const ofx::OfxStatement& statement) {
  // Statements of one ACCTID (an absent one included) share an account.
  std::vector<std::pair<std::optional<std::string>, std::vector<ofx::OfxTransaction>>> groups;
  for (const auto& s : statement.statements) {
    // An account without rows must not open a group, or it would be offered empty and the fallback
    // below would not be reached.
    if (s.transactions.empty()) continue;
    // A linear search over a vector keeps the accounts in order of first appearance. Statements A
    // with 2 rows, B with 1 and A with 3 become A with 5 rows, then B with 1.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == s.account_id; });
    // The insert may reallocate `groups`, so the iterator it returns replaces the old one before
    // rows are appended through it.
    if (group == groups.end()) group = groups.insert(groups.end(), {s.account_id, {}});
    group->second.insert(group->second.end(), s.transactions.begin(), s.transactions.end());
  }
  std::vector<ImportPreviewAccount> accounts;
  for (auto& [account_id, transactions] : groups) {
    accounts.push_back(preview_account(account_id, std::string(kBankType), ofx_preview_rows(transactions)));
  }
  // Guarantees that the preview holds at least one account.
  if (accounts.empty()) accounts.push_back(preview_account(statement.account_id, std::string(kBankType), {}));
  return accounts;
}

std::vector<std::string> ofx_preview_notices(const ofx::OfxStatement& statement) {
  std::vector<std::string> notices;
  // Both an absent code and code 0 raise no notice.
  if (statement.status_code && *statement.status_code != 0) {
    const auto& message = statement.status_message;
    // A blank message is dropped together with its colon: code 2000 reads "(code 2000)" alone, and
    // "(code 2000: General error)" when the bank sent that text.
    const bool has_message = message && !platform::is_blank(*message);
    notices.push_back(fmt::format("The bank reported an error in this file (code {}{}), so it may hold no transactions.",
                                  *statement.status_code, has_message ? ": " + *message : std::string()));
  }
  if (statement.has_investment_statement) {
    notices.emplace_back(
        "This file holds an investment statement, which Quillora does not read from OFX files, so its trades and "
        "positions were skipped. Export that account as QIF to import them.");
  }
  if (const size_t n = statement.dropped_transactions; n > 0) {
    notices.push_back(fmt::format(
        "{} transaction{} in this file could not be read (each needs a posting date, an amount and an FITID) and {} "
        "skipped (not imported).",
        n, n == 1 ? "" : "s", n == 1 ? "was" : "were"));
  }
  if (statement.cut_short) {
    notices.emplace_back(
        "This file looks truncated: it ends in the middle of a statement, so the transactions after the cut are "
        "missing. Download or export the file again to import them all.");
  }
  return notices;
}

Result<ImportPreview> parse_ofx_file_bytes(db::LazyDatabase /*ledger*/, const std::string& file_name,
                                           const std::vector<std::uint8_t>& bytes) {
  const std::string text = decoded(bytes);
  logging::info(kFileLogTarget, "Parsing OFX file bytes file={} bytes={}", std::filesystem::path(file_name),
                bytes.size());
  auto statement = QTRY(ofx::parse_ofx(text));
  ImportPreview preview;
  preview.file_name = file_name;
  preview.accounts = ofx_preview_accounts(statement);
  preview.notices = ofx_preview_notices(statement);
  return preview;
}

}  // namespace quillora::services::file_import
