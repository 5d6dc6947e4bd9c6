#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include "platform/file_grants.h"
#include "support/scoped_env.h"

namespace quillora::platform {
namespace {

// The page's own prompt: a ticket for each open or save dialog, whose answer is granted once,
// only as a full path, and only while that dialog waits.
TEST(PageDialogs, GrantTheTypedPathOncePerWaitingDialog) {
  clear_file_grants();
  PageDialogs dialogs;
  EXPECT_EQ(dialogs.show(DialogKind::message, {{"message", "Sure?"}}).value(), nlohmann::json(false));
  auto save = dialogs.show(DialogKind::save, {{"defaultPath", "Ledger.csv"}});
  auto open = dialogs.show(DialogKind::open, nlohmann::json::object());
  ASSERT_TRUE(save.ok() && open.ok());
  std::string saveTicket = save.value()["pagePrompt"], openTicket = open.value()["pagePrompt"];
  EXPECT_EQ(saveTicket.size(), 32u);
  EXPECT_NE(saveTicket, openTicket);

  struct Case {
    nlohmann::json args;
    const char* refusal;
  };
  const Case refused[] = {
      {nlohmann::json::object(), "dialog.answer needs the ticket of a waiting dialog"},
      {{{"ticket", "made-up"}, {"answer", "/tmp/x.csv"}}, "No file dialog is waiting for an answer"},
      {{{"ticket", saveTicket}, {"answer", "relative/x.csv"}}, "Type the file's full path, starting with /"},
      {{{"ticket", saveTicket}, {"answer", 7}}, "Type the file's full path, starting with /"},
  };
  for (const auto& c : refused) {
    auto r = dialogs.answer(c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error().display(), c.refusal);
  }
  EXPECT_FALSE(is_path_chosen("/tmp/x.csv"));

  auto chosen = dialogs.answer({{"ticket", saveTicket}, {"answer", "/tmp/quillora-page-dialog/Ledger.csv"}});
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen.value(), "/tmp/quillora-page-dialog/Ledger.csv");
  // A save dialog's answer is written to, not read.
  EXPECT_TRUE(is_file_granted("/tmp/quillora-page-dialog/Ledger.csv", FileAccess::kWrite));
  EXPECT_FALSE(is_file_granted("/tmp/quillora-page-dialog/Ledger.csv", FileAccess::kRead));
  // Once: the same ticket grants nothing more.
  EXPECT_FALSE(dialogs.answer({{"ticket", saveTicket}, {"answer", "/tmp/other.csv"}}).ok());
  EXPECT_FALSE(is_path_chosen("/tmp/other.csv"));
  // A cancel answers null and grants nothing.
  EXPECT_TRUE(dialogs.answer({{"ticket", openTicket}, {"answer", nullptr}}).value().is_null());
  // An open dialog's answer is read, not written.
  auto read_only = dialogs.show(DialogKind::open, nlohmann::json::object());
  ASSERT_TRUE(read_only.ok());
  ASSERT_TRUE(dialogs.answer({{"ticket", read_only.value()["pagePrompt"]}, {"answer", "/tmp/quillora-page-dialog/in.csv"}}).ok());
  EXPECT_TRUE(is_file_granted("/tmp/quillora-page-dialog/in.csv", FileAccess::kRead));
  EXPECT_FALSE(is_file_granted("/tmp/quillora-page-dialog/in.csv", FileAccess::kWrite));
  // Other providers have nothing waiting.
  CancelDialogs cancel;
  EXPECT_FALSE(cancel.answer({{"ticket", openTicket}, {"answer", "/tmp/y"}}).ok());
  clear_file_grants();
}

TEST(PageDialogs, OnlyTheLoopbackHostWithoutADisplayPromptsInThePage) {
  testing::ScopedEnv no_answers("QUILLORA_TEST_DIALOG_ANSWERS", nullptr);
  auto page = make_dialog_provider(/*has_display=*/false, /*page_prompt=*/true);
  EXPECT_TRUE(page->show(DialogKind::open, nlohmann::json::object()).value().contains("pagePrompt"));
  auto none = make_dialog_provider(/*has_display=*/false);
  EXPECT_TRUE(none->show(DialogKind::open, nlohmann::json::object()).value().is_null());
}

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
