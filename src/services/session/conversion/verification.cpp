/*
 * Checks that an encrypted copy carries the same data as its source before it may be installed.
 * parity_snapshot condenses a database into its schema text, row counts, transaction totals and
 * settings keys, and compare_parity sets the copy's snapshot against the source's.
 * verify_encrypted_copy drives the sequence: open by password, integrity, field secret, parity,
 * then reading back the re-encrypted values. After that it binds the key file to the copy, closes
 * the copy and checkpoints it. The first failed check ends the sequence with a message.
 */
#include "services/session/conversion/verification.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "db/access.h"
#include "logging/log.h"
#include "services/session/conversion/conversion.h"
#include "services/session/conversion/fault_points.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "services/session/ledger_open/open_database.h"

namespace quillora::services::conversion {
namespace {

namespace fs = std::filesystem;
using db::path_to_string;
using db::Row;

// One line per schema object, sorted by type and name so that the order of creation does not count
// as a difference. Automatic indexes have a NULL sql, which would otherwise turn their whole line
// into NULL.
constexpr std::string_view kSchemaQuery =
    "SELECT COALESCE(group_concat(s, char(10)), '') FROM (SELECT type||'|'||name||'|'||COALESCE(sql,'') AS s FROM "
    "sqlite_master ORDER BY type, name)";
constexpr std::string_view kTableNamesQuery =
    "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name";
// Money is summed, scaled to hundredths and rounded to an integer, so tiny floating-point
// differences do not fail the comparison: amounts 12.30 and -2.05 give 1025. SUM over no rows is
// NULL, hence the zeros for an empty table.
constexpr std::string_view kTotalsQuery =
    "SELECT COUNT(*), COUNT(DISTINCT payee), CAST(COALESCE(ROUND(SUM(amount)*100), 0) AS INTEGER), "
    "CAST(COALESCE(ROUND(total(balance_after)*100), 0) AS INTEGER), COALESCE(SUM(id), 0) FROM transactions";
// The order is needed by the binary searches in parity_reason.
constexpr std::string_view kSettingsKeysQuery = "SELECT key FROM settings ORDER BY key";

std::string totals_text(const std::array<int64_t, 5>& t) {
  return fmt::format("({}, {}, {}, {}, {})", t[0], t[1], t[2], t[3], t[4]);
}

// The settings table is left out of the row counts because parity_reason compares it key by key,
// which can name the row at fault.
std::vector<std::pair<std::string, int64_t>> without_settings(const std::vector<std::pair<std::string, int64_t>>& t) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& entry : t) {
    if (entry.first != "settings") out.push_back(entry);
  }
  return out;
}

// Gives the first difference found, or nullopt when the snapshots agree. The schema comes first
// because the table comparison below pairs entries by position and relies on both lists having the
// same names.
std::optional<std::string> parity_reason(const ParitySnapshot& source, const ParitySnapshot& copy) {
  if (source.schema != copy.schema) return std::string("the schema differs");

  const auto src_tables = without_settings(source.tables);
  const auto copy_tables = without_settings(copy.tables);
  if (src_tables != copy_tables) {
    const size_t shorter = std::min(src_tables.size(), copy_tables.size());
    for (size_t i = 0; i < shorter; ++i) {
      // With 120 rows in the source's transactions and 118 in the copy's, the text is: table
      // transactions has 118 rows, not 120.
      if (src_tables[i].second != copy_tables[i].second) {
        return fmt::format("table {} has {} rows, not {}", src_tables[i].first, copy_tables[i].second,
                           src_tables[i].second);
      }
    }
    // Reached when the counts agree at every shared position, so the lists differ in a name or in
    // length.
    return std::string("the table list differs");
  }

  if (source.transaction_totals != copy.transaction_totals) {
    return fmt::format("the transactions total differs: {} became {}", totals_text(source.transaction_totals),
                       totals_text(copy.transaction_totals));
  }

  // Two passes are needed to see both directions. Source keys a and b against copy keys a and c
  // have equal counts, yet b is reported missing; a key found only in the copy is caught by the
  // second loop. Values are not compared here.
  for (const std::string& key : source.settings_keys) {
    if (!std::binary_search(copy.settings_keys.begin(), copy.settings_keys.end(), key)) {
      return fmt::format("the settings row '{}' is missing", key);
    }
  }
  for (const std::string& key : copy.settings_keys) {
    if (!std::binary_search(source.settings_keys.begin(), source.settings_keys.end(), key)) {
      return fmt::format("the settings row '{}' appeared", key);
    }
  }
  return std::nullopt;
}

AppError unchanged(std::string sentence) { return AppError::message(std::move(sentence)); }

}  // namespace

