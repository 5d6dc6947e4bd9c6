// The file commands: only dialog-chosen paths, never the ledger's files (whatever alias
// names them), a size limit on reads, and exports replaced whole through a ".tmp" sibling.
#include "commands/file_io/file_io.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/dialogs.h"
#include "platform/file_grants.h"
#include "services/app/app_config/app_config.h"
#include "support/dispatch_fixture.h"
#include "support/result_text.h"
#include "support/scoped_env.h"
#include "support/scoped_umask.h"
#include "support/temp_dir.h"

namespace quillora::commands::file_io {
namespace {

namespace fs = std::filesystem;
using testing::error_text;

// The tests compare these two refusals word for word, prefix included, so a failed call also shows
// which of the two checks stopped it. Rewording either message in the command means changing it
// here.
const std::string kNotGranted = "Validation error: Choose this file again with the file picker.";
const std::string kLedger = "Validation error: That is the open ledger or one of its files. Choose another file.";

// Fixture that gives each test a configured ledger path inside a temporary folder and an empty set
// of grants. The ledger file itself is not created, so a test that needs its bytes on disk writes
// them with put.
class FileIoTest : public ::testing::Test {
 protected:
  // Grants are kept outside the fixture object, so they are cleared here and again in TearDown;
  // otherwise a path chosen in one test could still be open to the next.
  void SetUp() override {
    platform::clear_file_grants();
    fs::create_directories(ledger_dir);
    ASSERT_TRUE(services::app_config::set_config_db_path(ledger).ok());
  }
  void TearDown() override { platform::clear_file_grants(); }

