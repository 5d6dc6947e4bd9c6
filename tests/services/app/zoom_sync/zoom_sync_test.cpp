/*
 * Runs the zoom synchronisation against a fake window and a fake web view, with no real browser
 * behind them. start_zoom_sync looks for the main window, reaches its view through with_webview
 * and subscribes a handler; when the view's factor changes, that handler reads it back and emits
 * an event that FakeApp records. Switches on the fakes make one of these steps fail at a time.
 */
#include "services/app/zoom_sync/zoom_sync.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/captured_log.h"

namespace quillora::services::zoom_sync {
namespace {

class FakeView : public platform::PlatformWebView {
 public:
  Result<void> add_zoom_changed_handler(std::function<void(PlatformWebView*)> h) override {
    // Nothing is stored on refusal, so later changes reach no handler.
    if (fail_subscribe) return AppError::internal("controller gone");
    handlers.push_back(std::move(h));
    return {};
  }
  Result<double> zoom_factor() override {
    if (fail_read) return AppError::internal("read failed");
    return factor;
  }
  void change(double f) {
    // The factor is stored before the handlers run, since they receive only the view and have to
    // ask it for the number.
    factor = f;
    for (auto& h : handlers) h(this);
  }
  double factor = 1;
  bool fail_subscribe = false;
  bool fail_read = false;
  std::vector<std::function<void(PlatformWebView*)>> handlers;
};

class FakeApp : public platform::AppHandle {
 public:
  bool has_window(std::string_view label) override { return with_window && label == "main"; }
  Result<void> with_webview(std::string_view, std::function<void(platform::PlatformWebView&)> fn) override {
    if (fail_run) return AppError::internal("no UI thread");
    // Runs the callback at once on the calling thread, so the handler is already subscribed when
    // start_zoom_sync returns. The tests rely on this.
    fn(view);
    return {};
  }
  Result<void> emit(const std::string& event, const nlohmann::json& payload) override {
    events.emplace_back(event, payload);
    return {};
  }
  FakeView view;
  bool with_window = true;
  bool fail_run = false;
  std::vector<std::pair<std::string, nlohmann::json>> events;
};

using quillora::testing::CapturedLog;

TEST(ZoomSyncTest, ForwardsEveryValidFactorAndDropsTheRest) {
  auto app = std::make_shared<FakeApp>();
  start_zoom_sync(app);
  ASSERT_EQ(app->view.handlers.size(), 1u);
  // Nine values go in and three come out, in order: 1.1, 6.0 and 0.8. Both zeros, the negative
  // number, NaN and both infinities are dropped.
  for (double f : {1.1, 0.0, -0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), 6.0, 0.8}) {
    app->view.change(f);
  }
  ASSERT_EQ(app->events.size(), 3u);  // 6 is the page's to ignore
  EXPECT_EQ(app->events[0].first, "zoom-factor-changed");
  EXPECT_DOUBLE_EQ(app->events[0].second.get<double>(), 1.1);
  EXPECT_DOUBLE_EQ(app->events[1].second.get<double>(), 6.0);
  EXPECT_DOUBLE_EQ(app->events[2].second.get<double>(), 0.8);

  app->view.fail_read = true;
  app->view.change(1.25);
  // Neither a failed read nor a null view may emit anything or crash, so the count stays at three.
  on_zoom_factor_changed(*app, nullptr);
  EXPECT_EQ(app->events.size(), 3u);
}

TEST(ZoomSyncTest, EachFailureLeavesOneWarnLine) {
  CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  auto none = std::make_shared<FakeApp>();
  none->with_window = false;
  start_zoom_sync(none);
  auto unreachable = std::make_shared<FakeApp>();
  unreachable->fail_run = true;
  start_zoom_sync(unreachable);
  auto refused = std::make_shared<FakeApp>();
  refused->view.fail_subscribe = true;
  start_zoom_sync(refused);
  log.stop();
  EXPECT_EQ(log.count("zoom sync: no main window, dropdown will not track hotkeys"), 1);
  EXPECT_EQ(log.count("zoom sync: with_webview failed, dropdown will not track hotkeys"), 1);
  EXPECT_EQ(log.count("zoom sync: subscribe failed, dropdown will not track hotkeys"), 1);
  // Counts by log target, so an additional line from this module with other wording would fail
  // here.
  EXPECT_EQ(log.count("quillora_lib::services::zoom_sync"), 3);
}

}  // namespace
}  // namespace quillora::services::zoom_sync
