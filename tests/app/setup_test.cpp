/*
 * Runs the start-up hook against a fake application handle and checks the order of its steps:
 * settle an interrupted ledger change, set the window icon, start zoom sync. The fake and the
 * replaced steps append to one shared `calls` list, so a single comparison shows the order across
 * them. Icon trouble must end in a log warning while zoom sync still starts. The last test keeps
 * the default settle step and lets it work on a marker file in a temporary directory.
 */
#include "app/setup.h"

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/window_icon.h"
#include "support/captured_log.h"
#include "services/app/app_config/app_config.h"
#include "services/session/conversion/marker.h"
#include "services/session/conversion/paths.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::app {
namespace {

class FakeApp : public platform::AppHandle {
 public:
  bool has_window(std::string_view label) override { return with_window && label == "main"; }
  Result<void> with_webview(std::string_view, std::function<void(platform::PlatformWebView&)>) override {
    return AppError::internal("no web view in this fake");
  }
  Result<void> emit(const std::string&, const nlohmann::json&) override { return {}; }
  Result<void> set_window_icon(std::string_view label, const platform::RgbaImage& icon) override {
    // Recorded before the refusal, so a refused attempt still shows in `calls` while icon_size
    // stays empty.
    calls.push_back("icon " + std::string(label));
    if (refuse_icon) return AppError::internal("window gone");
    icon_size = {icon.width, icon.height};
    return {};
  }
  bool with_window = true;
  bool refuse_icon = false;
  std::optional<std::pair<int, int>> icon_size;
  std::vector<std::string> calls;
};

using quillora::testing::CapturedLog;

// Runs the hook with recording steps; `calls` gets the order of the steps.
void run_setup(FakeApp& fake, std::shared_ptr<platform::AppHandle> app, std::span<const unsigned char> icon = {}) {
  state::AppState state;
  SetupSteps steps;
  steps.settle = [&fake](state::AppState&) { fake.calls.push_back("settle"); };
  // An empty span makes setup use an icon of its own: the first test passes none and still sees 32
  // by 32.
  steps.icon_png = icon;
  steps.start_zoom_sync = [&fake](const std::shared_ptr<platform::AppHandle>& a) {
    // A null handle is recorded under another name, so it fails the comparison instead of passing
    // unnoticed.
    fake.calls.push_back(a ? "zoom" : "zoom without handle");
  };
  setup_app(state, app, steps);
}

#ifdef QUILLORA_HAVE_WEBKIT
TEST(SetupAppTest, SettlesThenSetsThe32PixelIconThenStartsZoomSync) {
  auto app = std::make_shared<FakeApp>();
  // The fake goes in twice, as the list the steps write to and as the handle setup works on.
  run_setup(*app, app);
  EXPECT_EQ(app->calls, (std::vector<std::string>{"settle", "icon main", "zoom"}));
  ASSERT_TRUE(app->icon_size);
  EXPECT_EQ(*app->icon_size, (std::pair<int, int>{32, 32}));
}
#endif

TEST(SetupAppTest, IconFailuresOnlyWarnAndZoomSyncStillStarts) {
  CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  // Decoding these nine bytes fails before the window is touched, so no icon entry follows.
  const unsigned char garbage[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  auto undecodable = std::make_shared<FakeApp>();
  run_setup(*undecodable, undecodable, garbage);
  EXPECT_EQ(undecodable->calls, (std::vector<std::string>{"settle", "zoom"}));

  auto refusing = std::make_shared<FakeApp>();
  refusing->refuse_icon = true;
  run_setup(*refusing, refusing);

  auto windowless = std::make_shared<FakeApp>();
  windowless->with_window = false;
  run_setup(*windowless, windowless);
  EXPECT_EQ(windowless->calls, (std::vector<std::string>{"settle", "zoom"}));
  log.stop();

  // The log covers all three runs, so a count of 1 also shows that a missing window is not
  // reported as a decoding failure.
  EXPECT_EQ(log.count("failed to decode 32px window icon"), 1);
#ifdef QUILLORA_HAVE_WEBKIT
  EXPECT_EQ(refusing->calls, (std::vector<std::string>{"settle", "icon main", "zoom"}));
  EXPECT_EQ(log.count("failed to set 32px window icon"), 1);
#endif
}

TEST(SetupAppTest, TheCompiledInIconIsA32By32Png) {
  auto png = window_icon_png();
  ASSERT_GT(png.size(), 24u);
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
  // PNG numbers are big-endian: bytes 0, 0, 0, 32 give 32. The width starts at 16, after the
  // 8-byte signature, a 4-byte length and the 4-byte chunk type.
  auto be32 = [&](size_t at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
  EXPECT_EQ(be32(16), 32);  // IHDR width
  EXPECT_EQ(be32(20), 32);  // IHDR height
  EXPECT_EQ(png[25], 6);    // colour type RGBA
}

TEST(SetupAppTest, SettlesTheConfiguredLedgersInterruptedChangeAtStart) {
  quillora::testing::TempDir dir;
  // Must come before the first config call, or save_config would write outside the temporary
  // directory.
  quillora::testing::ScopedEnv data_dir("QUILLORA_DATA_DIR", (dir.path() / "data").c_str());
  const std::filesystem::path ledger = dir.path() / "home.db";
  services::app_config::AppConfig config;
  config.db_path = ledger.string();
  ASSERT_TRUE(services::app_config::save_config(config).ok());
  // A marker naming some other copy: settling must not guess, only record why.
  const auto paths = services::conversion::migration_paths(ledger);
  std::ofstream(paths.marker_path) << services::conversion::kMarkerFirstLine << "\nwork.migrating.db\n";

  state::AppState state;
  // A null handle is enough, since the zoom step is replaced by one that ignores it.
  setup_app(state, nullptr, SetupSteps{.start_zoom_sync = [](const std::shared_ptr<platform::AppHandle>&) {}});
  ASSERT_TRUE(state.migration.read_recovery_note().has_value());
  // The name comes from the ledger, home.db, and not from the work.migrating.db in the marker.
  EXPECT_NE(state.migration.read_recovery_note()->find("home.migrating.verified"), std::string::npos);
}

}  // namespace
}  // namespace quillora::app
