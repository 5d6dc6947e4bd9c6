/*
 * Lays out the file states an interrupted encryption can leave beside a ledger and checks what
 * recovery makes of each. A table drives the main test: each row is copied into the folder,
 * recovery runs, and its outcome text, the remaining names and the ledger's kind are compared. The
 * other tests cover how settling records its result in the migration state, when a verified change
 * counts as pending, and a marker that cannot be read. One plaintext and one encrypted template
 * are made for the whole suite and copied wherever a test needs a real ledger.
 */
#include "services/session/conversion/recovery.h"

#include <gtest/gtest.h>

#include "services/session/conversion/conversion.h"
#include "services/session/conversion/conversion_support.h"
#include "services/session/conversion/marker.h"
#include "state/migration.h"
#include "support/temp_dir.h"

namespace quillora::services::conversion {
namespace {

using namespace quillora::testing::conversion;
using quillora::testing::TempDir;

constexpr const char* kStamp = "20250102-030405";

enum class Ledger { kNone, kPlain, kEncrypted };
// The two verified kinds must be accepted as a valid marker. The last four can be read but do not
// match, and each must lead to message A.
enum class Marker { kAbsent, kVerified, kVerifiedCrlfOtherCase, kOffByOne, kOtherFile, kFirstLineOnly, kEmpty };

// One file state beside a ledger named home.db.
struct FileState {
  // The defaults describe an empty folder, so a row written as {} is a first run. Rows fill these
  // fields by position, so reordering them would change what the rows mean.
  Ledger ledger = Ledger::kNone;
  bool copy = false;       // the encrypted copy, home.migrating.db
  bool key_file = false;   // home.db.keyenv, the copy's key file
  Marker marker = Marker::kAbsent;
  std::vector<std::string> kept;   // plaintext copies, by name
  std::vector<std::string> extra;  // other files, empty
};

// A plaintext ledger and an encrypted one with its key file, made once.
class RecoveryTest : public ::testing::Test {
 protected:
  // Converting a ledger happens once here, and tests then copy the result. The conversion works in
  // place, so enc.db starts as a copy and plain.db stays plaintext; it also leaves enc.db.keyenv,
  // which lay_out needs.
  static void SetUpTestSuite() {
    templates_ = new TempDir();
    const fs::path plain = *templates_ / "plain.db";
    make_plaintext_ledger(plain);
    fs::copy_file(plain, *templates_ / "enc.db");
    ASSERT_TRUE(encrypt_plaintext_ledger(*templates_ / "enc.db", kPassword).ok());
  }
  static void TearDownTestSuite() {
    delete templates_;
    // Clearing the pointer leaves nothing dangling if the suite is set up again, as happens when
    // GoogleTest repeats a run.
    templates_ = nullptr;
  }

  fs::path plain_template() const { return *templates_ / "plain.db"; }
  fs::path enc_template() const { return *templates_ / "enc.db"; }

  // Adds files without clearing the folder first. fs::copy_file fails when its target exists, so
  // the ledger, copy, key file and kept copies must not already be there.
  void lay_out(const FileState& s) {
    if (s.ledger == Ledger::kPlain) fs::copy_file(plain_template(), paths.ledger_path);
    if (s.ledger == Ledger::kEncrypted) fs::copy_file(enc_template(), paths.ledger_path);
    if (s.copy) fs::copy_file(enc_template(), paths.copy_path);
    // The key file belongs to the encrypted template but takes the ledger's final name, not the
    // copy's. Once the copy is renamed to home.db, the two fit together and the ledger can be
    // opened.
    if (s.key_file) fs::copy_file(enc_template().string() + ".keyenv", paths.ledger_key_file);
    const std::string first(kMarkerFirstLine);
    switch (s.marker) {
      case Marker::kAbsent: break;
      case Marker::kVerified: write_file(paths.marker_path, marker_text(paths)); break;
      case Marker::kVerifiedCrlfOtherCase: write_file(paths.marker_path, first + "\r\nHome.Migrating.DB\r\n"); break;
      case Marker::kOffByOne:
        // Just the last letter of the first line differs, in case alone. That line is compared
        // exactly, while the file name on the second line may differ in case.
        write_file(paths.marker_path, "Quillora encryption migration: verifieD\nhome.migrating.db\n");
        break;
      case Marker::kOtherFile: write_file(paths.marker_path, first + "\nwork.migrating.db\n"); break;
      case Marker::kFirstLineOnly: write_file(paths.marker_path, first + "\n"); break;
      case Marker::kEmpty: write_file(paths.marker_path, ""); break;
    }
    // Kept copies are real plaintext ledgers, because a rollback puts one back and its content is
    // then read. The extra files matter by name alone, so they are empty.
    for (const std::string& name : s.kept) fs::copy_file(plain_template(), dir / name);
    for (const std::string& name : s.extra) write_file(dir / name, "");
  }

