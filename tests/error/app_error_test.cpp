/*
 * Checks the text shown for each kind of application error, then how QTRY carries an error out
 * through nested functions that return Result.
 */
#include "error/app_error.h"

#include <gtest/gtest.h>

#include "error/result.h"

namespace quillora::error {
namespace {

TEST(AppErrorDisplay, EachFormHasItsPrefixOrFixedText) {
  // The display text leaves some data out: the 2 given to io() and the list of causes given to
  // internal() do not appear. message() adds no prefix, so an empty message displays as an empty
  // string.
  static const struct {
    AppError error;
    const char* display;
  } cases[] = {
      {AppError::database("no such table: x"), "Database error: no such table: x"},
      {AppError::io("No such file or directory", 2), "IO error: No such file or directory"},
      {AppError::invalid_password(), "Invalid password or database is corrupted"},
      {AppError::not_initialized("Database not open"), "Not initialized: Database not open"},
      {AppError::validation("Category name cannot be empty"), "Validation error: Category name cannot be empty"},
      {AppError::not_found("Account 7"), "Not found: Account 7"},
      {AppError::parse("bad date"), "Parse error: bad date"},
      {AppError::encryption("tag mismatch"), "Encryption error: tag mismatch"},
      {AppError::message("Nothing has been changed."), "Nothing has been changed."},
      {AppError::message(""), ""},
      {AppError::internal("top", {"cause one", "cause two"}), "Internal error: top"},
      {AppError::locked(), "Database is locked by another process"},
      {AppError::invalid_password(), "Invalid password or database is corrupted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.display, format_app_error(c.error));
  }
}

Result<int> half(int n) {
  if (n % 2 != 0) return AppError::validation("odd");
  return n / 2;
}

Result<int> quarter(int n) {
  // QTRY yields the value on success; on failure it returns the error from quarter at once, so the
  // second half() is not reached.
  int h = QTRY(half(n));
  return QTRY(half(h));
}

TEST(ResultTry, PropagatesTheFirstError) {
  // 8 halves to 4 and then to 2.
  EXPECT_EQ(2, quarter(8).value());
  // 6 halves to 3, so the first step succeeds and the error comes from the second, half(3).
  auto r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("Validation error: odd", r.error().display());
}

}  // namespace
}  // namespace quillora::error
