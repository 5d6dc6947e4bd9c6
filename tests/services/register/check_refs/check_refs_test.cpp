// Next check numbers and check reference labels.
#include "services/register/check_refs/check_refs.h"

#include <gtest/gtest.h>

#include "services/register/transactions/register_fixture.h"

namespace quillora::services::check_refs {
namespace {

using testing::error_text;

class CheckRefsTest : public testing::RegisterTest {
 protected:
  int64_t with_check(int64_t account, std::string_view date, std::string_view number) {
    const int64_t id = add_transaction(account, date, -1);
    insert("UPDATE transactions SET check_number = ?1 WHERE id = ?2", {number, id});
    return id;
  }
  int64_t next(int64_t account) { return next_check_number(db(), account).value(); }
};

// With no usable number the answer is 1001. The ignored values carry the latest date used here, so
// any of them would win if it counted. Ten digits are too many, while nine are still accepted.
TEST_F(CheckRefsTest, NextNumberFollowsTheNewestAllDigitNumber) {
  const int64_t a = add_account("Checking");
  EXPECT_EQ(next(a), 1001);
  for (const char* ignored : {"123A", "12-5", " 123", "ATM", "", "1234567890", "1.5", "+12"}) {
    with_check(a, "2026-12-31", ignored);
  }
  EXPECT_EQ(next(a), 1001);
  with_check(a, "2026-01-01", "300");
  // The later date wins over the larger number, and leading zeros are dropped: 0099 reads as 99,
  // so 100 follows.
  with_check(a, "2026-02-01", "0099");
  EXPECT_EQ(next(a), 100);
  with_check(a, "2026-02-01", "999999999");  // same date, larger id wins
  EXPECT_EQ(next(a), 1000000000);
  // A pending import counts here, so its 55 on the newest date makes 56 next.
  add_pending(a, "2026-03-01", -1);
  exec("UPDATE transactions SET check_number = '55' WHERE source = 'imported'");
  EXPECT_EQ(next(a), 56);
}

TEST_F(CheckRefsTest, LabelsGoLastAndBuiltinsStay) {
  const int64_t checking = add_account("Checking");
  int pos = 1;
  for (const char* label : {"ATM", "Deposit", "Print Check", "Transfer", "EFT"}) {
    insert("INSERT INTO check_ref_types (account_id, label, sort_order, is_builtin) VALUES (?1, ?2, ?3, 1)",
           {checking, label, pos++});
  }
  // Trimming covers the non-breaking space as well. The highest position so far is 5, so the new
  // label gets 6.
  auto added = add_check_ref_type(db(), checking, "  Online\u00a0");
  ASSERT_TRUE(added.ok()) << error_text(added);
  EXPECT_EQ(added->label, "Online");
  EXPECT_EQ(added->sort_order, 6);
  EXPECT_FALSE(added->is_builtin);
  EXPECT_EQ(error_text(add_check_ref_type(db(), checking, " EFT ")),
            "Validation error: This label already exists");
  // Labels are compared with case, so this is a new label beside EFT and takes position 7.
  EXPECT_TRUE(add_check_ref_type(db(), checking, "eft").ok());
  EXPECT_EQ(error_text(add_check_ref_type(db(), checking, " \t ")), "Validation error: Label cannot be empty");
  EXPECT_EQ(error_text(add_check_ref_type(db(), 4242, "X")), "Not found: Account 4242 not found");

  const auto listed = list_check_ref_types(db(), checking).value();
  ASSERT_EQ(listed.size(), 7u);
  EXPECT_EQ(listed.front().label, "ATM");
  EXPECT_TRUE(listed.front().is_builtin);
  EXPECT_TRUE(list_check_ref_types(db(), 4242)->empty());

  // Deleting a built-in label or an unknown id reports success but removes nothing, as the
  // unchanged count of 7 shows.
  ASSERT_TRUE(delete_check_ref_type(db(), listed.front().id).ok());
  ASSERT_TRUE(delete_check_ref_type(db(), 31337).ok());
  EXPECT_EQ(list_check_ref_types(db(), checking)->size(), 7u);
  ASSERT_TRUE(delete_check_ref_type(db(), listed.back().id).ok());
  // Position 7 is free again once the last label is gone, because the next position follows the
  // highest one left.
  EXPECT_EQ(add_check_ref_type(db(), checking, "Again")->sort_order, 7);

  const int64_t savings = add_account("Savings", "savings");
  // An account without labels starts at 0.
  EXPECT_EQ(add_check_ref_type(db(), savings, "First")->sort_order, 0);
  EXPECT_EQ(add_check_ref_type(db(), savings, "Second")->sort_order, 1);
}

}  // namespace
}  // namespace quillora::services::check_refs