// Table names cannot be bound as SQL parameters, so they are quoted into the statement. Doubling
// an inner quote keeps it part of the name: a"b becomes "a""b".
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The figures come from separate queries, so the database must not be written to meanwhile or they
// would describe different moments. The transactions and settings tables must exist; a failing
// query ends the snapshot with its error.
Result<ParitySnapshot> parity_snapshot(db::Connection& conn) {
  ParitySnapshot snap;
  snap.schema = QTRY(conn.query_row(kSchemaQuery, {}, [](const Row& r) { return r.get<std::string>(0); }));
  const std::vector<std::string> names =
      QTRY(conn.query_map(kTableNamesQuery, {}, [](const Row& r) { return r.get<std::string>(0); }));
  for (const std::string& name : names) {
    const int64_t rows = QTRY(conn.query_row("SELECT COUNT(*) FROM " + quote_identifier(name), {},
                                             [](const Row& r) { return r.get<int64_t>(0); }));
    snap.tables.emplace_back(name, rows);
  }
  snap.transaction_totals = QTRY(conn.query_row(kTotalsQuery, {}, [](const Row& r) {
    return std::array<int64_t, 5>{r.get<int64_t>(0), r.get<int64_t>(1), r.get<int64_t>(2), r.get<int64_t>(3),
                                  r.get<int64_t>(4)};
  }));
  snap.settings_keys = QTRY(conn.query_map(kSettingsKeysQuery, {}, [](const Row& r) { return r.get<std::string>(0); }));
  return snap;
}

// The order of the arguments matters for the wording: the source's figures are presented as the
// expected ones.
Result<void> compare_parity(const ParitySnapshot& source, const ParitySnapshot& copy, const fs::path& copy_path) {
  const std::optional<std::string> reason = parity_reason(source, copy);
  if (!reason) return error::ok();
  return unchanged(fmt::format(
      "The encrypted copy at {} does not match the original ({}), so it was not installed. Your ledger is unchanged.",
      path_to_string(copy_path), *reason));
}

Result<void> bind_copy_key_file(const MigrationPaths& paths, const std::vector<unsigned char>& header) {
  // Without this check a short header would make copy_n read past the end of the vector.
  if (header.size() < db_envelope::kBindingSize) {
    return AppError::message(fmt::format("{} has no readable header", path_to_string(paths.copy_path)));
  }
  db_envelope::Binding binding{};
  std::copy_n(header.begin(), db_envelope::kBindingSize, binding.begin());
  return db_envelope::bind_key_file(paths.copy_key_file, binding);
}

Result<void> verify_encrypted_copy(const MigrationPaths& paths, const std::string& password,
                                   const std::string& new_secret, const db::FileKey& file_key,
                                   const ParitySnapshot& source, const field_rewrap::RewrapCounts& counts) {
  {
    // Opened with the password although file_key is at hand, so the check also shows that the
    // password unlocks the copy.
    std::unique_ptr<db::Database> copy = QTRY(
        ledger_open::open_database(paths.copy_path, ledger_open::UnlockWith::password(password)));

    if (!QTRY(db::integrity_check(*copy))) {
      return unchanged(fmt::format(
          "The encrypted copy at {} failed its integrity check, so it was not installed. Your ledger is unchanged.",
          path_to_string(paths.copy_path)));
    }

    const platform::SecretString secret = QTRY(credential_blob::field_secret(*copy));
    // The read-back below uses the caller's new_secret, not the one stored in the copy. Without
    // this comparison a copy that stores a different secret could pass, and its values would be
    // unreadable later.
    if (secret.str() != new_secret) {
      return unchanged(
          "The migrated ledger's field secret is not the key its blobs were re-encrypted under. Your ledger is "
          "unchanged.");
    }

    const ParitySnapshot copy_snapshot = QTRY(db::with_conn(*copy, [](db::Connection& conn) { return parity_snapshot(conn); }));
    QTRY(compare_parity(source, copy_snapshot, paths.copy_path));

    const uint64_t read_back = QTRY(db::with_conn(
        *copy, [&](db::Connection& conn) { return field_rewrap::read_back_field_blobs(conn, new_secret); }));
    // With 3 credentials and 2 settings re-encrypted, exactly 5 values must read back. A different
    // count means some were missed or unexpected ones were found.
    const uint64_t resealed = counts.credentials + counts.settings;
    if (read_back != resealed) {
      return unchanged(fmt::format("{} encrypted values read back but {} were re-encrypted. Your ledger is unchanged.",
                                   read_back, resealed));
    }
    logging::info(kLogTarget, "Verified the migrated ledger: integrity, parity and every re-encrypted value blobs={}",
                  read_back);

    // The lambda gives QTRY its own function to return from, so a failed header read ends up in
    // bound instead of failing the whole verification.
    auto bound = [&]() -> Result<void> {
      const std::vector<unsigned char> header = QTRY(db_envelope::read_header(paths.copy_path));
      return bind_copy_key_file(paths, header);
    }();
    // An unbound key file is only worth a warning; the data checks have already passed and the
    // copy may still be installed.
    if (!bound.ok()) logging::warn(kLogTarget, "Key file left unbound to its database error={}", bound.error());
  }  // the copy closes here, with all its connections
  // The checkpoint's result is the function's result, so its failure rejects a copy that passed
  // every check.
  return checkpoint_encrypted_copy(paths.copy_path, file_key);
}

}  // namespace quillora::services::conversion
