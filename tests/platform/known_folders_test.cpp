#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// A home folder of our own, with no XDG overrides.
class KnownFoldersTest : public ::testing::Test {
 protected:
  testing::TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().c_str()};
  ScopedEnv data_home_{"XDG_DATA_HOME", nullptr};
  ScopedEnv config_home_{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv data_dir_{kDataDirEnvVar, nullptr};
};

TEST_F(KnownFoldersTest, DefaultDataDirIsUnderLocalShare) {
  auto dir = resolve_data_dir();
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(home_.path() / ".local/share/Quillora/Quillora/data", *dir);
  EXPECT_FALSE(data_dir_overridden());
  EXPECT_FALSE(fs::exists(*dir));  // resolving creates nothing
}

TEST_F(KnownFoldersTest, XdgDataHomeCountsOnlyWhenAbsolute) {
  {
    ScopedEnv env("XDG_DATA_HOME", "/srv/xdg");
    EXPECT_EQ(fs::path("/srv/xdg/Quillora/Quillora/data"), *resolve_data_dir());
  }
  {
    ScopedEnv env("XDG_DATA_HOME", "relative/xdg");
    EXPECT_EQ(home_.path() / ".local/share/Quillora/Quillora/data", *resolve_data_dir());
  }
}

TEST_F(KnownFoldersTest, OverrideMustBeSetNonEmptyAndAbsolute) {
  const struct {
    const char* value;
    bool overridden;
  } cases[] = {{"/tmp/quillora-nowhere/data", true}, {"relative/data", false}, {"", false}};
  for (const auto& c : cases) {
    ScopedEnv env(kDataDirEnvVar, c.value);
    EXPECT_EQ(c.overridden, data_dir_overridden()) << c.value;
    const fs::path expected =
        c.overridden ? fs::path(c.value) : home_.path() / ".local/share/Quillora/Quillora/data";
    EXPECT_EQ(expected, *resolve_data_dir()) << c.value;
  }
}

TEST_F(KnownFoldersTest, DocumentsFollowUserDirsElseDefault) {
  auto folders = user_folders();
  ASSERT_TRUE(folders);
  EXPECT_EQ(home_.path(), folders->profile);
  EXPECT_EQ(home_.path() / "Documents", folders->documents);

  fs::create_directories(home_ / ".config");
  std::ofstream(home_ / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                     "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                     "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  EXPECT_EQ(home_.path() / "Papers", user_folders()->documents);

  testing::TempDir config;
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/data/docs\"\n";
  ScopedEnv env("XDG_CONFIG_HOME", config.path().c_str());
  EXPECT_EQ(fs::path("/data/docs"), known_folder(KnownFolder::kDocuments));
}

}  // namespace
}  // namespace quillora::platform
