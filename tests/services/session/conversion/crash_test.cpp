// A conversion killed at every step boundary, then started again: the ledger
// opens with every row and secret, whatever the moment of the crash.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "services/session/conversion/conversion.h"
#include "services/session/conversion/conversion_support.h"
#include "services/session/conversion/recovery.h"
#include "services/session/conversion/tidy.h"
#include "state/app_state.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quillora::services::conversion {
namespace {

using namespace quillora::testing::conversion;
using quillora::testing::TempDir;

constexpr const char* kLedgerVar = "QUILLORA_CONVERSION_CRASH_LEDGER";
constexpr const char* kPointVar = "QUILLORA_CONVERSION_CRASH_POINT";
constexpr int kPointCount = static_cast<int>(FaultPoint::kMarkerRemoved) + 1;

// Runs only as the child of the test below: converts the ledger and dies at
// the chosen boundary as a power cut would, without any clean-up.
TEST(ConversionCrashChild, ConvertsUntilKilled) {
  const char* ledger = std::getenv(kLedgerVar);
  const char* point = std::getenv(kPointVar);
  if (ledger == nullptr || point == nullptr) GTEST_SKIP() << "runs only as a child of ConversionCrashTest";
  const int stop_at = std::atoi(point);
  ScopedFaultHook hook([&](FaultPoint at, const FaultContext&) {
    if (static_cast<int>(at) == stop_at) ::kill(::getpid(), SIGKILL);
  });
  (void)encrypt_plaintext_ledger(ledger, kPassword);
  std::_Exit(3);  // the boundary was never reached
}

int run_child_until(const fs::path& ledger, int point) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kLedgerVar) + "=" + ledger.string());
  env_text.push_back(std::string(kPointVar) + "=" + std::to_string(point));
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ConversionCrashChild.ConvertsUntilKilled";
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

TEST(ConversionCrashTest, AKilledConversionLosesNothing) {
  TempDir templates;
  const fs::path plain = templates / "plain.db";
  make_plaintext_ledger(plain);

  for (int point = 0; point < kPointCount; ++point) {
    SCOPED_TRACE(std::string("killed after: ") + std::string(fault_point_name(static_cast<FaultPoint>(point))));
    TempDir dir;
    const fs::path ledger = dir / "home.db";
    fs::copy_file(plain, ledger);
    ASSERT_EQ(run_child_until(ledger, point), SIGKILL);

    // Start again: settle what the crash left, then unlock as the program would.
    state::AppState state;
    settle_interrupted_change(state.migration, ledger);
    EXPECT_EQ(state.migration.read_state(), state::MigrationState::kIdle);
    EXPECT_FALSE(state.migration.read_recovery_note().has_value()) << *state.migration.read_recovery_note();
    ASSERT_TRUE(fs::exists(ledger));
    if (is_plaintext_file(ledger)) {
      EXPECT_EQ(read_content(ledger), expected_content());
      const auto again = encrypt_plaintext_ledger(ledger, kPassword);
      ASSERT_TRUE(again.ok()) << again.failure->error.display();
    }
    EXPECT_FALSE(is_plaintext_file(ledger));
    EXPECT_EQ(read_content(ledger), expected_content());

    // Tidying leaves the ledger, its key file and any key file moved aside.
    const TidyReport report = tidy_conversion_leftovers(ledger, std::nullopt, {ledger.string()});
    EXPECT_EQ(report.deferred, std::vector<std::string>{});
    for (const std::string& name : names_in(dir.path())) {
      const bool expected = name == "home.db" || name == "home.db.keyenv" ||
                            name.rfind("home.migrating.db.keyenv.replaced-", 0) == 0 ||
                            name.rfind("home.db.keyenv.replaced-", 0) == 0;
      EXPECT_TRUE(expected) << name;
    }
  }
}

}  // namespace
}  // namespace quillora::services::conversion
