/*
 * Drives PluginHost::call with operation names and JSON arguments, and checks both the answer and
 * the side effects that reach the parts behind the host. A Fixture wires a host to a recording
 * window, cancelling dialogs and an opener whose launcher only notes its argv, so opening a URL
 * starts no process. Tests that need scripted dialogs or a process control build a second
 * PluginHost over a fixture's parts. The updater test points the host at a local HTTPS server
 * through an environment variable and changes the served manifest between calls.
 */
#include "platform/plugin_host.h"

#include <fstream>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/https_fake.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillora::platform {
namespace {

// Members are built in declaration order and refer to earlier ones: the window takes events, the
// opener takes the scope in ctx, and the host takes pointers to all three services. Keep the host
// last.
struct Fixture {
  ApplicationContext ctx = build_generated_context();
  EventBus events;
  RecordingWindow window{events};
  CancelDialogs cancel;
  std::vector<std::vector<std::string>> launched;
  // Captures this, so the fixture must stay where it was built; a copy would still record into the
  // first one.
  Opener opener{ctx.opener_scope, [this](const std::vector<std::string>& argv) -> Result<void> {
                  launched.push_back(argv);
                  return {};
                }};
  PluginHost host{ctx, PluginServices{&window, &cancel, &opener, {}}};
};

TEST(ApplicationContextTest, MainWindowAndGrants) {
  auto ctx = build_generated_context();
  EXPECT_EQ(ctx.version, "1.21.2");
  EXPECT_STREQ(program_version(), "1.21.2");
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.min_height, 700);
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_TRUE(w.zoom_hotkeys_enabled);
  // An exact count, so adding or removing a grant means changing this number too.
  EXPECT_EQ(ctx.grants.size(), 103u);
  EXPECT_TRUE(is_granted(ctx, "main", "dialog.answer"));
  EXPECT_TRUE(is_granted(ctx, "main", "webview.set_zoom"));
  // Grants belong to a window label: the operation allowed for "main" just above is refused for
  // another label.
  EXPECT_FALSE(is_granted(ctx, "other", "webview.set_zoom"));
  EXPECT_FALSE(is_granted(ctx, "main", "window.set_size"));
  EXPECT_NE(ctx.updater.endpoints.at(0).find("/api/update/{{target}}/{{arch}}/{{current_version}}"), std::string::npos);
}

TEST(PluginHostTest, RefusesWhatIsNotGranted) {
  Fixture f;
  for (const char* op : {"window.set_size", "window_state.save_window_state", "webview.set_title", "nope"}) {
    auto r = f.host.call("main", op, nlohmann::json::object());
    ASSERT_FALSE(r) << op;
    EXPECT_EQ(r.error().display(), std::string("Command ") + op + " not allowed by ACL");
  }
  // "main" may minimize, as the next test shows, so here the label alone causes the refusal.
  EXPECT_FALSE(f.host.call("settings", "window.minimize", {}));
  // A refused call has to stop before it touches the window.
  EXPECT_TRUE(f.window.operations().empty());
}

TEST(PluginHostTest, WindowControlsAreRecordedAndZoomEchoes) {
  Fixture f;
  std::vector<std::pair<std::string, nlohmann::json>> seen;
  f.events.subscribe([&](const std::string& e, const nlohmann::json& p) { seen.emplace_back(e, p); });
  EXPECT_EQ(f.host.call("main", "window.is_maximized", {}).value(), true);
  ASSERT_TRUE(f.host.call("main", "window.toggle_maximize", {}));
  EXPECT_EQ(f.host.call("main", "window.is_maximized", {}).value(), false);
  ASSERT_TRUE(f.host.call("main", "window.minimize", {}));
  ASSERT_TRUE(f.host.call("main", "webview.set_zoom", {{"label", "main"}, {"factor", 1.25}}));
  EXPECT_FALSE(f.host.call("main", "webview.set_zoom", {{"factor", "big"}}));
  EXPECT_FALSE(f.host.call("main", "webview.set_zoom", {{"factor", 0}}));
  // Only changes are recorded, not the is_maximized queries. The single set_zoom shows that the
  // text factor and the zero factor were turned down before they reached the window.
  EXPECT_EQ(f.window.operations(), (std::vector<std::string>{"toggle_maximize", "minimize", "set_zoom"}));
  // Toggling and zooming each publish one event, minimizing none. The zoom payload is the bare
  // number, not an object.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "window-resized");
  EXPECT_EQ(seen[1].first, "zoom-factor-changed");
  EXPECT_DOUBLE_EQ(seen[1].second.get<double>(), 1.25);
}

