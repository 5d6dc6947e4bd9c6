// The category tree and its edits, through the command bodies and a real
// migrated ledger (seeded categories are deactivated where they would be in
// the way).
#include <gtest/gtest.h>

#include "services/register/categories/category.h"
#include "services/register/categories/category_edit.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::services::categories {
namespace {

using testing::error_text;

// No category is active when a test begins, so listings contain only what the test itself adds. A
// derived fixture has to run this SetUp before adding its own categories, or they would be
// switched off as well.
class CategoryServiceTest : public testing::LedgerTest {
 protected:
  void SetUp() override { exec("UPDATE categories SET is_active = 0"); }
  // Keeps the order in which list_categories returns its rows, so tests can check sorting as well
  // as content.
  std::vector<std::string> listed_paths() {
    std::vector<std::string> out;
    auto all = list_categories(db());
    EXPECT_TRUE(all.ok()) << error_text(all);
    for (const auto& c : *all) out.push_back(c.full_path);
    return out;
  }
  // Reads the column directly because a listing leaves inactive categories out.
  bool active(int64_t id) { return query_int("SELECT is_active FROM categories WHERE id = ?1", {id}) != 0; }
  // Goes through create_category, so its validation and name checks apply, and hands back the
  // result so that refusals can be examined.
  Result<Category> create(std::string name, std::optional<int64_t> parent = std::nullopt,
                          std::string type = "expense") {
    NewCategory in;
    in.name = std::move(name);
    in.parent_id = parent;
    in.category_type = std::move(type);
    return create_category(db::LazyDatabase::of(db()), in);
  }
};

// Zoo leads because it has no group, then Business comes before Personal. Within a group the whole
// path is compared as text, and a space sorts before a colon, so Home Office lands between Home
// and its child Home:Furnishings. A colon inside a name is not escaped: C:D under A:B simply reads
// A:B:C:D.
TEST_F(CategoryServiceTest, ListOrdersByGroupThenFullPath) {
  EXPECT_TRUE(listed_paths().empty());
  int64_t home = add_category("Home", std::nullopt, "Personal");
  add_category("Furnishings", home, "Personal");
  add_category("Home Office", std::nullopt, "Personal");
  add_category("Zoo", std::nullopt, std::nullopt);
  int64_t a = add_category("A", std::nullopt, "Business");
  int64_t b = add_category("B", a, "Business");
  add_category("C:D", b, "Business");
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{"Zoo", "A", "A:B", "A:B:C:D", "Home", "Home Office",
                                                      "Home:Furnishings"}));
}

// An inactive parent still accepts a new child and still supplies its part of the path. The
// listing then shows Old:New without Old, so callers can't assume that a listed category's parent
// is listed too.
TEST_F(CategoryServiceTest, InactiveRowsStayReadableAndCarryTheirChildren) {
  int64_t parent = add_category("Old");
  exec("UPDATE categories SET is_active = 0 WHERE id = ?1", {parent});
  auto child = create("New", parent);
  ASSERT_TRUE(child.ok()) << error_text(child);
  EXPECT_TRUE(child->is_active);
  EXPECT_EQ(child->full_path, "Old:New");
  EXPECT_EQ(listed_paths(), (std::vector<std::string>{"Old:New"}));
  auto old = get_category(db(), parent);
  ASSERT_TRUE(old.ok());
  EXPECT_FALSE(old->is_active);
  EXPECT_EQ(old->parent_id, std::nullopt);
  EXPECT_EQ(old->full_path, "Old");
  EXPECT_EQ(error_text(get_category(db(), 99999)), "Not found: Category 99999 not found");
}