  // These three members are initialised in the order they are declared, each from the one before,
  // so the order must stay. GoogleTest builds a new fixture for each test, which gives each test
  // its own folder; the rows of the table share one.
  TempDir dir;
  fs::path ledger = dir / "home.db";
  MigrationPaths paths = migration_paths(ledger);

 private:
  static TempDir* templates_;
};

TempDir* RecoveryTest::templates_ = nullptr;

struct Row {
  const char* name;
  FileState files;
  std::string outcome;                // debug text; "{dir}" stands for the folder
  std::vector<std::string> left;      // names in the folder afterwards ("*" matches a new kept copy)
  // kNone here means that the ledger's kind is not checked, not that the ledger is gone. The row
  // with an encrypted ledger and no key file relies on this: home.db remains, but its content
  // could not be read.
  Ledger ledger_after = Ledger::kNone;
};

// With the folder /tmp/x, "{dir}/home.db" becomes "/tmp/x/home.db". Each search starts again from
// the beginning, so the loop ends only if the folder's own path does not contain the token.
std::string expand(std::string text, const fs::path& dir) {
  const std::string token = "{dir}";
  for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), dir.string());
  return text;
}

const std::string kKeptA = std::string("home.pre-encryption-") + kStamp + ".db";
// A hyphen comes before a full stop in byte order, so "-5.db" sorts ahead of ".db". That makes
// kKeptA the last kept copy, the one recovery is expected to choose.
const std::string kKeptB = std::string("home.pre-encryption-") + kStamp + "-5.db";  // sorts first

// Expected whenever a marker exists but is not a valid one for this ledger. The other files make
// no difference, and none of them may be moved.
std::string message_a() {
  return "Ambiguous(\"{dir}/home.migrating.verified is not a file Quillora wrote, or is damaged. It normally exists only "
         "for a fraction of a second, so something interrupted an update Quillora was making to this ledger. Nothing "
         "has been changed or deleted.\")";
}

// The copy is always given as missing, because this message arises when a valid marker stands
// without its copy. The ledger and key file vary, and the arguments are the words "present" or
// "missing".
std::string message_c(const char* ledger, const char* key) {
  return std::string("Ambiguous(\"{dir}/home.migrating.verified is present but the files it describes are not: "
                     "{dir}/home.db ") +
         ledger + ", {dir}/home.migrating.db missing, {dir}/home.db.keyenv " + key +
         ". Quillora will not guess. Nothing has been changed or deleted.\")";
}