TEST(PluginHostTest, OpenerKeepsToItsScope) {
  Fixture f;
  for (const char* ok : {"https://example.com/a", "http://x", "mailto:a@b.c", "tel:+15551234"}) {
    EXPECT_TRUE(f.host.call("main", "opener.open_url", {{"url", ok}})) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "https:", "", "HTTPS://x", "ftp://x"}) {
    auto r = f.host.call("main", "opener.open_url", {{"url", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(), std::string("Not allowed to open url ") + bad);
  }
  // Four accepted URLs give four launches, so none of the refused ones got as far as the launcher.
  ASSERT_EQ(f.launched.size(), 4u);
  EXPECT_EQ(f.launched[0], (std::vector<std::string>{"xdg-open", "https://example.com/a"}));
}

TEST(PluginHostTest, DialogsCancelWithoutADisplayAndFollowScriptedAnswers) {
  Fixture f;
  // A cancelled file dialog answers null, a cancelled message box false.
  EXPECT_TRUE(f.host.call("main", "dialog.open", {{"options", {{"multiple", false}}}}).value().is_null());
  EXPECT_EQ(f.host.call("main", "dialog.message", {}).value(), false);

  quillora::testing::TempDir dir;
  auto answers = dir / "answers.txt";
  // One answer per line, used in order: a JSON string gives its text, the blank line is skipped,
  // null cancels, a line that is not JSON is taken as a plain path, and an array gives several
  // paths. The temporary stream closes at the end of this statement, so the file is complete
  // before it is read.
  std::ofstream(answers) << "\"/tmp/a.qif\"\n\nnull\n/tmp/plain path.csv\n[\"/x\",\"/y\"]\n";
  quillora::testing::ScopedEnv env("QUILLORA_TEST_DIALOG_ANSWERS", answers.c_str());
  auto scripted = make_dialog_provider(true);
  Fixture g;
  PluginHost host{g.ctx, PluginServices{&g.window, scripted.get(), &g.opener, {}}};
  EXPECT_EQ(host.call("main", "dialog.open", {}).value(), "/tmp/a.qif");
  EXPECT_TRUE(host.call("main", "dialog.save", {}).value().is_null());
  EXPECT_EQ(host.call("main", "dialog.save", {}).value(), "/tmp/plain path.csv");
  // Two plain strings in braces make a JSON array; nlohmann builds an object only when every
  // element is itself a pair that starts with a string.
  EXPECT_EQ(host.call("main", "dialog.open", {}).value(), (nlohmann::json{"/x", "/y"}));
  // The fifth call finds the four answers used up and counts as cancelled.
  EXPECT_TRUE(host.call("main", "dialog.open", {}).value().is_null());
}

TEST(PluginHostTest, ProcessOperationsUseTheGivenControl) {
  Fixture f;
  int exited = -1;
  int restarts = 0;
  // Both callbacks only record, so asking for an exit does not end the test program.
  ProcessControl pc{[&](int code) { exited = code; }, [&]() -> Result<void> {
                      ++restarts;
                      return {};
                    }};
  PluginHost host{f.ctx, PluginServices{&f.window, &f.cancel, &f.opener, pc}};
  ASSERT_TRUE(host.call("main", "process.exit", {{"code", 3}}));
  ASSERT_TRUE(host.call("main", "process.restart", {}));
  EXPECT_EQ(exited, 3);
  EXPECT_EQ(restarts, 1);
}

TEST(UpdaterTest, AsksTheEndpointWithTheRunningVersion) {
  EXPECT_EQ(update_url("https://h/api/update/{{target}}/{{arch}}/{{current_version}}", "linux", "x86_64", "1.21.2"),
            "https://h/api/update/linux/x86_64/1.21.2");
  EXPECT_TRUE(version_newer("1.22.0", "1.21.2"));
  EXPECT_TRUE(version_newer("2.0", "1.21.2"));
  EXPECT_FALSE(version_newer("1.21.2", "1.21.2"));
  // Parts compare as numbers: 9 is less than 21, although as text "9" would sort after "21".
  EXPECT_FALSE(version_newer("1.9.9", "1.21.2"));

  quillora::testing::HttpsFake fake;  // the updater speaks https only
  auto& server = fake.server();
  std::string asked;
  std::string manifest = R"({"version":"1.22.0","notes":"Faster","pub_date":"2026-12-01T00:00:00Z",)"
                         R"("platforms":{"linux-x86_64":{"url":"https://h/q","signature":"s"}}})";
  // The handler holds manifest by reference, so each assignment below changes what the next check
  // receives. An empty manifest becomes status 204.
  server.Get(R"(/api/update/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    asked = req.path;
    if (manifest.empty()) {
      res.status = 204;
    } else {
      res.set_content(manifest, "application/json");
    }
  });
  fake.start();
  std::string endpoint = fake.url("/api/update/{{target}}/{{arch}}/{{current_version}}");
  // Set before the fixture is built, so the override is in place for both the context and the
  // call.
  quillora::testing::ScopedEnv env("QUILLORA_UPDATE_ENDPOINT", endpoint.c_str());
  Fixture f;
  auto r = f.host.call("main", "updater.check", {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r.value()["version"], "1.22.0");
  EXPECT_EQ(r.value()["currentVersion"], "1.21.2");
  EXPECT_NE(asked.find("/1.21.2"), std::string::npos);
  // Offering the running version again is no update: the answer is null, not an error, even
  // without a platforms entry.
  manifest = R"({"version":"1.21.2"})";
  EXPECT_TRUE(f.host.call("main", "updater.check", {}).value().is_null());
  manifest.clear();
  EXPECT_TRUE(f.host.call("main", "updater.check", {}).value().is_null());
  // The last check found nothing to install, and install then reports failure.
  EXPECT_FALSE(f.host.call("main", "updater.install", {}));
  fake.stop();
}

}  // namespace
}  // namespace quillora::platform
