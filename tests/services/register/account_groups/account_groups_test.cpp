/*
 * Checks how account groups are created, renamed, listed, reordered and deleted, and how accounts
 * are put into and taken out of them. A test calls the service functions on the fixture's ledger,
 * then looks at the returned result or reads the tables with plain SQL, so what was stored is
 * checked apart from what was reported. Direct UPDATE statements set up states such as gaps, ties
 * and old timestamps before a call. Refused calls are compared by their full error text, which
 * also pins down which check runs first when a request is wrong in two ways. Several tests then
 * read the rows again to show that a refused call left them as they were.
 */
#include "services/register/account_groups/account_groups.h"

#include <gtest/gtest.h>

#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::services::account_groups {
namespace {

using testing::error_text;

class AccountGroupsTest : public testing::LedgerTest {
 protected:
  // A failed creation is recorded with its error text but does not stop the test; the caller then
  // gets 0 in place of an id.
  int64_t create(const std::string& name) {
    auto g = create_account_group(db(), name);
    EXPECT_TRUE(g.ok()) << error_text(g);
    return g.ok() ? g->id : 0;
  }
  // Keeps the order the service returns, so comparing the vector checks sorting as well as
  // content. A failed listing is recorded and gives an empty vector.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto groups = list_account_groups(db());
    EXPECT_TRUE(groups.ok()) << error_text(groups);
    if (groups.ok()) {
      for (const auto& g : *groups) out.push_back(g.name);
    }
    return out;
  }
  // An empty optional means the account is in no group.
  std::optional<int64_t> group_of(int64_t account) {
    return query<std::optional<int64_t>>("SELECT group_id FROM accounts WHERE id = ?1", {account});
  }
  int64_t sort_order_of(int64_t account) {
    return query_int("SELECT sort_order FROM accounts WHERE id = ?1", {account});
  }
};

TEST_F(AccountGroupsTest, NamesAreTrimmedAndUniqueUpToAsciiCase) {
  auto g = create_account_group(db(), "  Savings  ");
  ASSERT_TRUE(g.ok()) << error_text(g);
  EXPECT_EQ(g->name, "Savings");
  EXPECT_EQ(g->sort_order, 0);

  // The rows run in order against one ledger that already holds "Savings", and a null error means
  // the creation must succeed. The last two names differ only in the case of an accented first
  // letter, and both are accepted because folding stops at ASCII.
  static const struct {
    const char* name;
    const char* error;
  } creates[] = {
      {"savings", "Validation error: A group with this name already exists"},
      {" SAVINGS\t", "Validation error: A group with this name already exists"},
      {" \t\n", "Validation error: Group name can't be empty"},
      {"\xC3\x89pargne", nullptr},
      {"\xC3\xA9pargne", nullptr},  // only A-Z fold
  };
  for (const auto& c : creates) {
    auto r = create_account_group(db(), c.name);
    // error_text gives an empty string for a successful result, so a null expectation is compared
    // as "".
    EXPECT_EQ(error_text(r), c.error ? c.error : "") << c.name;
  }

  // The new name equals the group's own name apart from case, so the uniqueness check must leave
  // out the row being renamed.
  auto renamed = rename_account_group(db(), g->id, "SAVINGS");
  ASSERT_TRUE(renamed.ok()) << error_text(renamed);
  EXPECT_EQ(renamed->name, "SAVINGS");
  EXPECT_EQ(error_text(rename_account_group(db(), g->id, "\xC3\x89pargne")),
            "Validation error: A group with this name already exists");
  // Group 999 does not exist, yet the taken name is reported: the name is checked before the group
  // is looked up. With the free name "Fresh" the same id gets as far as the lookup and fails
  // there.
  EXPECT_EQ(error_text(rename_account_group(db(), 999, "Savings")),
            "Validation error: A group with this name already exists");
  EXPECT_EQ(error_text(rename_account_group(db(), 999, "Fresh")), "Not found: Group not found");

}

TEST_F(AccountGroupsTest, NewGroupsGoLastAndTiesSortByName) {
  create("one");
  create("two");
  int64_t five = create("five");
  // Opens a gap in the order. The next group must get the highest value plus one, 5 + 1 = 6,
  // whereas counting the three existing groups would give 3.
  exec("UPDATE account_groups SET sort_order = 5 WHERE id = ?1", {five});
  auto six = create_account_group(db(), "six");
  ASSERT_TRUE(six.ok());
  EXPECT_EQ(six->sort_order, 6);

  exec("DELETE FROM account_groups");
  int64_t beta = create("beta");
  int64_t alpha = create("Alpha");
  // Puts both groups on the same sort_order so that the name decides. "beta" was inserted first,
  // so falling back to insertion order would fail the next check.
  exec("UPDATE account_groups SET sort_order = 0 WHERE id IN (?1, ?2)", {beta, alpha});
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "beta"}));
  // Swaps which name has the capital. Byte order puts "B" (0x42) before "a" (0x61), so "Beta" now
  // leads; a comparison that ignored case would still put "alpha" first.
  exec("UPDATE account_groups SET name = 'alpha' WHERE id = ?1", {alpha});
  exec("UPDATE account_groups SET name = 'Beta' WHERE id = ?1", {beta});
  EXPECT_EQ(names(), (std::vector<std::string>{"Beta", "alpha"}));
}