// The marker decides first. An invalid one stops everything. A valid one with copy and key file
// rolls forward; without the copy, it is cleared if the ledger is encrypted and has its key file,
// and is ambiguous otherwise. With no marker, an existing ledger stays and leftovers are merely
// listed. If the ledger is missing, the last kept plaintext copy is put back, but only when the
// encrypted copy is there too.
TEST_F(RecoveryTest, EveryFileStateIsSettledAsTheTableSays) {
  // Debris is listed only in rows where a ledger exists. Without a ledger, a lone encrypted copy
  // is left in place and not reported as debris, as it may be the last one there is.
  const std::vector<Row> rows = {
      {"first run: nothing at all", {}, "Nothing { debris: [] }", {}},
      {"plain ledger alone", {Ledger::kPlain}, "Nothing { debris: [] }", {"home.db"}, Ledger::kPlain},
      {"plain ledger with a copy and its -wal, no marker",
       {Ledger::kPlain, true, false, Marker::kAbsent, {}, {"home.migrating.db-wal"}},
       "Nothing { debris: [\"{dir}/home.migrating.db\", \"{dir}/home.migrating.db-wal\"] }",
       {"home.db", "home.migrating.db", "home.migrating.db-wal"},
       Ledger::kPlain},
      {"all debris kinds exist",
       {Ledger::kEncrypted, true, true, Marker::kAbsent, {},
        {"home.migrating.db-shm", "home.migrating.db-journal", "home.migrating.db.keyenv"}},
       "Nothing { debris: [\"{dir}/home.migrating.db\", \"{dir}/home.migrating.db-shm\", "
       "\"{dir}/home.migrating.db-journal\", \"{dir}/home.migrating.db.keyenv\"] }",
       {"home.db", "home.db.keyenv", "home.migrating.db", "home.migrating.db-journal", "home.migrating.db-shm",
        "home.migrating.db.keyenv"},
       Ledger::kEncrypted},
      {"verified, copy and key file, plaintext ledger: roll forward",
       {Ledger::kPlain, true, true, Marker::kVerified},
       "RolledForward { retained: Some(\"*\") }",
       {"*", "home.db", "home.db.keyenv"},
       Ledger::kEncrypted},
      {"verified (CRLF, other case), ledger already moved aside: roll forward onto the last kept copy",
       {Ledger::kNone, true, true, Marker::kVerifiedCrlfOtherCase, {kKeptA, kKeptB}},
       "RolledForward { retained: Some(\"{dir}/" + kKeptA + "\") }",
       {"home.db", "home.db.keyenv", kKeptA, kKeptB},
       Ledger::kEncrypted},
      {"verified, ledger moved aside, no kept copy",
       {Ledger::kNone, true, true, Marker::kVerified},
       "RolledForward { retained: None }",
       {"home.db", "home.db.keyenv"},
       Ledger::kEncrypted},
      {"verified, copy, no key file: message B",
       {Ledger::kPlain, true, false, Marker::kVerified},
       "Ambiguous(\"{dir}/home.migrating.verified says {dir}/home.migrating.db was checked and is ready to take the "
       "place of {dir}/home.db, but {dir}/home.db.keyenv is not there. Finishing would install a database nothing can "
       "ever open, so Quillora has left everything alone.\")",
       {"home.db", "home.migrating.db", "home.migrating.verified"},
       Ledger::kPlain},
      {"verified, copy gone, encrypted ledger and key file: clear the marker",
       {Ledger::kEncrypted, false, true, Marker::kVerified},
       "ClearedMarker",
       {"home.db", "home.db.keyenv"},
       Ledger::kEncrypted},
      {"verified, copy gone, plaintext ledger and key file: message C",
       {Ledger::kPlain, false, true, Marker::kVerified},
       message_c("present", "present"),
       {"home.db", "home.db.keyenv", "home.migrating.verified"},
       Ledger::kPlain},
      {"verified, copy gone, encrypted ledger without key file: message C",
       {Ledger::kEncrypted, false, false, Marker::kVerified},
       message_c("present", "missing"),
       {"home.db", "home.migrating.verified"}},
      {"verified, nothing else: message C",
       {Ledger::kNone, false, true, Marker::kVerified},
       message_c("missing", "present"),
       {"home.db.keyenv", "home.migrating.verified"}},
      {"marker one letter off: message A",
       {Ledger::kPlain, true, true, Marker::kOffByOne},
       message_a(),
       {"home.db", "home.db.keyenv", "home.migrating.db", "home.migrating.verified"},
       Ledger::kPlain},
      {"marker naming another file: message A",
       {Ledger::kPlain, true, true, Marker::kOtherFile},
       message_a(),
       {"home.db", "home.db.keyenv", "home.migrating.db", "home.migrating.verified"},
       Ledger::kPlain},
      {"marker with its first line only: message A",
       {Ledger::kNone, false, false, Marker::kFirstLineOnly},
       message_a(),
       {"home.migrating.verified"}},
      {"empty marker: message A", {Ledger::kEncrypted, false, true, Marker::kEmpty}, message_a(),
       {"home.db", "home.db.keyenv", "home.migrating.verified"}, Ledger::kEncrypted},
      {"no marker, no ledger, copy and two kept copies: roll back the later one",
       {Ledger::kNone, true, true, Marker::kAbsent, {kKeptA, kKeptB}},
       "RolledBack { from: \"{dir}/" + kKeptA + "\" }",
       {"home.db", "home.db.keyenv", "home.migrating.db", kKeptB},
       Ledger::kPlain},
      {"no marker, no ledger, no copy, one kept copy: nothing restored",
       {Ledger::kNone, false, false, Marker::kAbsent, {kKeptA}},
       "Nothing { debris: [] }",
       {kKeptA}},
      {"no marker, no ledger, copy, no kept copy",
       {Ledger::kNone, true, false, Marker::kAbsent},
       "Nothing { debris: [] }",
       {"home.migrating.db"}},
      {"a kept copy with a bad stamp does not count",
       {Ledger::kNone, true, false, Marker::kAbsent, {"home.pre-encryption-20250102.db"}},
       "Nothing { debris: [] }",
       {"home.migrating.db", "home.pre-encryption-20250102.db"}},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share the fixture's folder, so files left by the previous row would make the copies
    // in lay_out fail or show up among the remaining names.
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    lay_out(row.files);

    auto outcome = recover_interrupted_change(ledger);
    ASSERT_TRUE(outcome.ok()) << outcome.error().display();
    std::string text = debug_text(*outcome);
    std::vector<std::string> left = names_in(dir.path());
    std::vector<std::string> expected_left = row.left;
    // Only a row that expects "*" needs this. Its kept copy is made during recovery, so the name
    // cannot be known beforehand; rows that name kKeptA or expect None are compared as written.
    if (outcome->retained && row.outcome.find("\"*\"") != std::string::npos) {
      // A kept copy made now carries today's stamp.
      const std::string made = outcome->retained->filename().string();
      EXPECT_EQ(made.rfind("home.pre-encryption-", 0), 0u);
      EXPECT_TRUE(is_plaintext_file(*outcome->retained));
      // The outcome text holds the full path, so replacing it turns the quoted path into "*", just
      // as the row has it.
      const size_t at = text.find(outcome->retained->string());
      if (at != std::string::npos) text.replace(at, outcome->retained->string().size(), "*");
      std::replace(expected_left.begin(), expected_left.end(), std::string("*"), made);
    }
    // Sorting has to wait until "*" has been replaced: "*" sorts before "home.db", but the real
    // name, home.pre-encryption- and a stamp, sorts after "home.db.keyenv". The lists are compared
    // element by element.
    std::sort(expected_left.begin(), expected_left.end());
    EXPECT_EQ(text, expand(row.outcome, dir.path()));
    EXPECT_EQ(left, expected_left);

    if (row.ledger_after == Ledger::kPlain) {
      EXPECT_TRUE(is_plaintext_file(ledger));
    }
    if (row.ledger_after == Ledger::kEncrypted) {
      EXPECT_FALSE(is_plaintext_file(ledger));
      // Not being plaintext is not enough: reading the content shows that the ledger and the key
      // file beside it belong together and that no rows were lost.
      EXPECT_EQ(read_content(ledger), expected_content());
    }
    // The ledger was missing before and is plaintext now, so it came from a kept copy. Its content
    // is checked to show that the rollback restored a whole ledger.
    if (row.ledger_after == Ledger::kPlain && row.files.ledger == Ledger::kNone) {
      EXPECT_EQ(read_content(ledger), expected_content());
    }
  }
}

