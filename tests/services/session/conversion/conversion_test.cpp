/*
 * Tests the conversion of a plaintext ledger into an encrypted one, mostly by running it whole on
 * a real file in a temporary folder. The fixture builds a fresh ledger for each test, and the
 * tests then judge the outcome by the result, the exact failure text, the content read back and
 * the names left in the folder. Failures carry a flag saying whether the ledger was touched, and
 * the refusals here expect it to be unset. Damage is injected through a fault hook between the
 * re-sealing of the secrets and the check of the copy. The later tests call the single steps in
 * order, or compare hand-made snapshots without any file.
 */
#include "services/session/conversion/conversion.h"

#include <gtest/gtest.h>

#include "services/session/conversion/conversion_support.h"
#include "services/session/conversion/marker.h"
#include "services/ledger_secrets/db_envelope/key_file.h"
#include "support/temp_dir.h"

namespace quillora::services::conversion {
namespace {

using namespace quillora::testing::conversion;
using quillora::testing::TempDir;

class ConversionTest : public ::testing::Test {
 protected:
  // A fatal failure inside the helper also stops the test body, because GoogleTest skips the body
  // when SetUp fails fatally.
  void SetUp() override { make_plaintext_ledger(ledger); }

  ConversionResult<InstalledLedger> convert() { return encrypt_plaintext_ledger(ledger, kPassword); }

  // Puts the touched flag in front of the message, so one string comparison checks both. An
  // unexpected success reads as "converted" and fails that comparison with a clear text.
  std::string failure_text(const ConversionResult<InstalledLedger>& r) {
    if (r.ok()) return "converted";
    return std::string(r.failure->touched ? "touched: " : "untouched: ") + r.failure->error.display();
  }