  // As if chosen in both an open and a save dialog.
  static void choose(const fs::path& p) {
    // Read and write are granted separately. Tests about other rules give both, so a refusal they
    // see cannot come from a missing grant.
    platform::grant_file_path(p, platform::FileAccess::kRead);
    platform::grant_file_path(p, platform::FileAccess::kWrite);
  }
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next line reads it. Existing content is replaced.
  static void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // A file that cannot be opened also comes back as an empty string, so comparing with "" would
  // not prove that the file exists.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Declaration order matters from here on: data_env reads the path of data_dir, ledger_dir is
  // built from work, and ledger from ledger_dir. Moving a member above the one it uses would read
  // an object not yet constructed.
  testing::TempDir data_dir;
  testing::ScopedEnv data_env{"QUILLORA_DATA_DIR", data_dir.path().c_str()};
  testing::TempDir work;
  fs::path ledger_dir = work / "books";
  fs::path ledger = ledger_dir / "home.db";
};

TEST_F(FileIoTest, RoundTripThroughPathsADialogReturned) {
  const fs::path out = work / "register.csv";
  // The scripted answers are used up one per show call: a plain string for the save dialog, a list
  // for the first open dialog, and null for the second, which stands for a cancelled one.
  platform::ScriptedDialogs dialogs({nlohmann::json(out.string()), nlohmann::json::array({out.string()}), nullptr});

  // Tried before any dialog has run, to show that knowing a path is not enough to write to it.
  ASSERT_EQ(error_text(write_export_file(out.string(), "x")), kNotGranted);
  ASSERT_TRUE(dialogs.show(platform::DialogKind::save, {}).ok());
  ASSERT_EQ(error_text(write_export_file(out.string(), "a,b")), "");
  // An export starts with the three-byte UTF-8 mark. The literal is split in two because a hex
  // escape takes every hex digit after it, so "\xBFa" would be read as one oversized escape.
  EXPECT_EQ(slurp(out), "\xEF\xBB\xBF" "a,b");
  // A second write replaces the file whole; the content's own mark is kept after ours.
  ASSERT_EQ(error_text(write_export_file(out.string(), "\xEF\xBB\xBFz")), "");
  EXPECT_EQ(slurp(out), "\xEF\xBB\xBF\xEF\xBB\xBFz");
  EXPECT_FALSE(fs::exists(work / "register.csv.tmp"));
  // Empty content still gets the mark, hence a size of 3 and not 0; the read below returns just
  // those three bytes.
  ASSERT_EQ(error_text(write_export_file(out.string(), "")), "");
  EXPECT_EQ(fs::file_size(out), 3u);

  // The open dialog's list answer grants as well; a cancelled dialog grants nothing.
  ASSERT_TRUE(dialogs.show(platform::DialogKind::open, {}).ok());
  auto bytes = read_file_bytes(out.string());
  ASSERT_TRUE(bytes.ok()) << bytes.error().display();
  EXPECT_EQ(bytes.value(), (std::vector<std::uint8_t>{0xEF, 0xBB, 0xBF}));
  ASSERT_TRUE(dialogs.show(platform::DialogKind::open, {}).ok());
  EXPECT_EQ(error_text(read_file_bytes((work / "other.csv").string())), kNotGranted);
}

// What a dialog chose is allowed only what that dialog was for: an open dialog's file is
// read, never written; a save dialog's is written, never read; a folder picked in an open
// dialog is chosen for writing into.
TEST_F(FileIoTest, AGrantAllowsOnlyWhatItsDialogWasFor) {
  const fs::path picked = work / "statement.csv";
  const fs::path saved = work / "report.csv";
  put(picked, "original");
  platform::ScriptedDialogs dialogs({nlohmann::json(picked.string()), nlohmann::json(saved.string()),
                                     nlohmann::json(work.path().string())});
  ASSERT_TRUE(dialogs.show(platform::DialogKind::open, {{"multiple", false}}).ok());
  ASSERT_TRUE(dialogs.show(platform::DialogKind::save, {{"defaultPath", "report.csv"}}).ok());
  // The same kind of dialog leads to a different access here: the "directory" option turns an open
  // dialog's answer into a write grant, while false or no option leaves it a read grant.
  ASSERT_TRUE(dialogs.show(platform::DialogKind::open, {{"directory", true}}).ok());

  EXPECT_EQ(error_text(read_file_bytes(picked.string())), "");
  EXPECT_EQ(error_text(write_export_file(picked.string(), "overwritten")), kNotGranted);
  // The refused export must not have truncated the file on its way to the error.
  EXPECT_EQ(slurp(picked), "original");
  testing::CommandCaller stateless(nullptr);
  EXPECT_EQ(stateless.call("write_export_file", {{"path", picked.string()}, {"content", "x"}}).error(), kNotGranted);

  EXPECT_EQ(error_text(write_export_file(saved.string(), "a")), "");
  EXPECT_EQ(error_text(read_file_bytes(saved.string())), kNotGranted);

  EXPECT_TRUE(platform::is_file_granted(work.path(), platform::FileAccess::kWrite));
  EXPECT_FALSE(platform::is_file_granted(work.path(), platform::FileAccess::kRead));
  EXPECT_EQ(platform::dialog_access(platform::DialogKind::open, {{"directory", false}}), platform::FileAccess::kRead);
}

TEST_F(FileIoTest, ReadsBytesUnchangedAndReportsSystemFailures) {
  const fs::path bin = work / "two.bin";
  const fs::path empty = work / "empty.qif";
  const fs::path missing = work / "gone.qif";
  // The length is given because the literal starts with a zero byte; without it the string would
  // end there and the file would be empty.
  put(bin, std::string("\x00\xFF", 2));
  put(empty, "");
  // The missing file and the folder are granted too, so their calls get past the grant check and
  // the system's own error is what comes back.
  for (const auto& p : {bin, empty, missing, work.path()}) choose(p);

  EXPECT_EQ(read_file_bytes(bin.string()).value(), (std::vector<std::uint8_t>{0, 255}));
  EXPECT_TRUE(read_file_bytes(empty.string()).value().empty());
  EXPECT_EQ(error_text(read_file_bytes(missing.string())), "IO error: No such file or directory");
  EXPECT_EQ(error_text(read_file_bytes(work.path().string())), "IO error: Is a directory");
  EXPECT_EQ(error_text(write_export_file(work.path().string(), "x")), "IO error: Is a directory");
  const fs::path no_folder = work / "nowhere" / "out.csv";
  choose(no_folder);
  EXPECT_EQ(error_text(write_export_file(no_folder.string(), "x")), "IO error: No such file or directory");
  // A failed export must not create the missing parent folder as a side effect.
  EXPECT_FALSE(fs::exists(work / "nowhere"));
}

TEST_F(FileIoTest, RefusesFilesOverSixtyFourMebibytes) {
  const fs::path big = work / "big.csv";
  const fs::path limit = work / "limit.csv";
  put(big, "");
  put(limit, "");
  // The limit is inclusive: one byte more is refused, while a file of exactly kMaxReadBytes is
  // read in full.
  fs::resize_file(big, kMaxReadBytes + 1);  // sparse: costs no disk
  fs::resize_file(limit, kMaxReadBytes);
  choose(big);
  choose(limit);
  EXPECT_EQ(error_text(read_file_bytes(big.string())), "Validation error: This file is larger than 64 MiB, so Quillora won't open it.");
  auto at_limit = read_file_bytes(limit.string());
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit.value().size(), kMaxReadBytes);
}

TEST_F(FileIoTest, RefusesTheLedgerAndItsFilesUnderEveryAlias) {
  // Only the ledger and its key file get content. Most of the names below do not exist on disk, so
  // their refusal has to come from the name and not from finding a file.
  put(ledger, "ledger");
  put(ledger_dir / "home.db.keyenv", "key");
  fs::create_directories(work / "elsewhere");
  fs::create_symlink(ledger, work / "elsewhere" / "innocent.csv");
  fs::create_directory_symlink(ledger_dir, work / "books-link");

  const std::vector<fs::path> refused = {
      ledger,
      ledger_dir / "home.db-wal",
      ledger_dir / "home.db-shm",
      ledger_dir / "home.db-journal",
      ledger_dir / "home.db.tmp",
      ledger_dir / "home.migrating.db",
      ledger_dir / "home.migrating.db-wal",
      ledger_dir / "home.migrating.db.keyenv",
      ledger_dir / "home.migrating.verified",
      ledger_dir / "home.pre-encryption-20260101-120000.db",
      ledger_dir / "home.pre-encryption-20260101-120000-2.db-wal",
      ledger_dir / "home.db.replaced-20260101-120000",
      ledger_dir / "home.db.keyenv",
      ledger_dir / "home.db.keyenv.tmp",
      ledger_dir / "home.db.keyenv-journal",
      ledger_dir / "home.db.keyenv.replaced-20260101-120000",
      work / "elsewhere" / "innocent.csv",  // a symlink to the ledger
      work / "books-link" / "home.db-wal",  // through a linked folder
      work / "elsewhere" / ".." / "books" / "home.db",
      ledger_dir / "." / "home.db.keyenv",
  };
  // Each path is granted first, so the ledger check must win even over an explicit choice in a
  // dialog.
  for (const auto& p : refused) {
    choose(p);
    EXPECT_EQ(error_text(read_file_bytes(p.string())), kLedger) << p;
    EXPECT_EQ(error_text(write_export_file(p.string(), "x")), kLedger) << p;
  }
  // One of the refused writes went to a symlink to the ledger, so unchanged bytes here also show
  // that nothing was written through the link.
  EXPECT_EQ(slurp(ledger), "ledger");
  EXPECT_EQ(slurp(ledger_dir / "home.db.keyenv"), "key");

  // Neighbours whose names merely resemble the ledger's are ordinary files.
  for (const auto& name : {"home.db.csv", "home.dbx", "home.csv", "other.db", "home.migrating.csv"}) {
    // "home.db.csv" begins with the ledger's full name and "home.migrating.csv" with that of its
    // working copy, so a simple prefix match would refuse too much.
    const fs::path p = ledger_dir / name;
    choose(p);
    EXPECT_EQ(error_text(write_export_file(p.string(), "ok")), "") << name;
  }
}

TEST_F(FileIoTest, GrantsCompareResolvedPaths) {
  fs::create_directories(work / "a");
  fs::create_directories(work / "b");
  const fs::path chosen = work / "a" / "x.csv";
  put(chosen, "data");
  fs::create_symlink(chosen, work / "b" / "alias.csv");
  // The link is created before its target, which is allowed. By the time choose sees it secret.csv
  // exists, so the grant is recorded for secret.csv.
  fs::create_symlink(work / "a" / "secret.csv", work / "a" / "chosen-link.csv");
  put(work / "a" / "secret.csv", "secret");
  choose(chosen);
  choose(work / "a" / "chosen-link.csv");

  // Aliases of the chosen file name the same file.
  EXPECT_EQ(error_text(read_file_bytes((work / "b" / ".." / "a" / "x.csv").string())), "");
  // The alias was never chosen itself; it passes because it resolves to x.csv, which was.
  EXPECT_EQ(error_text(read_file_bytes((work / "b" / "alias.csv").string())), "");
  // A sibling reached through ".." is still not chosen.
  EXPECT_EQ(error_text(read_file_bytes((work / "a" / ".." / "b" / "y.csv").string())), kNotGranted);
  EXPECT_EQ(error_text(read_file_bytes("")), kNotGranted);
  // A link chosen in the dialog was resolved when it was granted: retargeting it later
  // does not carry the grant to the new target.
  fs::remove(work / "a" / "chosen-link.csv");
  put(work / "a" / "other.csv", "other");
  fs::create_symlink(work / "a" / "other.csv", work / "a" / "chosen-link.csv");
  EXPECT_EQ(error_text(read_file_bytes((work / "a" / "chosen-link.csv").string())), kNotGranted);
  // Still readable, though only the link was passed to choose: the grant belongs to the resolved
  // path and outlives the link.
  EXPECT_EQ(error_text(read_file_bytes((work / "a" / "secret.csv").string())), "");
}

TEST_F(FileIoTest, AnExportNeverWritesThroughWhatStandsAtItsTemporaryName) {
  // Whatever already sits at the ".tmp" name (a link to another file, a second name of
  // one) is not a chosen file: the export must not write through it.
  const fs::path out = work / "export.csv";
  const fs::path other = work / "other.txt";
  const fs::path hard = work / "hard.txt";
  put(other, "other");
  put(hard, "hard");
  choose(out);

  // Opening the temporary name for writing would follow this link and put the export into
  // other.txt. Renaming the link into place would leave the export as a symlink, which the
  // is_symlink check rules out.
  fs::create_symlink(other, work / "export.csv.tmp");
  ASSERT_EQ(error_text(write_export_file(out.string(), "a,b")), "");
  EXPECT_EQ(slurp(out), "\xEF\xBB\xBF" "a,b");
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_EQ(slurp(other), "other");

  // A hard link does not look like a link, yet truncating it would empty hard.txt, since both
  // names share one file. Creating it also relies on the first export having left nothing at the
  // ".tmp" name.
  fs::create_hard_link(hard, work / "export.csv.tmp");
  ASSERT_EQ(error_text(write_export_file(out.string(), "c")), "");
  EXPECT_EQ(slurp(out), "\xEF\xBB\xBF" "c");
  EXPECT_EQ(slurp(hard), "hard");
  EXPECT_FALSE(fs::exists(work / "export.csv.tmp"));
}

TEST_F(FileIoTest, AnExportIsCreatedWithTheUsualModeAndFailuresSayWhy) {
  const fs::path out = work / "modes.csv";
  choose(out);
  // The expected mode is 0666 with the mask's bits removed: 022 gives 0644, 077 gives 0600, 000
  // gives 0666. From the second round on the export already exists, so its old mode must not carry
  // over to the replacement.
  for (const auto& [mask, expected] : {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {000, 0666}}) {
    testing::ScopedUmask scoped(mask);
    ASSERT_EQ(error_text(write_export_file(out.string(), "a")), "");
    EXPECT_EQ(testing::mode_of(out), expected) << std::oct << mask;
  }
  const fs::path no_folder = work / "nowhere" / "out.csv";
  choose(no_folder);
  choose(work.path());
  EXPECT_EQ(error_text(write_export_file(no_folder.string(), "x")), "IO error: No such file or directory");
  EXPECT_EQ(error_text(write_export_file(work.path().string(), "x")), "IO error: Is a directory");
}

TEST_F(FileIoTest, CommandsAnswerJsonBeforeAnyLedgerIsOpen) {
  const fs::path bin = work / "two.bin";
  put(bin, std::string("\x00\xFF", 2));
  choose(bin);
  // The caller gets a null state in place of an open ledger, so these commands have to work
  // without one.
  testing::CommandCaller stateless(nullptr);
  auto read = stateless.call("read_file_bytes", {{"path", bin.string()}});
  ASSERT_TRUE(read.ok) << read.json;
  // The bytes travel as a JSON array of numbers from 0 to 255, not as text, so 0x00 and 0xFF
  // arrive intact.
  EXPECT_EQ(read.json, "[0,255]");
  auto write = stateless.call("write_export_file", {{"path", (work / "nope.csv").string()}, {"content", "a"}});
  EXPECT_EQ(write.error(), kNotGranted);
}

}  // namespace
}  // namespace quillora::commands::file_io
