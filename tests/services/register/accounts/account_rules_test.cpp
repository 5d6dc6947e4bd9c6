// Rules of the account service that need no ledger.
#include <gtest/gtest.h>

#include "services/register/accounts/account_create.h"
#include "services/register/accounts/account_lifecycle.h"
#include "services/register/accounts/account_update.h"

namespace quillora::services::accounts {
namespace {

TEST(ValidateAccountType, AcceptsExactlyTheFiveWords) {
  for (const char* good : {"checking", "savings", "credit_card", "investment", "loan"}) {
    EXPECT_TRUE(validate_account_type(good).ok()) << good;
  }
  // Most entries are one slip away from a valid word: a capital, a space at either end, or a space
  // for the underscore. Refusing them shows that the input is neither trimmed nor folded.
  for (const char* bad : {"Checking", " savings", "loan ", "credit card", "brokerage", ""}) {
    auto r = validate_account_type(bad);
    ASSERT_FALSE(r.ok()) << bad;
    // The word is repeated exactly as given, so for the empty string the message ends right after
    // the colon and space.
    EXPECT_EQ(r.error().display(), std::string("Validation error: Invalid account type: ") + bad);
  }
}

TEST(EnsureUniqueAccountIds, RefusesEmptyAndFirstRepeat) {
  EXPECT_EQ(ensure_unique_account_ids({}).error().display(), "Validation error: No accounts to reorder");
  EXPECT_EQ(ensure_unique_account_ids({3, 7, 3}).error().display(),
            "Validation error: Duplicate account id in reorder: 3");
  // Both ids occur twice, but going left to right the second 2 is met before the second 1, so 2 is
  // named.
  EXPECT_EQ(ensure_unique_account_ids({1, 2, 2, 1}).error().display(),
            "Validation error: Duplicate account id in reorder: 2");
  EXPECT_TRUE(ensure_unique_account_ids({7, 3, 9}).ok());
}

TEST(AccountTypeLock, MessageIsTheFixedText) {
  // Written out in full because this text reaches the caller as the validation message when a type
  // change is refused.
  EXPECT_EQ(kAccountTypeLockMessage,
            "This account already has history (transactions, holdings, or loan terms), so its type can't be changed. "
            "Create a new account with the right type instead.");
}

}  // namespace
}  // namespace quillora::services::accounts