// The name is the one field changed on the way in, trimmed from "  Coffee \t" to "Coffee". Fields
// left unset read back as empty, or false for the tax flag.
TEST_F(CategoryServiceTest, CreateStoresTheRecordAsGiven) {
  NewCategory in;
  in.name = "  Coffee \t";
  in.category_type = "expense";
  in.category_group = "Personal Expenses";
  in.color = "#aa0000";
  auto c = create_category(db::LazyDatabase::of(db()), in);
  ASSERT_TRUE(c.ok()) << error_text(c);
  EXPECT_EQ(c->name, "Coffee");
  EXPECT_EQ(c->category_group, std::optional<std::string>("Personal Expenses"));
  EXPECT_EQ(c->color, std::optional<std::string>("#aa0000"));
  EXPECT_EQ(c->icon, std::nullopt);
  EXPECT_FALSE(c->tax_relevant);
  in.name = "Tax";
  in.tax_relevant = true;
  EXPECT_TRUE(create_category(db::LazyDatabase::of(db()), in)->tax_relevant);
}

// Covers refusals that need the database, then uses a closed one to pin the order of the checks.
TEST_F(CategoryServiceTest, CreateRefusals) {
  int64_t parent = add_category("Parent");
  int64_t gone = add_category("Gone", parent);
  // Deleting only deactivates the row, so its name stays taken under that parent and the refusal
  // can explain why.
  ASSERT_TRUE(delete_category(db(), gone).ok());
  EXPECT_EQ(error_text(create("Gone", parent)),
            "Validation error: A deleted category named \"Gone\" is still kept under Parent, so that name cannot be "
            "used there again. Choose another name.");
  EXPECT_EQ(error_text(create("Orphan", 424242)), "Validation error: The parent category no longer exists.");
  EXPECT_TRUE(create("Twice").ok());
  EXPECT_TRUE(create("Twice").ok());  // top-level names may repeat

  // With no database open, the error received shows how far a call got. A blank name is reported
  // ahead of the bad type, the bad type ahead of the closed database, and only valid input reaches
  // "Database not open". Renaming likewise checks the name first.
  const db::LazyDatabase closed = db::LazyDatabase::none();
  NewCategory in;
  in.name = " ";
  in.category_type = "Expense";
  EXPECT_EQ(error_text(create_category(closed, in)), "Validation error: Category name cannot be empty");
  in.name = "Fine";
  EXPECT_EQ(error_text(create_category(closed, in)), "Validation error: Invalid category type: Expense");
  in.category_type = "expense";
  EXPECT_EQ(error_text(create_category(closed, in)), "Not initialized: Database not open");
  EXPECT_EQ(error_text(update_category(closed, 1, "\t")), "Validation error: Category name cannot be empty");
  EXPECT_EQ(error_text(update_category(closed, 1, "x")), "Not initialized: Database not open");
}

TEST_F(CategoryServiceTest, RenameAndTaxFlag) {
  int64_t parent = add_category("Auto");
  int64_t child = add_category("Gas", parent);
  int64_t grandchild = add_category("Diesel", child);
  // Renaming an inactive category works and does not bring it back. The grandchild's path picks up
  // the new name, from Auto:Gas:Diesel to Auto:Fuel:Diesel, without an edit of its own.
  exec("UPDATE categories SET is_active = 0 WHERE id = ?1", {child});
  auto renamed = update_category(db::LazyDatabase::of(db()), child, " Fuel ");
  ASSERT_TRUE(renamed.ok()) << error_text(renamed);
  EXPECT_FALSE(renamed->is_active);
  EXPECT_EQ(get_category(db(), grandchild)->full_path, "Auto:Fuel:Diesel");
  EXPECT_EQ(error_text(update_category(db::LazyDatabase::of(db()), 99999, "x")), "Not found: Category 99999 not found");
  add_category("Taken", parent);
  EXPECT_EQ(error_text(update_category(db::LazyDatabase::of(db()), child, "Taken")),
            "Validation error: A category named \"Taken\" already exists under Auto.");
  // Renaming a category to its own name is no clash.
  EXPECT_TRUE(update_category(db::LazyDatabase::of(db()), child, "Fuel").ok());

  // The flag belongs to the one category and is not passed down to its children.
  auto flagged = set_category_tax_relevant(db(), parent, true);
  ASSERT_TRUE(flagged.ok());
  EXPECT_TRUE(flagged->tax_relevant);
  EXPECT_FALSE(get_category(db(), child)->tax_relevant);
  EXPECT_EQ(error_text(set_category_tax_relevant(db(), 99999, true)), "Not found: Category 99999 not found");
}

