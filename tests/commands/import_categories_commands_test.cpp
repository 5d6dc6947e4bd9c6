// create_import_categories, create_import_category_list and
// apply_import_category_tax_flags through the command table, on small
// ledgers that start without categories.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

// The tests run the import commands on a ledger whose categories were wiped, then read the whole
// table back as a map of full paths and compare it with the expected one. def builds one entry of
// the categories argument, a hint that carries a type or null. Where a test loops over a table of
// cases, the cases share one ledger, so the loop either resets it each time or depends on the
// order of the cases.
json def(const std::string& path, std::optional<std::string> type = std::nullopt, bool tax = false) {
  json d = {{"path", path}, {"taxRelevant", tax}};
  d["categoryType"] = type ? json(*type) : json(nullptr);
  return d;
}

class ImportCategoryCommands : public testing::DispatchTest {
 protected:
  // The base fixture is built before this runs, so whatever categories it brought are gone and
  // tree() shows just what the test itself caused.
  ImportCategoryCommands() { exec("DELETE FROM categories"); }

  // Full path -> "type active tax" of every category.
  std::map<std::string, std::string> tree() {
    std::map<std::string, std::string> out;
    const std::int64_t n = query_int("SELECT count(*) FROM categories");
    for (std::int64_t i = 0; i < n; ++i) {
      // Fetches one row per query: the recursive walk builds each path down from its root, and
      // OFFSET picks the i-th. Sorting by path is what keeps the offsets consistent from one query
      // to the next.
      const auto path = query_text(
          "WITH RECURSIVE p(id, path) AS (SELECT id, name FROM categories WHERE parent_id IS NULL UNION ALL "
          "SELECT c.id, p.path || ':' || c.name FROM categories c JOIN p ON c.parent_id = p.id) "
          "SELECT p.path || '=' || c.category_type || ' ' || c.is_active || ' ' || c.tax_relevant "
          "FROM p JOIN categories c ON c.id = p.id ORDER BY p.path LIMIT 1 OFFSET ?1",
          {i});
      const std::string text = path.value_or("");
      // Splits at the first '=': "Food=expense 1 0" becomes key "Food" and value "expense 1 0".
      // Without a '=' find gives npos, and npos + 1 wraps to 0, so an empty text lands under an
      // empty key and breaks the comparison instead of throwing. Two rows with the same path would
      // collapse into one entry, since emplace keeps the first.
      out.emplace(text.substr(0, text.find('=')), text.substr(text.find('=') + 1));
    }
    return out;
  }
  std::int64_t id_of(const std::string& name) {
    return query_int("SELECT id FROM categories WHERE name = ?1", {name});
  }
};

