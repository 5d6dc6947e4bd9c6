#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace quillora::platform {
namespace {

#ifdef QUILLORA_HAVE_WEBKIT
// A dialog asked for while the closing window waits for its last calls must not start a
// GTK loop of its own (it could hold the main context the window still turns): it is
// answered as cancelled, without touching GTK at all.
TEST(GtkDialogs, AfterTheWindowLoopEndedAnswerAsCancelled) {
  testing::ScopedEnv no_answers("QUILLORA_TEST_DIALOG_ANSWERS", nullptr);
  auto dialogs = make_dialog_provider(/*has_display=*/true);
  set_window_loop(WindowLoop::kEnded);
  auto open = dialogs->show(DialogKind::open, nlohmann::json::object());
  auto save = dialogs->show(DialogKind::save, nlohmann::json::object());
  auto message = dialogs->show(DialogKind::message, {{"message", "Sure?"}});
  set_window_loop(WindowLoop::kNone);
  ASSERT_TRUE(open.ok() && save.ok() && message.ok());
  EXPECT_TRUE(open.value().is_null());
  EXPECT_TRUE(save.value().is_null());
  EXPECT_EQ(message.value(), nlohmann::json(false));
}
#endif

}  // namespace
}  // namespace quillora::platform