TEST_F(RecoveryTest, SettlingRecordsAmbiguityAndKeepsTheLedgerClosedWhenAVerifiedChangeCannotFinish) {
  state::Migration migration;
  lay_out({Ledger::kPlain, true, true, Marker::kOtherFile});
  // Settling returns nothing; its result is read from the migration object. An ambiguous state
  // leaves a note but goes back to idle, unlike the verified change below, which ends as
  // interrupted.
  settle_interrupted_change(migration, ledger);
  EXPECT_EQ(migration.read_state(), state::MigrationState::kIdle);
  ASSERT_TRUE(migration.read_recovery_note().has_value());
  EXPECT_EQ(*migration.read_recovery_note(),
            dir.path().string() + "/home.migrating.verified is not a file Quillora wrote, or is damaged. It normally exists "
                           "only for a fraction of a second, so something interrupted an update Quillora was making "
                           "to this ledger. Nothing has been changed or deleted.");

  // A verified change whose copy has a sidecar cannot be finished: the move
  // is refused, the note says why and the ledger stays closed this session.
  write_file(paths.marker_path, marker_text(paths));
  // The ledger, copy and key file are still in place from the first half, since an ambiguous
  // outcome moves nothing. An empty -wal is enough for the refusal: its presence counts, not its
  // content.
  write_file(paths.copy_path.string() + "-wal", "");
  settle_interrupted_change(migration, ledger);
  EXPECT_EQ(migration.read_state(), state::MigrationState::kInterrupted);
  // Comparing the optional itself also fails when there is no note. The new text must have
  // replaced the note from the first half.
  EXPECT_EQ(migration.read_recovery_note(),
            paths.copy_path.string() + " still has " + paths.copy_path.string() +
                "-wal beside it, which means something else has the file open: antivirus, a cloud-sync client, or "
                "another copy of Quillora. Close them and try again.");
  EXPECT_FALSE(is_plaintext_file(paths.copy_path));
  // Pending requires both the valid marker and the copy, so this shows that the refused move left
  // them in place and a later start can try again.
  EXPECT_TRUE(verified_change_pending(ledger));
}

