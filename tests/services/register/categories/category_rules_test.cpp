/*
 * Feeds name and type pairs to validate_new_category without a database and compares the exact
 * error text, or success where no error is listed.
 */
#include <gtest/gtest.h>

#include "services/register/categories/category_edit.h"

namespace quillora::services::categories {
namespace {

// The pair with both a blank name and a bad type must report the name. Types match exactly, so
// neither a capital nor a leading space is forgiven, and the message repeats the type untrimmed.
TEST(ValidateNewCategory, NameBeforeType) {
  static const struct {
    const char* name;
    const char* type;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"Groceries", "expense", nullptr},
      {"Salary", "income", nullptr},
      {"Moves", "transfer", nullptr},
      {" \t ", "expense", "Validation error: Category name cannot be empty"},
      {" \t ", "Bogus", "Validation error: Category name cannot be empty"},
      {"Food", "Expense", "Validation error: Invalid category type: Expense"},
      {"Food", " income", "Validation error: Invalid category type:  income"},
  };
  for (const auto& c : cases) {
    NewCategory in;
    in.name = c.name;
    in.category_type = c.type;
    auto r = validate_new_category(in);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.name << "/" << c.type;
      EXPECT_EQ(r.error().display(), c.error);
    } else {
      EXPECT_TRUE(r.ok()) << c.name << "/" << c.type;
    }
  }
}

}  // namespace
}  // namespace quillora::services::categories