TEST_F(ImportCategoryCommands, CreatesEachMissingSegmentTypedByHintPairOrParent) {
  const std::int64_t food = add_category("Food");
  const std::int64_t existing_dining = add_category("Dining", food);
  struct Case {
    const char* name;
    json paths;
    json categories;
    std::map<std::string, std::string> created;  // besides Food and Food:Dining
    std::vector<std::string> answer_keys;
  };
  // In the first case Auto has a hint of its own, income, which beats the expense found for the
  // whole path. With Travel the hint names just the leaf, and the untrimmed path does not match it
  // as a whole, so Travel falls back to expense while Air gets income.
  const std::vector<Case> cases = {
      {"a file definition types the leaf and, under its own prefix, the parent",
       {"Auto:Fuel"}, {def("auto:fuel", "expense"), def("Auto", "income")},
       {{"Auto", "income 1 0"}, {"Auto:Fuel", "expense 1 0"}}, {"Auto:Fuel"}},
      {"a child without a hint takes its parent's type",
       {"Salary:Bonus"}, {def("Salary", "income")},
       {{"Salary", "income 1 0"}, {"Salary:Bonus", "income 1 0"}}, {"Salary:Bonus"}},
      {"segments are trimmed and looked up by their trimmed prefix",
       {" Travel : Air "}, {def("travel:air", "income")},
       {{"Travel", "expense 1 0"}, {"Travel:Air", "income 1 0"}}, {" Travel : Air "}},
      {"no definitions: expense", {"Gifts::Cards"}, nullptr, {{"Gifts", "expense 1 0"}, {"Gifts:Cards", "expense 1 0"}},
       {"Gifts::Cards"}},
      {"existing paths in another case create nothing", {"food:DINING", "FOOD"}, json::array(), {},
       {"FOOD", "food:DINING"}},
      {"blank, colon-only and account paths are skipped", {"", "  ", " : ", "[Checking]"}, json::array(), {}, {}},
      {"a shared new parent is created once", {"Home:Rent", "home:Repairs", "Home:Rent"}, json::array(),
       {{"Home", "expense 1 0"}, {"Home:Rent", "expense 1 0"}, {"Home:Repairs", "expense 1 0"}},
       {"Home:Rent", "home:Repairs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one ledger, so what an earlier case created is removed here. Food and Dining
    // stay and keep their ids, which the check after the loop relies on.
    exec("DELETE FROM categories WHERE id NOT IN (?1, ?2)", {food, existing_dining});
    json args = {{"paths", c.paths}};
    // A null in the table leaves the argument out, while an empty array is sent as it is; both
    // must work as having no hints.
    if (!c.categories.is_null()) args["categories"] = c.categories;
    const json answer = ok("create_import_categories", args);
    std::map<std::string, std::string> expected = {{"Food", "expense 1 0"}, {"Food:Dining", "expense 1 0"}};
    expected.insert(c.created.begin(), c.created.end());
    EXPECT_EQ(expected, tree());
    std::vector<std::string> keys;
    for (const auto& [key, id] : answer.items()) keys.push_back(key);
    // json keeps object keys sorted, so "FOOD" comes before "food:DINING" whatever order was sent.
    // The keys are the paths as sent, spaces included; skipped paths have no key, and a path sent
    // twice has one.
    EXPECT_EQ(c.answer_keys, keys);
  }
  // Each answer is the deepest category of its path, found or created.
  const json answer = ok("create_import_categories", json{{"paths", {"food:dining", "Food:Snacks"}}});
  EXPECT_EQ(existing_dining, answer["food:dining"].get<std::int64_t>());
  EXPECT_EQ(id_of("Snacks"), answer["Food:Snacks"].get<std::int64_t>());
}

TEST_F(ImportCategoryCommands, ThePairsOwnTypeLooksUpTheWholePathKey) {
  // "food : dining" is no key of the hint, so the pair has no type; the
  // segment walk still finds the hint under the prefix "food:dining".
  ok("create_import_categories",
     json{{"paths", {"Food : Dining", "Work:Pay"}}, {"categories", {def("food:dining", "income"), def("work:pay", "income")}}});
  // Work has no hint of its own: it is income because "Work:Pay" matches a hint as a whole and
  // that type also reaches the new parent. "Food : Dining" has no such match, so Food stays
  // expense and just Dining becomes income.
  EXPECT_EQ((std::map<std::string, std::string>{{"Food", "expense 1 0"},
                                                {"Food:Dining", "income 1 0"},
                                                {"Work", "income 1 0"},
                                                {"Work:Pay", "income 1 0"}}),
            tree());
}

TEST_F(ImportCategoryCommands, ACategoryListCreatesEachDefinitionWithItsOwnType) {
  const json answer = ok("create_import_category_list",
                         json{{"categories", {def("Salary", "income", true), def("Salary:Tips"), def("Rent", "expense"),
                                              def("[Savings]", "income")}}});
  // Four definitions give three answers because the bracketed one names an account and is skipped.
  // Tips has no type and takes income from Salary. Salary was sent with taxRelevant true yet reads
  // back as 0, since creating a category does not set the flag.
  EXPECT_EQ(3u, answer.size());
  EXPECT_EQ((std::map<std::string, std::string>{
                {"Rent", "expense 1 0"}, {"Salary", "income 1 0"}, {"Salary:Tips", "income 1 0"}}),
            tree());
}

// The valid definition comes first, so an empty tree shows that a failure further down the list
// also undoes what came before it.
TEST_F(ImportCategoryCommands, ABadTypeLeavesNothingWritten) {
  const testing::Answer a = call("create_import_category_list",
                                 json{{"categories", {def("Fine", "income"), def("Odd", "sideways")}}});
  EXPECT_FALSE(a.ok);
  // rfind from position 0 returns 0 just when the text starts with the prefix; the rest of the
  // message is left open.
  EXPECT_EQ(0, a.error().rfind("Database error: ", 0)) << a.error();
  EXPECT_TRUE(tree().empty());
}

TEST_F(ImportCategoryCommands, ADeletedCategoryComesBackWithItsAncestorsInsteadOfADoubleOrAHiddenId) {
  const std::int64_t auto_id = add_category("Auto");
  const std::int64_t fuel = add_category("Fuel", auto_id);
  const std::int64_t kept = add_category("Kept");
  exec("UPDATE categories SET is_active = 0 WHERE id IN (?1, ?2)", {auto_id, fuel});
  const json answer = ok("create_import_categories", json{{"paths", {"auto:fuel:premium", "Kept"}}});
  EXPECT_EQ(kept, answer["Kept"].get<std::int64_t>());
  // The path was sent in lower case, yet the new leaf hangs under the old Fuel row, so the
  // inactive ancestors were found and switched on again, not created anew.
  EXPECT_EQ(fuel, query_int("SELECT parent_id FROM categories WHERE name = 'premium'"));
  EXPECT_EQ((std::map<std::string, std::string>{{"Auto", "expense 1 0"},
                                                {"Auto:Fuel", "expense 1 0"},
                                                {"Auto:Fuel:premium", "expense 1 0"},
                                                {"Kept", "expense 1 0"}}),
            tree());

  // A deleted leaf whose parent stays active maps to itself, active again.
  exec("UPDATE categories SET is_active = 0 WHERE name = 'premium'");
  const json again = ok("create_import_categories", json{{"paths", {"Auto:Fuel:PREMIUM"}}});
  EXPECT_EQ(id_of("premium"), again["Auto:Fuel:PREMIUM"].get<std::int64_t>());
  // Three categories were active before this call, so 4 means premium was switched back on. The id
  // check before it ties the answer to the old row.
  EXPECT_EQ(4, query_int("SELECT count(*) FROM categories WHERE is_active = 1"));
}

TEST_F(ImportCategoryCommands, TaxFlagsCountOnlyCategoriesSwitchedFromZeroToOne) {
  const std::int64_t medical = add_category("Medical");
  const std::int64_t food = add_category("Food");
  add_category("Dining", food);
  struct Case {
    json paths;
    std::int64_t changed;
  };
  // The order matters, as flags set by one case are still set in the next. "Medical" and "medical
  // " are the same category and count once, and repeating them changes 0 because the flag is
  // already 1. The three spellings of Food:Dining also count once.
  const std::vector<Case> cases = {
      {{"Medical", "medical ", "Unknown"}, 1},
      {{"Medical", "medical ", "Unknown"}, 0},
      {{"Food : Dining", "[Food]", "", "Food:Dining", "FOOD:DINING"}, 1},
      {json::array(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.dump());
    EXPECT_EQ(c.changed, ok("apply_import_category_tax_flags", json{{"paths", c.paths}}).get<std::int64_t>());
  }
  EXPECT_EQ(1, query_int("SELECT tax_relevant FROM categories WHERE id = ?1", {medical}));
  // Flagging Dining must not spread to its parent, and "[Food]" is an account, not the category
  // Food.
  EXPECT_EQ(0, query_int("SELECT tax_relevant FROM categories WHERE id = ?1", {food}));
  EXPECT_EQ(1, query_int("SELECT tax_relevant FROM categories WHERE name = 'Dining'"));
}

}  // namespace
}  // namespace quillora::commands
