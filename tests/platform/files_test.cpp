// The owning file handle and the durable replace of a whole file: the target
// is swapped by a rename, the new file takes the caller's mode, whatever stands
// at the temporary name is never written through, and a failure leaves the old
// file as it was with no temporary behind.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "support/scoped_umask.h"
#include "support/temp_dir.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;
using quillora::testing::mode_of;
using quillora::testing::ScopedUmask;
using quillora::testing::TempDir;

// The stream is a temporary, so the file is flushed and closed before put() returns and the next
// step sees all its bytes.
void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Must match the temporary name write_file_durably() uses, since the tests plant things there and
// check that nothing is left. ".tmp" is appended to the whole name and replaces no extension:
// config.json gives config.json.tmp.
fs::path tmp_of(const fs::path& target) { return fs::path(target.native() + ".tmp"); }

// F_GETFD only asks for the descriptor's flags, so it probes a number without touching the file.
// The number may be reused by a later open, so ask before opening anything else.
bool fd_is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Caps the size of any file this process writes, so a write fails part-way
// (EFBIG rather than the default SIGXFSZ).
class ScopedFileSizeLimit {
 public:
  // The limit holds for the whole process, so keep the scope tight around the one write under
  // test.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // With the default action the signal would end the test program at the first write past the
    // limit; ignored, the write call returns an error instead.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit capped = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  // The limit goes back before the signal handler, so at no point is the cap in force with the
  // default action.
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  // A copy would put the old limit and handler back a second time, perhaps in the middle of
  // another scope.
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(FileTest, ClosesOnDestructionAndMovesOwnership) {
  TempDir dir;
  std::error_code ec;
  int fd = -1;
  {
    File file = File::create_new(dir / "a", 0600, ec);
    ASSERT_FALSE(ec) << ec.message();
    fd = file.fd();
    ASSERT_TRUE(fd_is_open(fd));

    // The descriptor number must travel unchanged and the source must read as -1; otherwise two
    // handles would close the same number.
    File moved = std::move(file);
    EXPECT_FALSE(file.is_open());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(file.fd(), -1);
    EXPECT_EQ(moved.fd(), fd);
    // write_all() returns an error code, so false means that the write succeeded.
    EXPECT_FALSE(moved.write_all(std::string_view("abc")));

    File assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.fd(), fd);
    EXPECT_TRUE(fd_is_open(fd));
  }
  // Three handles held this descriptor in turn; leaving the block must have closed it through the
  // last one.
  EXPECT_FALSE(fd_is_open(fd));
  EXPECT_EQ(slurp(dir / "a"), "abc");
}

TEST(FileTest, AssigningOverAnOpenHandleClosesItsFile) {
  TempDir dir;
  std::error_code ec;
  File first = File::create_new(dir / "a", 0600, ec);
  ASSERT_FALSE(ec);
  File second = File::create_new(dir / "b", 0600, ec);
  ASSERT_FALSE(ec);
  // Both files are open at this moment, so their numbers differ, and a changed number in first
  // shows that it took over the handle of second.
  const int first_fd = first.fd();
  first = std::move(second);
  EXPECT_NE(first.fd(), first_fd);
  EXPECT_TRUE(first.is_open());
}

TEST(FileTest, CloseReportsOnceAndEmptiesTheHandle) {
  TempDir dir;
  std::error_code ec;
  File file = File::create_new(dir / "a", 0600, ec);
  ASSERT_FALSE(ec);
  const int fd = file.fd();
  EXPECT_FALSE(file.close());
  EXPECT_FALSE(file.is_open());
  // The number is kept from before close(), because the emptied handle no longer knows it.
  EXPECT_FALSE(fd_is_open(fd));
  EXPECT_FALSE(file.close());  // already empty: nothing to report
}

