#include "platform/webkit_window.h"

#ifdef QUILLORA_HAVE_WEBKIT

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "support/temp_dir.h"

namespace quillora::platform {
namespace {

constexpr const char* kChildEnv = "QUILLORA_WINDOW_TEST_CHILD";

std::string self_exe() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Share of pixels near the brand green, and whether the image is more than one colour.
void inspect(const std::string& png, double* green_share, bool* varied) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  long green = 0;
  uint32_t first = *reinterpret_cast<const uint32_t*>(data);
  *varied = false;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
      if (px != first) *varied = true;
      int r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
      if (std::abs(r - 0x3e) < 24 && std::abs(g - 0xb4) < 24 && std::abs(b - 0x89) < 24) ++green;
    }
  }
  *green_share = static_cast<double>(green) / (static_cast<double>(w) * h);
  cairo_surface_destroy(s);
}

// A 32 x 32 RGBA PNG drawn here, so the platform test needs nothing from the app layer.
bool test_icon(const unsigned char** data, size_t* size) {
  static std::vector<unsigned char> png;
  if (png.empty()) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0x3e / 255.0, 0xb4 / 255.0, 0x89 / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* d, unsigned int n) {
          auto* out = static_cast<std::vector<unsigned char>*>(closure);
          out->insert(out->end(), d, d + n);
          return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
  }
  *data = png.data();
  *size = png.size();
  return !png.empty();
}

class CountingRuntime : public TaskRuntime {
 public:
  void spawn(std::function<void()> task) override {
    ++spawned;
    TaskRuntime::spawn(std::move(task));
  }
  std::atomic<int> spawned{0};
};

// The window itself runs in a child process (under xvfb-run when there is no display),
// so GTK never starts inside the test runner.
TEST(WebKitWindowTest, ShowsTheEmbeddedPage) {
  if (const char* child = std::getenv(kChildEnv)) {
    std::filesystem::path snapshot = child;
    ApplicationContext ctx = build_generated_context();
    WebKitWindowOptions o;
    o.data_dir = snapshot.parent_path() / "data";
    o.snapshot_path = snapshot.string();
    DispatchFn dispatch = [](Call&& call) {
      if (call.name == "get_app_status") {
        call.resolver.resolve(R"({"dbExists":false,"dbPath":null,"isUnlocked":false})");
      } else {
        call.resolver.reject_message("Command " + call.name + " not found");
      }
      return true;
    };
    // The start-up hooks reach the real window: its icon can be set on the UI thread, and
    // its web view answers with its address from another thread.
    std::thread prober;
    std::string address;
    o.on_built = [&](std::shared_ptr<AppHandle> app) {
      prober = std::thread([app, &address] {
        for (int i = 0; i < 600 && address.empty(); ++i) {
          if (auto url = app->webview_url("main", std::chrono::milliseconds(1000))) address = url.value();
          else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      });
    };
    bool icon_set = false;
    o.setup = [&](std::shared_ptr<AppHandle> app) {
      const unsigned char* png = nullptr;
      size_t size = 0;
      if (auto bytes = test_icon(&png, &size); bytes) {
        auto icon = decode_png({png, size});
        ASSERT_TRUE(icon) << icon.error().display();
        EXPECT_EQ(icon.value().width, 32);
        icon_set = static_cast<bool>(app->set_window_icon("main", icon.value()));
      }
    };
    // The page's calls go to the runtime, and the window returns only once it is idle.
    CountingRuntime runtime;
    std::string error;
    EXPECT_EQ(run_webkit_window(ctx, dispatch, runtime, o, &error), 0) << error;
    EXPECT_GT(runtime.spawned.load(), 0);
    EXPECT_EQ(runtime.running(), 0u);
    prober.join();
    EXPECT_TRUE(icon_set);
    EXPECT_EQ(address.rfind("quillora://app/index.html", 0), 0u) << address;
    return;
  }
  bool display = display_available();
  if (!display && std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no display and no xvfb-run";

  quillora::testing::TempDir dir;
  std::string snapshot = (dir / "window.png").string();
  std::string cmd = std::string(kChildEnv) + "='" + snapshot + "' WEBKIT_DISABLE_DMABUF_RENDERER=1 " +
                    (display ? "" : "xvfb-run -a -s '-screen 0 1920x1080x24' ") + "timeout 90 '" + self_exe() +
                    "' --gtest_filter=WebKitWindowTest.ShowsTheEmbeddedPage >'" + (dir / "child.log").string() +
                    "' 2>&1";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc)) << cmd;
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "see the child's output";
  ASSERT_TRUE(std::filesystem::exists(snapshot));
  double green = 0;
  bool varied = false;
  inspect(snapshot, &green, &varied);
  EXPECT_TRUE(varied);
  // The first-run placeholder shows the logo and the green half of the word mark.
  EXPECT_GT(green, 0.0005);
  if (const char* keep = std::getenv("QUILLORA_KEEP_WINDOW_SNAPSHOT")) std::filesystem::copy_file(snapshot, keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace quillora::platform

#endif