// A name clashes only with an equal name under the same parent, after trimming and with case
// respected. Inactive categories count too, but get their own message, since the user can't see
// the category that is in the way.
TEST_F(CategoryServiceTest, ANameTakenUnderTheSameParentIsRefusedInWords) {
  int64_t food = add_category("Food & Dining");
  add_category("Groceries", food);
  EXPECT_EQ(error_text(create(" Groceries ", food)),
            "Validation error: A category named \"Groceries\" already exists under Food & Dining.");
  int64_t gone = add_category("Takeout", food);
  exec("UPDATE categories SET is_active = 0 WHERE id = ?1", {gone});
  EXPECT_EQ(error_text(create("Takeout", food)),
            "Validation error: A deleted category named \"Takeout\" is still kept under Food & Dining, so that name "
            "cannot be used there again. Choose another name.");
  // Another parent, another case and the top level are free.
  int64_t home = add_category("Home");
  EXPECT_TRUE(create("Groceries", home).ok());
  EXPECT_TRUE(create("groceries", food).ok());
  EXPECT_TRUE(create("Groceries").ok());
  EXPECT_TRUE(create("Groceries").ok());
}

// Builds a chain of three categories with references spread over its levels: the root has the bill
// and the loan terms, the child the split and a budget, the grandchild the transaction and the
// payee rule. A fourth category outside the chain has a transaction and a budget of its own, to
// show that deletes don't spill over.
class CategoryDeleteTest : public CategoryServiceTest {
 protected:
  void SetUp() override {
    // Must come first: it deactivates the categories that exist at that moment, which would
    // include the ones added below.
    CategoryServiceTest::SetUp();
    root_ = add_category("Food");
    child_ = add_category("Dining", root_);
    grandchild_ = add_category("Coffee", child_);
    outside_ = add_category("Other");
    int64_t acct = add_account("Main");
    // The old updated_at is a marker that lets a test see whether moving the transaction to
    // another category touches the timestamp.
    txn_ = insert("INSERT INTO transactions (account_id, date, payee, amount, category_id, updated_at) "
                  "VALUES (?1, '2025-01-01', 'Cafe', -4, ?2, '2000-01-01 00:00:00')",
                  {acct, grandchild_});
    insert("INSERT INTO transactions (account_id, date, payee, amount, category_id) VALUES (?1, '2025-01-02', 'X', -1, ?2)",
           {acct, outside_});
    insert("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (?1, ?2, -4)", {txn_, child_});
    add_bill(acct, root_);
    insert("INSERT INTO payee_rules (match_pattern, canonical_payee, category_id) VALUES ('cafe', 'Cafe', ?1)",
           {grandchild_});
    insert("INSERT INTO budgets (category_id, month, amount) VALUES (?1, '2025-01', 100)", {child_});
    insert("INSERT INTO budgets (category_id, month, amount) VALUES (?1, '2025-01', 50)", {outside_});
    loan_ = add_account("Loan", "loan");
    add_loan_terms(loan_, root_);
  }
  // A failed lookup is recorded and yields empty usage, so the test goes on to a readable
  // mismatch.
  CategoryUsage usage(int64_t id) {
    auto u = category_usage(db(), id);
    EXPECT_TRUE(u.ok()) << error_text(u);
    return u.value_or(CategoryUsage{});
  }
  int64_t root_ = 0, child_ = 0, grandchild_ = 0, outside_ = 0, txn_ = 0, loan_ = 0;
};

