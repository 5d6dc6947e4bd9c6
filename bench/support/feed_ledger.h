// The register the bank-feed benchmarks (the sync and the match review) lay
// their feeds beside: kFeedAccounts checking accounts and kFeedRows cleared
// rows from 2015-01-01 on. Account 1 holds the first kFeedAccountRows, 16 a
// day; the other accounts share the rest, 40 a day. Every third row is a
// payment of -12.34 less its day's offset mod 100, each row's payee one of 300.
#pragma once

#include <date/date.h>

#include <cstdint>
#include <string>

#include "db/connection.h"
#include "error/result.h"
#include "platform/calendar.h"

namespace quillora::bench {

inline constexpr int kFeedAccounts = 8;
inline constexpr int kFeedRows = 200000;
inline constexpr int kFeedAccountRows = 60000;  // account 1

// The day `offset` days after the register's first.
inline std::string feed_day(int offset) {
  const date::year_month_day start{date::year{2015}, date::month{1}, date::day{1}};
  return platform::format_ymd(date::year_month_day{date::sys_days(start) + date::days{offset}});
}

// The accounts and the register rows, on a connection in a transaction.
inline Result<void> fill_feed_register(db::Connection& c) {
  for (int a = 1; a <= kFeedAccounts; ++a) {
    QTRY(c.execute("INSERT INTO accounts (name, account_type) VALUES (?1, 'checking')",
                   {"Account " + std::to_string(a)}));
  }
  db::Statement insert = QTRY(c.prepare(
      "INSERT INTO transactions (account_id, date, payee, amount, status) VALUES (?1, ?2, ?3, ?4, 'cleared')"));
  for (int i = 0; i < kFeedRows; ++i) {
    const bool first = i < kFeedAccountRows;
    const int64_t account = first ? 1 : 2 + (i - kFeedAccountRows) % (kFeedAccounts - 1);
    const int d = first ? i / 16 : (i - kFeedAccountRows) / 40;
    QTRY(insert.execute({account, feed_day(d), "Payee " + std::to_string(d % 300),
                         i % 3 == 0 ? -12.34 - (d % 100) : 250.0 - i % 100}));
  }
  return {};
}

// `count` payee rules: "MERCHANT k STORE" names payee "Merchant k".
inline Result<void> add_merchant_rules(db::Connection& c, int count) {
  db::Statement rule = QTRY(c.prepare(
      "INSERT INTO payee_rules (match_pattern, canonical_payee, priority, is_auto) VALUES (?1, ?2, ?3, ?4)"));
  for (int k = 0; k < count; ++k) {
    QTRY(rule.execute({"MERCHANT " + std::to_string(k) + " STORE", "Merchant " + std::to_string(k), k % 3, k % 2}));
  }
  return {};
}

// The rules' lookup of one bank text as bare SQL: the payee of the first rule
// whose pattern the text contains.
inline constexpr const char* kBareRuleLookup =
    "SELECT canonical_payee FROM payee_rules WHERE match_type = 'contains' AND lower(?1) LIKE ('%' || "
    "replace(replace(replace(lower(match_pattern), '\\', '\\\\'), '%', '\\%'), '_', '\\_') || '%') ESCAPE '\\' "
    "ORDER BY priority DESC, length(match_pattern) DESC, id ASC LIMIT 1";

}  // namespace quillora::bench
