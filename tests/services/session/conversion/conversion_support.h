// Ledgers and files for the conversion tests: a small plaintext ledger with
// rows and sealed secrets, readers of what a ledger holds, and a hook into
// the conversion's fault points.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/access.h"
#include "db/database.h"
#include "services/session/conversion/fault_points.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"
#include "services/session/ledger_open/open_database.h"
#include "support/sealed_values.h"

namespace quillora::testing::conversion {

namespace fs = std::filesystem;
namespace cv = services::conversion;

// This text both opens the test ledgers and seals the secrets of a plaintext ledger, so the two
// uses must match for those secrets to read back.
inline constexpr const char* kPassword = "correct horse";

// What a ledger holds that a conversion must keep.
struct LedgerContent {
  int64_t accounts = 0;
  int64_t transactions = 0;
  // Compared exactly by operator==, which works because the test amounts are multiples of 0.25 and
  // add up in binary without rounding.
  double amount_sum = 0;
  std::vector<std::string> secrets;  // every sealed value, opened, in a fixed order
  bool operator==(const LedgerContent&) const = default;
};

// A failed open is recorded as a test failure and returned as null, so the caller has to check the
// pointer before using it.
inline std::unique_ptr<db::Database> open_ledger(const fs::path& path) {
  auto opened = services::ledger_open::open_database(path, services::ledger_open::UnlockWith::password(kPassword));
  EXPECT_TRUE(opened.ok()) << opened.error().display();
  return opened.ok() ? std::move(opened).value() : nullptr;
}

// A plaintext ledger at `path` with a few rows and sealed secrets under the
// master password (the field secret of a plaintext ledger).
inline void make_plaintext_ledger(const fs::path& path, int transactions = 5) {
  {
    auto conn = db::Connection::open(path, db::kWriterOpenFlags);
    ASSERT_TRUE(conn.ok());
    // SQLite leaves a new file empty until its first write. Creating and dropping a table puts a
    // plaintext header on disk, and the block closes this connection before open_ledger runs.
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE scratch (x INTEGER); DROP TABLE scratch;").ok());
  }
  auto database = open_ledger(path);
  ASSERT_TRUE(database);
  ASSERT_FALSE(database->has_file_key());
  auto added = db::with_conn_mut(*database, [&](db::Connection& c) -> Result<void> {
    QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES ('Checking', 'checking')"));
    // Read before the next insert, which would replace it with the id of a transaction.
    const int64_t account = c.last_insert_rowid();
    for (int i = 0; i < transactions; ++i) {
      // Five rows give payees 0, 1, 2, 0, 1 and amounts from -12.25 to -61.25, -183.75 in total.
      // expected_content repeats this formula, so change both together.
      QTRY(c.execute("INSERT INTO transactions (account_id, date, payee, amount) VALUES (?1, '2025-01-02', ?2, ?3)",
                     {account, "Payee " + std::to_string(i % 3), -12.25 * (i + 1)}));
    }
    add_sealed_connection(c, account, "ofx_password_enc", kPassword, "bank password");
    add_sealed_connection(c, account, "simplefin_token_enc", kPassword, "https://token");
    add_setting_blob(c, "quote_api_key", kPassword, "quote key");
    return {};
  });
  ASSERT_TRUE(added.ok()) << added.error().display();
}

inline LedgerContent read_content(const db::Database& database) {
  LedgerContent out;
  auto secret = services::credential_blob::field_secret(database);
  EXPECT_TRUE(secret.ok());
  auto read = db::with_conn(database, [&](db::Connection& c) -> Result<void> {
    auto one = [&](std::string_view sql) {
      return c.query_row(sql, {}, [](const db::Row& r) { return r.get<int64_t>(0); });
    };
    out.accounts = QTRY(one("SELECT COUNT(*) FROM accounts"));
    out.transactions = QTRY(one("SELECT COUNT(*) FROM transactions"));
    // total() gives 0.0 for a table with no rows, where sum() would give NULL, so a ledger without
    // transactions reads back as zero.
    out.amount_sum =
        QTRY(c.query_row("SELECT total(amount) FROM transactions", {}, [](const db::Row& r) { return r.get<double>(0); }));
    // Connections sort by id, and the constant 1000 puts the setting last while connection ids
    // stay below it. The order has to match the list in expected_content.
    auto blobs = QTRY(c.query_map(
        "SELECT value FROM (SELECT id AS k, ofx_password_enc AS value FROM bank_connections WHERE ofx_password_enc IS "
        "NOT NULL UNION ALL SELECT id, simplefin_token_enc FROM bank_connections WHERE simplefin_token_enc IS NOT "
        "NULL UNION ALL SELECT 1000, value_blob FROM settings WHERE value_blob IS NOT NULL) ORDER BY k",
        {}, [](const db::Row& r) { return r.get<db::Blob>(0); }));
    for (const db::Blob& b : blobs) {
      // A value that does not open becomes a placeholder, so the list keeps its length and the
      // comparison shows which secret failed.
      out.secrets.push_back(services::credential_blob::decrypt_credential(secret->str(), b).value_or("<sealed wrong>"));
    }
    return {};
  });
  EXPECT_TRUE(read.ok()) << read.error().display();
  return out;
}

inline LedgerContent read_content(const fs::path& path) {
  auto database = open_ledger(path);
  // A ledger that cannot be opened reads as zero accounts, which never equals expected_content
  // with its one account.
  return database ? read_content(*database) : LedgerContent{};
}

inline LedgerContent expected_content(int transactions = 5) {
  LedgerContent c;
  c.accounts = 1;
  c.transactions = transactions;
  for (int i = 0; i < transactions; ++i) c.amount_sum += -12.25 * (i + 1);
  c.secrets = {"bank password", "https://token", "quote key"};
  return c;
}

inline bool is_plaintext_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(16, '\0');
  in.read(head.data(), 16);
  // The explicit length keeps the closing NUL as the sixteenth byte. A file shorter than 16 bytes
  // counts as not plaintext.
  return in.gcount() == 16 && head == std::string("SQLite format 3\0", 16);
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  // Directory iteration has no set order, and the tests compare whole lists and pick names by
  // index.
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `hook` at every fault point while it lives. One at a time.
using FaultHook = std::function<void(cv::FaultPoint, const cv::FaultContext&)>;
void set_fault_hook(FaultHook hook);

// The destructor clears the hook instead of restoring an earlier one, so nesting two would leave
// the outer one without effect. Copying is deleted because a dying copy would clear the hook
// early.
class ScopedFaultHook {
 public:
  explicit ScopedFaultHook(FaultHook hook) { set_fault_hook(std::move(hook)); }
  ~ScopedFaultHook() { set_fault_hook(nullptr); }
  ScopedFaultHook(const ScopedFaultHook&) = delete;
  ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;
};

// Runs `sql` on the copy under construction, keyed with its file key.
inline void run_on_copy(const cv::FaultContext& context, const std::string& sql) {
  ASSERT_NE(context.file_key, nullptr);
  auto conn = db::Connection::open(context.paths.copy_path, db::kWriterOpenFlags);
  ASSERT_TRUE(conn.ok());
  // The key must be set before the first statement reads the file, or SQLite would meet encrypted
  // pages it cannot read.
  ASSERT_TRUE(db::apply_key(*conn, *context.file_key).ok());
  auto done = conn->execute_batch(sql);
  ASSERT_TRUE(done.ok()) << done.error().display();
}

}  // namespace quillora::testing::conversion
