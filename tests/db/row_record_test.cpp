/*
 * Runs literal SELECT statements against a temporary database and checks how each result row
 * becomes a struct. The struct's visitor template pairs camelCase keys with members, and
 * RecordReader looks each key up under its snake_case column name unless an override names another
 * column or marks the field as having none. The fixture's query helper hands back either the
 * mapped rows or an error, so the tests check the values in the first case and the exact error
 * text in the second.
 */
#include "db/row_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace quillora::db {
namespace {

struct Sample {
  int64_t id = 0;
  std::string display_name;
  std::optional<double> credit_limit;
  int32_t sort_order = -1;
  std::vector<int64_t> tags;  // never a column
  // The keys are camelCase while the queries alias their columns in snake_case, so "displayName"
  // is read from display_name. A NULL credit_limit becomes nullopt because that field goes through
  // optional().
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("displayName", display_name);
    v.optional("creditLimit", credit_limit);
    v.required("sortOrder", sort_order);
    v.defaulted("tags", tags);
  }
};

class RowRecordTest : public ::testing::Test {
 protected:
  RowRecordTest() : db_(testing::open_test_database(dir_ / "rows.db", std::nullopt, 0)) {}

  // The reader is captured by reference, so a temporary RecordReader passed by a test works only
  // because the query finishes within the same call.
  template <class F>
  auto rows(std::string_view sql, F&& reader) {
    return with_conn_mut(*db_, [&](Connection& c) { return c.query_map(sql, {}, reader); });
  }

  // Must stay declared before db_: the constructor builds the database path from it, and reverse
  // destruction closes the database before the directory object goes away.
  testing::TempDir dir_;
  std::unique_ptr<Database> db_;
};

TEST(SnakeCase, OfKeys) {
  static const struct {
    const char* key;
    const char* column;
  } cases[] = {
      {"id", "id"},
      {"accountType", "account_type"},
      {"accountNumberMasked", "account_number_masked"},
      {"ofxAcctId", "ofx_acct_id"},
      {"balanceThroughToday", "balance_through_today"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(snake_case(c.key), c.column) << c.key;
    EXPECT_TRUE(is_snake_case_of(c.column, c.key)) << c.key;
  }
  // Near misses of account_type: no underscore, last letter missing, trailing underscore, a
  // capital, and a doubled underscore.
  for (const char* other : {"accounttype", "account_typ", "account_type_", "Account_type", "account__type"}) {
    EXPECT_FALSE(is_snake_case_of(other, "accountType")) << other;
  }
}

TEST_F(RowRecordTest, ReadsByNameInAnyColumnOrder) {
  const RecordReader<Sample> read{{"tags", kNotAColumn}};
  // A UNION ALL takes its column names from the first SELECT, so the second row's 4, 'C', 2.5, 9
  // lands as sort_order 4 and id 9.
  auto got = rows(
      "SELECT 3 AS sort_order, 'B' AS display_name, NULL AS credit_limit, 2 AS id "
      "UNION ALL SELECT 4, 'C', 2.5, 9",
      read);
  ASSERT_TRUE(got.ok()) << got.error().display();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].id, 2);
  EXPECT_EQ((*got)[0].display_name, "B");
  EXPECT_EQ((*got)[0].credit_limit, std::nullopt);
  EXPECT_EQ((*got)[0].sort_order, 3);
  EXPECT_EQ((*got)[1].id, 9);
  EXPECT_EQ((*got)[1].credit_limit, std::optional<double>(2.5));
  EXPECT_TRUE((*got)[1].tags.empty());
}

TEST_F(RowRecordTest, AnOverrideNamesTheColumn) {
  // credit_limit arrives as the integer 1 and must still fill the double field.
  auto got = rows("SELECT 1 AS ident, 'A' AS display_name, 1 AS credit_limit, 0 AS sort_order",
                  RecordReader<Sample>{{"id", "ident"}, {"tags", kNotAColumn}});
  ASSERT_TRUE(got.ok()) << got.error().display();
  EXPECT_EQ(got->at(0).id, 1);
  EXPECT_EQ(got->at(0).credit_limit, std::optional<double>(1));
}

TEST_F(RowRecordTest, FailuresAreDatabaseErrors) {
  // sort_order is an int32_t, so 2147483648 and -2147483649 each lie one step outside its range.
  // The index in the messages is the zero-based position in the SELECT list, which makes
  // sort_order 3.
  static const struct {
    const char* sql;
    const char* error;
  } cases[] = {
      {"SELECT 1 AS id, 0 AS sort_order, NULL AS credit_limit", "Database error: Invalid column name: display_name"},
      {"SELECT 1 AS id, 'A' AS display_name, NULL AS credit_limit, 2147483648 AS sort_order",
       "Database error: Integral value out of range at index 3: 2147483648"},
      {"SELECT 1 AS id, 'A' AS display_name, NULL AS credit_limit, -2147483649 AS sort_order",
       "Database error: Integral value out of range at index 3: -2147483649"},
      {"SELECT 'x' AS id, 'A' AS display_name, NULL AS credit_limit, 0 AS sort_order",
       "Database error: Invalid column type Text at index: 0, name: id"},
  };
  for (const auto& c : cases) {
    auto got = rows(c.sql, RecordReader<Sample>{{"tags", kNotAColumn}});
    ASSERT_FALSE(got.ok()) << c.sql;
    EXPECT_EQ(got.error().display(), c.error) << c.sql;
  }
  // Without the kNotAColumn override the read fails even though a tags column is present.
  auto unreadable = rows("SELECT 1 AS id, 'A' AS display_name, NULL AS credit_limit, 0 AS sort_order, 1 AS tags",
                         RecordReader<Sample>());
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().display(), "Database error: No column can hold the field `tags`");
}

}  // namespace
}  // namespace quillora::db