TEST_F(RecoveryTest, PendingNeedsAVerifiedMarkerAndTheCopy) {
  EXPECT_FALSE(verified_change_pending(ledger));
  lay_out({Ledger::kPlain, false, true, Marker::kVerified});
  EXPECT_FALSE(verified_change_pending(ledger));
  // The copy only has to exist: an empty file is enough, because this question does not look at
  // its content.
  write_file(paths.copy_path, "");
  EXPECT_TRUE(verified_change_pending(ledger));
  // With the copy still there, spoiling the marker alone is enough to end the pending state.
  write_file(paths.marker_path, "junk");
  EXPECT_FALSE(verified_change_pending(ledger));
}

TEST_F(RecoveryTest, AnUnreadableMarkerStopsTheAssessment) {
  fs::create_directory(paths.marker_path);  // reading a folder fails
  // A marker that can be read but is wrong gives an ambiguous outcome; one that cannot be read
  // gives an error and no outcome at all.
  auto assessed = assess_interrupted_change(ledger);
  ASSERT_FALSE(assessed.ok());
  // The start and the closing sentence are checked separately, which leaves the system's own
  // reason between them free to vary.
  EXPECT_EQ(assessed.error().display().rfind("Could not read " + paths.marker_path.string() + ": ", 0), 0u);
  EXPECT_NE(assessed.error().display().find(". Quillora will not act on a half-finished update it cannot read."),
            std::string::npos);
}

}  // namespace
}  // namespace quillora::services::conversion