TEST(FileTest, ReadsToTheEndAndReportsOpenFailures) {
  TempDir dir;
  put(dir / "a", "hello");
  std::error_code ec;
  File file = File::read_only(dir / "a", ec);
  ASSERT_FALSE(ec);
  // Smaller than the content on purpose: "hello" arrives as 3 bytes, then 2, then 0 for the end,
  // so the loop has to join several reads.
  unsigned char buf[3];
  std::string got;
  for (size_t n; (n = file.read(buf, ec)) > 0;) got.append(reinterpret_cast<const char*>(buf), n);
  // The loop stops on a count of 0, so the error code is what tells a real end of file from a
  // failed read.
  EXPECT_FALSE(ec);
  EXPECT_EQ(got, "hello");

  File missing = File::read_only(dir / "missing", ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(missing.is_open());
}

TEST(FileTest, CreateNewRefusesAnythingAlreadyAtTheName) {
  TempDir dir;
  put(dir / "file", "file");
  put(dir / "behind", "behind");
  fs::create_symlink(dir / "behind", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_hard_link(dir / "behind", dir / "second-name");
  // Links count as something at the name too. The dangling one matters most: an open that followed
  // it would create "nowhere" and report success.
  for (const char* name : {"file", "link", "dangling", "second-name"}) {
    std::error_code ec;
    File file = File::create_new(dir / name, 0600, ec);
    EXPECT_EQ(ec, std::errc::file_exists) << name;
    EXPECT_FALSE(file.is_open()) << name;
  }
  // The refused attempts must leave the file behind both links unchanged, neither truncated nor
  // written.
  EXPECT_EQ(slurp(dir / "behind"), "behind");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(WriteFileDurably, ReplacesTheTargetByARename) {
  TempDir dir;
  const fs::path target = dir / "config.json";
  put(target, "old contents");
  // A reader holding the old file keeps reading it whole: the new contents
  // arrive under the name as a new file, never over the old one's bytes.
  std::ifstream reader(target, std::ios::binary);

  const DurableWrite w = write_file_durably(target, std::string_view("new"), 0644);
  ASSERT_TRUE(w.ok()) << w.error.message();
  EXPECT_FALSE(w.error);
  EXPECT_FALSE(w.folder) << w.folder.message();
  EXPECT_EQ(slurp(target), "new");
  // The reader opened the file before the replace and still reads the old bytes, which only works
  // if the old file itself was left alone.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()), "old contents");
  EXPECT_FALSE(fs::exists(tmp_of(target)));
}

TEST(WriteFileDurably, CreatesAMissingTargetFromBytesOrAFiller) {
  TempDir dir;
  const std::vector<unsigned char> bytes{0x00, 0xFF, 0x10};
  ASSERT_TRUE(write_file_durably(dir / "bytes", std::span<const unsigned char>(bytes), 0600).ok());
  // The length is given because the first byte is a NUL, which would otherwise end the text at
  // once.
  EXPECT_EQ(slurp(dir / "bytes"), std::string("\x00\xFF\x10", 3));

  const DurableWrite w = write_file_durably(
      dir / "filled",
      [](File& f) {
        // The filler passes on the first error it meets; an empty error code tells the caller to
        // go on and put the file in place.
        if (auto ec = f.write_all(std::string_view("part one, "))) return ec;
        return f.write_all(std::string_view("part two"));
      },
      0600);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(slurp(dir / "filled"), "part one, part two");
  // Empty contents are valid input and give a file of zero bytes, not an error.
  EXPECT_TRUE(write_file_durably(dir / "empty", std::string_view(), 0600).ok());
  EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
}

TEST(WriteFileDurably, TheNewFileTakesTheCallersModeLessTheUmask) {
  // The expected mode is the caller's mode with the umask bits cleared: 0666 under 022 is 0644,
  // and under 077 it is 0600.
  struct Case {
    mode_t mode;
    mode_t umask;
    mode_t expected;
  } cases[] = {
      {0600, 022, 0600},
      {0644, 022, 0644},
      {0666, 022, 0644},
      {0666, 077, 0600},
      {0644, 000, 0644},
      {0666, 000, 0666},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path target = dir / "file";
    // The old file's own mode is not carried over: the caller's mode is.
    put(target, "old");
    // The old file gets 0606, a mode no case expects, so one carried over from it would show in
    // every row.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                fs::perms::others_write);
    // Set only after the old file is in place, so the mask covers just the write under test.
    ScopedUmask mask(c.umask);
    ASSERT_TRUE(write_file_durably(target, std::string_view("new"), c.mode).ok());
    EXPECT_EQ(mode_of(target), c.expected) << std::oct << c.mode << " umask " << c.umask;
  }
}

TEST(WriteFileDurably, NeverWritesThroughWhatStandsAtTheTemporaryName) {
  // Each case puts something different at the temporary name before the write. The first two lead
  // to a file with contents of its own, the third to a name that does not exist, and the last is a
  // plain leftover.
  struct Case {
    const char* what;
    void (*plant)(const fs::path& behind, const fs::path& tmp);
  } cases[] = {
      {"symlink", [](const fs::path& behind, const fs::path& tmp) { fs::create_symlink(behind, tmp); }},
      {"hard link", [](const fs::path& behind, const fs::path& tmp) { fs::create_hard_link(behind, tmp); }},
      {"dangling symlink",
       [](const fs::path& behind, const fs::path& tmp) { fs::create_symlink(behind.native() + ".gone", tmp); }},
      {"stale file", [](const fs::path&, const fs::path& tmp) { put(tmp, "half-written"); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path target = dir / "export.csv";
    const fs::path behind = dir / "precious.txt";
    put(target, "old");
    put(behind, "precious");
    // The plant runs after both files are written, since the hard link needs an existing file to
    // point to.
    c.plant(behind, tmp_of(target));

    ASSERT_TRUE(write_file_durably(target, std::string_view("new"), 0644).ok()) << c.what;
    EXPECT_EQ(slurp(target), "new") << c.what;
    EXPECT_FALSE(fs::is_symlink(target)) << c.what;
    // A count of 2 would mean that the target is still the planted hard link, sharing its bytes
    // with precious.txt.
    EXPECT_EQ(fs::hard_link_count(target), 1u) << c.what;
    EXPECT_EQ(slurp(behind), "precious") << c.what;
    // Back to 1 in the hard link case: the planted name was removed, not renamed over the target.
    EXPECT_EQ(fs::hard_link_count(behind), 1u) << c.what;
    // symlink_status() looks at the link itself. A plain exists() follows it and would report a
    // dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_of(target)))) << c.what;
    // Had the dangling link been followed, this file would now exist.
    EXPECT_FALSE(fs::exists(fs::path(behind.native() + ".gone"))) << c.what;
  }
}

TEST(WriteFileDurably, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path target = dir / "ledger.keyenv";
  put(target, "old");
  {
    // The text is longer than the 4 bytes allowed, so the write starts and then fails part-way.
    // The inner block lifts the limit before the checks.
    ScopedFileSizeLimit limit(4);
    const DurableWrite w = write_file_durably(target, std::string_view("much longer than four bytes"), 0600);
    EXPECT_EQ(w.step, DurableStep::kWrite);
    EXPECT_EQ(w.error, std::errc::file_too_large) << w.error.message();
  }
  EXPECT_EQ(slurp(target), "old");
  EXPECT_FALSE(fs::exists(tmp_of(target)));
}

TEST(WriteFileDurably, AFolderThatHoldsSomethingAtTheTemporaryNameFailsTheWrite) {
  TempDir dir;
  const fs::path target = dir / "ledger.db.keyenv";
  put(target, "old");
  fs::create_directory(tmp_of(target));
  // A folder with something in it cannot be removed as a simple leftover, so the write has to give
  // up, and the blocker must survive.
  put(tmp_of(target) / "blocker", "blocker");
  const DurableWrite w = write_file_durably(target, std::string_view("new"), 0600);
  EXPECT_EQ(w.step, DurableStep::kWrite);
  EXPECT_EQ(w.error, std::errc::is_a_directory) << w.error.message();
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(slurp(tmp_of(target) / "blocker"), "blocker");

  // An empty one is cleared like any other leftover.
  fs::remove(tmp_of(target) / "blocker");
  ASSERT_TRUE(write_file_durably(target, std::string_view("new"), 0600).ok());
  EXPECT_EQ(slurp(target), "new");
  EXPECT_FALSE(fs::exists(tmp_of(target)));
}

TEST(WriteFileDurably, AFillerErrorStopsTheWriteWithThatError) {
  TempDir dir;
  const fs::path target = dir / "backup.zip";
  put(target, "old");
  const DurableWrite w = write_file_durably(
      target,
      [](File& f) -> std::error_code {
        (void)f.write_all(std::string_view("partial"));
        return std::make_error_code(std::errc::operation_canceled);
      },
      0644);
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(w.step, DurableStep::kWrite);
  // The filler's own code must come back unchanged, so that a caller can tell a cancel from a disk
  // error.
  EXPECT_EQ(w.error, std::errc::operation_canceled);
  EXPECT_EQ(slurp(target), "old");
  EXPECT_FALSE(fs::exists(tmp_of(target)));
}

TEST(WriteFileDurably, AMissingFolderFailsTheWrite) {
  TempDir dir;
  const DurableWrite w = write_file_durably(dir / "missing" / "file", std::string_view("x"), 0644);
  EXPECT_EQ(w.step, DurableStep::kWrite);
  EXPECT_EQ(w.error, std::errc::no_such_file_or_directory);
  // Parent folders are not created on the way; the caller has to make them first.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(WriteFileDurably, ARefusedRenameKeepsTheTargetAndLeavesNoTemporary) {
  // A folder in the target's place refuses the rename, with or without the retry.
  for (const std::optional<std::chrono::milliseconds> retry :
       {std::optional<std::chrono::milliseconds>(), std::optional(std::chrono::milliseconds(1))}) {
    TempDir dir;
    const fs::path target = dir / "config.json";
    fs::create_directory(target);
    // A file inside lets the test see that the folder was kept with its contents, not just that
    // something still has the name.
    put(target / "inside", "inside");
    const DurableWrite w = write_file_durably(target, std::string_view("new"), 0644, retry);
    // The step tells this apart from a failed write: the new contents were complete, and only the
    // swap was refused.
    EXPECT_EQ(w.step, DurableStep::kRename) << retry.has_value();
    EXPECT_EQ(w.error, std::errc::is_a_directory) << w.error.message();
    EXPECT_EQ(slurp(target / "inside"), "inside");
    EXPECT_FALSE(fs::exists(tmp_of(target)));
  }
}

TEST(WriteFileDurably, ARelativeTargetFlushesTheWorkingFolder) {
  TempDir dir;
  // The working folder belongs to the whole process. It is put back right after the call and
  // before the first ASSERT, which could leave the test early and strand later tests in a removed
  // folder.
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const DurableWrite w = write_file_durably("relative.txt", std::string_view("here"), 0644);
  fs::current_path(before);
  ASSERT_TRUE(w.ok()) << w.error.message();
  // A bare file name has an empty parent path, so the flush of the folder has to fall back to the
  // working folder; a failure there would be reported here, apart from the write's own error.
  EXPECT_FALSE(w.folder) << w.folder.message();
  EXPECT_EQ(slurp(dir / "relative.txt"), "here");
}

}  // namespace
}  // namespace quillora::platform