// Counts include all descendants. The child's two zeros are the bill and the loan terms, which
// hang on the root above it. An unknown id gives zeros and no error.
TEST_F(CategoryDeleteTest, UsageCountsTheWholeSubtree) {
  EXPECT_EQ(usage(root_), (CategoryUsage{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(usage(child_), (CategoryUsage{1, 1, 0, 1, 1, 0}));
  EXPECT_EQ(usage(outside_), (CategoryUsage{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(usage(99999), CategoryUsage{});
}

// A plain delete switches off the category and its descendants but leaves their references in
// place, so the usage seen from the root is unchanged. Deleting an already inactive category
// succeeds again; only an unknown id is an error.
TEST_F(CategoryDeleteTest, PlainDeleteDeactivatesTheSubtreeOnly) {
  ASSERT_TRUE(delete_category(db(), child_).ok());
  EXPECT_TRUE(active(root_));
  EXPECT_FALSE(active(child_));
  EXPECT_FALSE(active(grandchild_));
  EXPECT_EQ(usage(root_), (CategoryUsage{1, 1, 1, 1, 1, 1}));
  EXPECT_TRUE(delete_category(db(), child_).ok());
  EXPECT_EQ(error_text(delete_category(db(), 99999)), "Not found: Category 99999 not found");
}

// Without a target the references are cleared, not left pointing at inactive categories. Budgets
// are removed outright: of the two in the fixture only the outside one remains.
TEST_F(CategoryDeleteTest, ReassignWithoutTargetClearsReferences) {
  ASSERT_TRUE(delete_category_with_reassign(db(), root_, std::nullopt).ok());
  EXPECT_EQ(usage(root_), CategoryUsage{});
  EXPECT_FALSE(active(root_));
  EXPECT_FALSE(active(grandchild_));
  EXPECT_TRUE(active(outside_));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM budgets"), 1);
  EXPECT_EQ(query<std::optional<int64_t>>("SELECT interest_category_id FROM loan_terms WHERE account_id = ?1", {loan_}),
            std::nullopt);
}

// The parent is a valid target because it lies outside the subtree being deleted. The root's usage
// shows what moves: everything except the budget, whose count drops to 0. The transaction keeps
// its old updated_at.
TEST_F(CategoryDeleteTest, ReassignOntoTheParentMovesEverything) {
  ASSERT_TRUE(delete_category_with_reassign(db(), child_, root_).ok());
  EXPECT_EQ(query_int("SELECT category_id FROM transactions WHERE id = ?1", {txn_}), root_);
  EXPECT_EQ(query_text("SELECT updated_at FROM transactions WHERE id = ?1", {txn_}), "2000-01-01 00:00:00");
  EXPECT_EQ(usage(root_), (CategoryUsage{1, 1, 1, 1, 0, 1}));
  EXPECT_TRUE(active(root_));
  EXPECT_FALSE(active(child_));
}

// The target is checked for existing and being active before its place in the tree is considered.
// That is why the deactivated grandchild gets the "unusable" message although it also lies inside
// the subtree. The category being deleted counts as inside itself.
TEST_F(CategoryDeleteTest, ReassignGuards) {
  exec("UPDATE categories SET is_active = 0 WHERE id = ?1", {grandchild_});
  const std::string inside = "Validation error: Cannot move transactions into the category being deleted";
  const std::string unusable = "Validation error: Move-to category does not exist or is inactive";
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {child_, inside}, {root_, inside}, {grandchild_, unusable}, {987654, unusable}};
  for (const auto& [target, error] : cases) {
    EXPECT_EQ(error_text(delete_category_with_reassign(db(), root_, target)), error) << target;
  }
  EXPECT_EQ(error_text(delete_category_with_reassign(db(), 99999, outside_)), "Not found: Category 99999 not found");
  EXPECT_TRUE(active(root_));
  // The refusals above must leave all references where they were.
  EXPECT_EQ(usage(root_), (CategoryUsage{1, 1, 1, 1, 1, 1}));
}

// The trigger makes the budget step fail in the middle of the work. Unchanged usage and still
// active categories show that the references, the budgets and the deactivation share one
// transaction.
TEST_F(CategoryDeleteTest, AFailureInsideRollsEverythingBack) {
  exec("CREATE TEMP TRIGGER refuse_budget_delete BEFORE DELETE ON budgets BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(error_text(delete_category_with_reassign(db(), root_, outside_)), "Database error: refused");
  EXPECT_EQ(usage(root_), (CategoryUsage{1, 1, 1, 1, 1, 1}));
  EXPECT_TRUE(active(root_));
  EXPECT_TRUE(active(grandchild_));
}

}  // namespace
}  // namespace quillora::services::categories