  // Members are initialised in the order they are declared, and each of these three is built from
  // the one before, so the order must stay.
  TempDir dir;
  fs::path ledger = dir / "home.db";
  MigrationPaths paths = migration_paths(ledger);
};

TEST_F(ConversionTest, ConvertsRowsAndSecretsAndKeepsThePlaintextAside) {
  const auto result = convert();
  ASSERT_TRUE(result.ok()) << failure_text(result);
  const InstalledLedger& installed = *result.value;
  EXPECT_EQ(installed.ledger_path, ledger);
  // The two sealed bank connections count as credentials and the quote key as the one setting.
  EXPECT_EQ(installed.credentials, 2u);
  EXPECT_EQ(installed.settings, 1u);

  EXPECT_FALSE(is_plaintext_file(ledger));
  ASSERT_TRUE(installed.retained.has_value());
  EXPECT_TRUE(is_plaintext_file(*installed.retained));
  const std::string kept = installed.retained->filename().string();
  EXPECT_EQ(kept.rfind("home.pre-encryption-", 0), 0u) << kept;
  // The prefix "home.pre-encryption-" is 20 characters and ".db" is 3, so dropping 23 from the
  // length leaves just the stamp between them.
  EXPECT_TRUE(parse_moved_aside_stamp(kept.substr(20, kept.size() - 23))) << kept;
  EXPECT_EQ(list_plaintext_copies(ledger).value(), std::vector<fs::path>{*installed.retained});

  // The converted ledger opens encrypted, keeps every row, and its secrets
  // open under its new field secret.
  {
    auto database = open_ledger(ledger);
    ASSERT_TRUE(database);
    EXPECT_TRUE(database->has_file_key());
    EXPECT_EQ(read_content(*database), expected_content());
  }
  // The key file is bound to the database it now sits beside.
  EXPECT_EQ(db_envelope::read_key_file_binding(paths.ledger_key_file).value().size(), 16u);
  auto header = db_envelope::read_header(ledger).value();
  auto binding = db_envelope::read_key_file_binding(paths.ledger_key_file).value();
  // Only as many header bytes as the binding holds are compared. The size check of 16 above
  // matters, since an empty binding would match any header.
  EXPECT_TRUE(std::equal(binding.begin(), binding.end(), header.begin()));

  // Nothing of the change is left beside it but the kept copy.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"home.db", "home.db.keyenv", kept}));
}

TEST_F(ConversionTest, RefusesAnEncryptedLedgerAndAWaitingVerifiedChange) {
  const fs::path short_file = dir / "short.db";
  // Six bytes are too few for the 16-byte SQLite header, so the file is not recognised as
  // plaintext and is reported as already encrypted.
  write_file(short_file, "SQLite");
  EXPECT_EQ(failure_text(encrypt_plaintext_ledger(short_file, kPassword)),
            "untouched: " + short_file.string() + " is already encrypted.");

  // The marker names this ledger's own copy, home.migrating.db, in other letter case and with CRLF
  // line ends. It must still count as verified, or the conversion would go ahead over a finished
  // change.
  write_file(paths.marker_path, std::string(kMarkerFirstLine) + "\r\nHOME.Migrating.DB\r\n");
  EXPECT_EQ(failure_text(convert()),
            "untouched: " + paths.marker_path.string() +
                " says an earlier encryption change was verified and is still waiting to be finished. Close and "
                "reopen Quillora. It finishes that by itself, and you can try again afterwards. Nothing has been "
                "changed.");
  EXPECT_TRUE(is_plaintext_file(ledger));
  EXPECT_FALSE(fs::exists(paths.copy_path));
}

TEST_F(ConversionTest, MovesDebrisAsideWithOneStampAndOverwritesAPresentMarker) {
  write_file(paths.copy_path, "old copy");
  write_file(paths.copy_key_file, "old key");
  // This marker names a different copy, so it is merely present and does not block the conversion
  // as a verified one would.
  write_file(paths.marker_path, std::string(kMarkerFirstLine) + "\nother.migrating.db\n");
  ASSERT_EQ(read_verified_marker(paths).value(), MarkerState::kPresent);

  const auto result = convert();
  ASSERT_TRUE(result.ok()) << failure_text(result);
  EXPECT_FALSE(fs::exists(paths.marker_path));

  std::vector<std::string> moved;
  for (const std::string& name : names_in(dir.path())) {
    if (name.find(".replaced-") != std::string::npos) moved.push_back(name);
  }
  // Just the old copy and its key file are moved aside. The marker is not among them, although it
  // is gone from its own path by now.
  ASSERT_EQ(moved.size(), 2u);
  // Sorting puts the key file first, because "keyenv" comes before "replaced" where the two names
  // part.
  const std::string key_stamp = moved[0].substr(std::string("home.migrating.db.keyenv.replaced-").size());
  const std::string copy_stamp = moved[1].substr(std::string("home.migrating.db.replaced-").size());
  // The stamps were cut off by length alone, so rebuilding the full names proves that the prefixes
  // were really there.
  EXPECT_EQ(moved[0], "home.migrating.db.keyenv.replaced-" + key_stamp);
  EXPECT_EQ(moved[1], "home.migrating.db.replaced-" + copy_stamp);
  EXPECT_TRUE(parse_moved_aside_stamp(copy_stamp));
  // A shared stamp lets someone match a moved copy with the key file that belongs to it.
  EXPECT_EQ(copy_stamp, key_stamp);
  EXPECT_EQ(read_file(dir / moved[1]), "old copy");
  EXPECT_EQ(read_file(dir / moved[0]), "old key");
}

// A stored credential sealed under some other secret cannot be re-sealed, so
// the copy is refused; it and its key file go at once, and trying again
// (every unlock does) leaves no moved-aside files behind either.
TEST_F(ConversionTest, ACredentialThatDoesNotOpenLeavesNothingBehind) {
  {
    auto database = open_ledger(ledger);
    ASSERT_TRUE(database);
    ASSERT_TRUE(db::with_conn_mut(*database, [](db::Connection& c) -> Result<void> {
                  quillora::testing::add_sealed_connection(c, 1, "ofx_password_enc", "some other secret", "stray");
                  return {};
                }).ok());
  }
  // Taken after the block above has closed the ledger, so the list shows the folder at rest. Both
  // attempts are compared with this same list.
  const std::vector<std::string> before = names_in(dir.path());
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto result = convert();
    ASSERT_FALSE(result.ok());
    EXPECT_FALSE(result.failure->touched);
    EXPECT_TRUE(result.failure->error.display().starts_with("Encryption error: ")) << failure_text(result);
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_TRUE(is_plaintext_file(ledger));
  }
}

TEST_F(ConversionTest, AKeyFileAtTheLedgersNameIsMovedAsideNotOverwritten) {
  write_file(paths.ledger_key_file, "someone's key");
  ASSERT_TRUE(convert().ok());
  // The stamp in the new name is not known beforehand, so the file is searched by prefix. The flag
  // makes the test fail when no name matches, as the loop alone would pass silently.
  bool found = false;
  for (const std::string& name : names_in(dir.path())) {
    if (name.rfind("home.db.keyenv.replaced-", 0) == 0) {
      found = true;
      EXPECT_EQ(read_file(dir / name), "someone's key");
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(ConversionTest, AFolderWithAQuoteAndATableWithAQuoteConvert) {
  TempDir other;
  // A single quote ends an SQL string and a double quote ends an SQL identifier, so a statement
  // that pasted in this path or the table name below unescaped would break.
  const fs::path folder = other / "it's here";
  fs::create_directories(folder);
  const fs::path quoted = folder / "home.db";
  make_plaintext_ledger(quoted);
  {
    auto database = open_ledger(quoted);
    ASSERT_TRUE(db::with_conn_mut(*database, [](db::Connection& c) {
                  // Inside a quoted identifier a doubled quote stands for one, so the table is
                  // named odd"name.
                  return c.execute_batch("CREATE TABLE \"odd\"\"name\" (x); INSERT INTO \"odd\"\"name\" VALUES (1);");
                }).ok());
  }
  const auto result = encrypt_plaintext_ledger(quoted, kPassword);
  ASSERT_TRUE(result.ok()) << failure_text(result);
  EXPECT_EQ(read_content(quoted), expected_content());
}

TEST_F(ConversionTest, ASidecarBesideTheLedgerRefusesBeforeAnythingIsMade) {
  // The file is empty on purpose: its mere presence is enough for the refusal.
  write_file(fs::path(ledger.string() + "-journal"), "");
  EXPECT_EQ(failure_text(convert()),
            "untouched: " + ledger.string() + " still has " + ledger.string() +
                "-journal beside it, which means something else has the file open: antivirus, a cloud-sync client, "
                "or another copy of Quillora. Close them and try again.");
  EXPECT_FALSE(fs::exists(paths.copy_key_file));
}

// A damaged copy is refused with the reason, the plaintext ledger stays as it
// was, and the next attempt moves the refused copy aside and succeeds.
TEST_F(ConversionTest, VerificationRefusesADamagedCopyWithItsReason) {
  struct Case {
    const char* damage;
    std::string reason;
  };
  // Each reason is the text expected between the brackets of the refusal. Totals are in cents:
  // adding 0.01 to the first amount moves -18375 to -18374. Deleting the API key row also removes
  // a sealed value, but the missing row is what gets reported.
  const std::vector<Case> cases = {
      {"INSERT INTO accounts (name, account_type) VALUES ('Extra', 'checking');", "table accounts has 2 rows, not 1"},
      {"UPDATE transactions SET amount = amount + 0.01 WHERE id = 1;",
       "the transactions total differs: (5, 3, -18375, 0, 15) became (5, 3, -18374, 0, 15)"},
      {"INSERT INTO settings (key, value) VALUES ('zz_new', 'x');", "the settings row 'zz_new' appeared"},
      {"DELETE FROM settings WHERE key = 'quote_api_key';", "the settings row 'quote_api_key' is missing"},
      {"CREATE INDEX extra_index ON accounts(name);", "the schema differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    {
      // The hook lives only in this block, so the retry after the loop runs on an undamaged copy.
      ScopedFaultHook hook([&](FaultPoint point, const FaultContext& context) {
        if (point == FaultPoint::kCopyRewrapped) run_on_copy(context, c.damage);
      });
      EXPECT_EQ(failure_text(convert()), "untouched: The encrypted copy at " + paths.copy_path.string() +
                                             " does not match the original (" + c.reason +
                                             "), so it was not installed. Your ledger is unchanged.");
    }
    EXPECT_TRUE(is_plaintext_file(ledger));
    // Unlike the copy with a credential that does not open, a copy that fails the comparison stays
    // on disk. The next attempt therefore has to move it aside first.
    EXPECT_TRUE(fs::exists(paths.copy_path));
  }
  EXPECT_EQ(read_content(ledger), expected_content());
  const auto retry = convert();
  ASSERT_TRUE(retry.ok()) << failure_text(retry);
  EXPECT_EQ(read_content(ledger), expected_content());
}

TEST_F(ConversionTest, VerificationChecksTheFieldSecretAndTheReadBackCount) {
  MigrationPaths p = paths;
  // The steps run by hand in the order they depend on each other: the key file yields the key, the
  // export needs that key, and the re-sealing works on the exported copy. Verification then takes
  // the source snapshot and the counts from those steps.
  const db::FileKey key = db_envelope::create_key_file(p.copy_key_file, kPassword).value().file_key;
  const ParitySnapshot source = export_encrypted_copy(ledger, p.copy_path, key).value();
  // The hex form of the file key serves as the field secret of the encrypted copy, replacing the
  // password that sealed the values in the plaintext ledger.
  const std::string secret = db::hex_key(key);
  const field_rewrap::RewrapCounts counts = rewrap_fields_in_copy(p.copy_path, key, kPassword, secret).value();
  EXPECT_EQ(counts, (field_rewrap::RewrapCounts{2, 1}));

  auto wrong_secret = verify_encrypted_copy(p, kPassword, std::string(64, '0'), key, source, counts);
  ASSERT_FALSE(wrong_secret.ok());
  EXPECT_EQ(wrong_secret.error().display(),
            "The migrated ledger's field secret is not the key its blobs were re-encrypted under. Your ledger is "
            "unchanged.");

  // The counts are added before comparing: 2 and 2 claim four values, while the copy holds three.
  auto wrong_count = verify_encrypted_copy(p, kPassword, secret, key, source, field_rewrap::RewrapCounts{2, 2});
  ASSERT_FALSE(wrong_count.ok());
  EXPECT_EQ(wrong_count.error().display(), "3 encrypted values read back but 4 were re-encrypted. Your ledger is unchanged.");

  // The same copy passes after two refusals, so a failed verification must leave it unchanged.
  auto good = verify_encrypted_copy(p, kPassword, secret, key, source, counts);
  EXPECT_TRUE(good.ok()) << good.error().display();
  EXPECT_FALSE(fs::exists(p.copy_path.string() + "-wal"));
}

TEST(CompareParityTest, ReasonsInOrder) {
  ParitySnapshot base;
  base.schema = "table|a|CREATE TABLE a(x)";
  base.tables = {{"accounts", 2}, {"settings", 4}, {"transactions", 9}};
  base.transaction_totals = {9, 2, 100, 0, 45};
  base.settings_keys = {"a", "b"};
  const fs::path copy = "/x/home.migrating.db";
  auto reason = [&](const ParitySnapshot& other) {
    auto r = compare_parity(base, other, copy);
    return r.ok() ? std::string("same") : r.error().display();
  };
  // Changes a fresh copy of the base each time, so no case carries over into the next.
  auto with = [&](auto change) {
    ParitySnapshot s = base;
    change(s);
    return reason(s);
  };
  auto framed = [](const std::string& why) {
    return "The encrypted copy at /x/home.migrating.db does not match the original (" + why +
           "), so it was not installed. Your ledger is unchanged.";
  };
  EXPECT_EQ(reason(base), "same");
  // Settings are compared by key instead of by row count, which is why a count of 7 against 4
  // still matches.
  EXPECT_EQ(with([](ParitySnapshot& s) { s.tables[1].second = 7; }), "same") << "settings rows are not counted";
  EXPECT_EQ(with([](ParitySnapshot& s) { s.tables.pop_back(); }), framed("the table list differs"));
  EXPECT_EQ(with([](ParitySnapshot& s) { s.tables[2].second = 10; }), framed("table transactions has 10 rows, not 9"));
  // Both the schema and a row count are wrong here, and the schema must be named, which fixes the
  // order of the checks.
  EXPECT_EQ(with([](ParitySnapshot& s) { s.schema += "x"; s.tables[0].second = 1; }), framed("the schema differs"));
  // Key b is gone and c is new. The missing key is reported before the one that appeared.
  EXPECT_EQ(with([](ParitySnapshot& s) { s.settings_keys = {"a", "c"}; }), framed("the settings row 'b' is missing"));
  EXPECT_EQ(with([](ParitySnapshot& s) { s.settings_keys = {"a", "b", "c"}; }), framed("the settings row 'c' appeared"));
}

TEST(CompareParityTest, AnEmptyLedgerMatchesItsCopy) {
  TempDir dir;
  const fs::path ledger = dir / "empty.db";
  // Zero leaves out only the transactions. The account and the three secrets are still there, so
  // the conversion has values to re-seal while its transaction totals cover no rows.
  make_plaintext_ledger(ledger, 0);
  const auto result = encrypt_plaintext_ledger(ledger, kPassword);
  ASSERT_TRUE(result.ok()) << result.failure->error.display();
  EXPECT_EQ(read_content(ledger), expected_content(0));
}

}  // namespace
}  // namespace quillora::services::conversion