TEST_F(AccountGroupsTest, ReorderIsAllOrNothing) {
  int64_t g1 = create("g1"), g2 = create("g2"), g3 = create("g3");
  // Backdates the rows so that one the reorder fails to restamp can be found. The count of 0 below
  // means that all three got a new updated_at.
  exec("UPDATE account_groups SET updated_at = '2000-01-01 00:00:00'");
  ASSERT_TRUE(reorder_account_groups(db(), {g3, g1, g2}).ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"g3", "g1", "g2"}));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM account_groups WHERE updated_at = '2000-01-01 00:00:00'"), 0);

  // The three refused calls must leave the order g3, g1, g2 alone. In the second one the unknown
  // id 99 follows the valid g2, so writing positions before checking the whole list could move g2
  // out of last place.
  EXPECT_EQ(error_text(reorder_account_groups(db(), {g1, g2, g1})),
            "Validation error: Duplicate group id in reorder: " + std::to_string(g1));
  EXPECT_EQ(error_text(reorder_account_groups(db(), {g2, 99, g1})), "Validation error: Group 99 does not exist");
  EXPECT_EQ(error_text(reorder_account_groups(db(), {})), "Validation error: No groups to reorder");
  EXPECT_EQ(names(), (std::vector<std::string>{"g3", "g1", "g2"}));
}

TEST_F(AccountGroupsTest, DeleteUngroupsMembersKeepingTheirOrder) {
  int64_t g = create("Family");
  int64_t a = add_account("A", "checking", 4);
  int64_t b = add_account("B", "checking", 2);
  // Has no WHERE clause, so both accounts join the group and get the old timestamp that shows
  // later whether the delete touched them.
  exec("UPDATE accounts SET group_id = ?1, updated_at = '2000-01-01 00:00:00'", {g});
  ASSERT_TRUE(delete_account_group(db(), g).ok());
  EXPECT_EQ(group_of(a), std::nullopt);
  EXPECT_EQ(group_of(b), std::nullopt);
  // Leaving the group does not renumber the account: A still has the 4 it was added with.
  EXPECT_EQ(sort_order_of(a), 4);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM accounts WHERE updated_at = '2000-01-01 00:00:00'"), 0);
  // The first delete removed the row, so repeating it is an error and not a silent success.
  EXPECT_EQ(error_text(delete_account_group(db(), g)), "Not found: Group not found");
  EXPECT_TRUE(list_account_groups(db())->empty());
}

TEST_F(AccountGroupsTest, SetAccountGroupChecksGroupThenAccount) {
  int64_t g = create("Family");
  int64_t a = add_account("A");
  ASSERT_TRUE(set_account_group(db(), a, g).ok());
  EXPECT_EQ(group_of(a), g);
  // Both ids are wrong in the second of these calls and the group is the one reported, so the
  // group is checked before the account.
  EXPECT_EQ(error_text(set_account_group(db(), a, 77)), "Not found: Group not found");
  EXPECT_EQ(error_text(set_account_group(db(), 555, 77)), "Not found: Group not found");
  EXPECT_EQ(error_text(set_account_group(db(), 555, g)), "Not found: Account 555 not found");
  // With no group given there is nothing to look up on that side, so the missing account is what
  // gets reported.
  EXPECT_EQ(error_text(set_account_group(db(), 555, std::nullopt)), "Not found: Account 555 not found");
  ASSERT_TRUE(set_account_group(db(), a, std::nullopt).ok());
  EXPECT_EQ(group_of(a), std::nullopt);
}

TEST_F(AccountGroupsTest, MoveSetsGroupAndOrderInOneTransaction) {
  int64_t g = create("Family");
  int64_t five = add_account("Five", "checking", 8);
  int64_t seven = add_account("Seven", "checking", 9);
  int64_t other = add_account("Other", "checking", 3);

  // All three calls name a valid account and group and fail on the order list alone. In the
  // second, two valid ids come before the missing 999, so anything written before the failure
  // would show in the checks below.
  EXPECT_EQ(error_text(move_account_to_group(db(), five, g, {})), "Validation error: No accounts to reorder");
  EXPECT_EQ(error_text(move_account_to_group(db(), five, g, {seven, five, 999})),
            "Validation error: Account 999 does not exist");
  EXPECT_EQ(error_text(move_account_to_group(db(), five, g, {seven, seven})),
            "Validation error: Duplicate account id in reorder: " + std::to_string(seven));
  // The group change has to be undone or held back along with the order: Five is still ungrouped
  // and the old values 8 and 9 remain.
  EXPECT_EQ(group_of(five), std::nullopt);
  EXPECT_EQ(sort_order_of(five), 8);
  EXPECT_EQ(sort_order_of(seven), 9);

  // The list sets positions from 0 for the accounts in it, while the group is set just for the
  // account being moved. Seven therefore goes from 9 to 1 but stays ungrouped, and Other, which is
  // not listed, keeps 3.
  ASSERT_TRUE(move_account_to_group(db(), five, g, {five, seven}).ok());
  EXPECT_EQ(group_of(five), g);
  EXPECT_EQ(sort_order_of(five), 0);
  EXPECT_EQ(sort_order_of(seven), 1);
  EXPECT_EQ(sort_order_of(other), 3);
  EXPECT_EQ(group_of(seven), std::nullopt);
}

}  // namespace
}  // namespace quillora::services::account_groups
