/*
 * Turns a downloaded SimpleFIN account set into ledger rows and moves existing connections to a
 * new sealed Access URL. The number and date readers feed the opening seed, which save_links
 * writes for a new account beside the transactions the seed was computed from. The form checks
 * touch no database; save_links repeats the link checks as the first step of its transaction, then
 * handles the mappings one by one. Re-linking takes two steps: query_relink_targets counts the
 * matching rows, and store_relinked_token fails when its update reaches a different number than
 * expected. The functions share no state beyond the database behind the connection passed in.
 */
#include "services/bank/simplefin/simplefin.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <set>
#include <string>

#include "db/money.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "services/register/accounts/account_create.h"
#include "services/bank/bank_sync/landing.h"
#include "services/bank/bank_sync/simplefin_apply.h"

namespace quillora::services::simplefin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "x, y, z" for a list of connection ids as plain "?" placeholders.
std::string placeholders(std::size_t n) {
  // Only the number of ids enters the SQL text while the ids themselves are bound as parameters:
  // three ids give "?,?,?".
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

// Only an active connection blocks an account, so one whose connections are all inactive can be
// linked again. The account's name is fetched for the error message.
constexpr std::string_view kAccountTaken =
    "SELECT a.name FROM bank_connections bc\n"
    "                 JOIN accounts a ON a.id = bc.account_id\n"
    "                 WHERE bc.account_id = ?1 AND bc.is_active = 1\n"
    "                 LIMIT 1";

constexpr std::string_view kRemoteTaken =
    "SELECT a.name FROM bank_connections bc\n"
    "                 JOIN accounts a ON a.id = bc.account_id\n"
    "                 WHERE bc.simplefin_remote_id = ?1 AND bc.is_active = 1\n"
    "                 LIMIT 1";

constexpr std::string_view kInsertSeed =
    "INSERT INTO transactions\n"
    "             (account_id, date, payee, memo, amount, status, source, transfer_account_name)\n"
    "         VALUES (?1, ?2, 'Opening Balance', 'Initial account balance', ?3, 'cleared', 'manual',\n"
    "                 'Opening Balance')";

// Setting is_active to 1 makes the new row match the two queries above, which is how a later save
// sees that the account and the remote id are taken.
constexpr std::string_view kInsertConnection =
    "INSERT INTO bank_connections\n"
    "                     (account_id, provider, simplefin_token_enc, simplefin_remote_id, is_active)\n"
    "                     VALUES (?1, 'simplefin', ?2, ?3, 1)";

// The day before a "%Y-%m-%d" date, when it reads as one.
std::optional<std::string> day_before(std::string_view date) {
  // Going through sys_days lets the calendar borrow across months and years: 2024-03-01 gives
  // 2024-02-29. The day before 0001-01-01 falls in year 0 and gives none.
  const auto ymd = platform::parse_ymd(date);
  if (!ymd) return std::nullopt;
  const date::year_month_day before{date::sys_days(*ymd) - date::days{1}};
  if (!before.ok() || static_cast<int>(before.year()) < 1) return std::nullopt;
  return platform::format_ymd(before);
}

}  // namespace

std::vector<ClaimedAccount> claimed_accounts(const std::vector<SimpleFinAccount>& accounts) {
  std::vector<ClaimedAccount> out;
  out.reserve(accounts.size());
  for (const SimpleFinAccount& a : accounts) {
    // The balance stays text here, so one that parse_simplefin_number can't read is still offered.
    // The transaction count includes pending ones, which the opening seed leaves out.
    out.push_back({a.id, a.org.name, a.name, a.balance, a.currency, static_cast<std::int64_t>(a.transactions.size()),
                   static_cast<std::int64_t>(a.holdings.size())});
  }
  return out;
}

// Walks the whole text against the accepted grammar first and converts only afterwards, because
// from_chars alone would take "inf" and "nan" and would stop quietly at the comma of "1,234.50".
std::optional<double> parse_simplefin_number(std::string_view text) {
  const std::string_view t = platform::trim_white_space(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  const std::size_t mantissa_start = i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while a lone sign or
  // point gives none.
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t exp_digits_start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == exp_digits_start) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // from_chars rejects a leading '+', so it gets the text without its sign and the sign is put
  // back at the end. A second sign, as in "--5", has already failed for want of digits.
  const std::string_view unsigned_text = t.substr(mantissa_start);
  double value = 0;
  const auto [end, ec] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value,
                                         std::chars_format::general);
  // On this error from_chars leaves `value` untouched, so the direction has to be worked out from
  // the text.
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports both ways out of range; only too large is refused.
    const std::string_view mantissa = t.substr(mantissa_start, mantissa_end - mantissa_start);
    // A mantissa of zeros is zero whatever its exponent, and it has no first significant digit for
    // the steps below to find.
    const bool any_nonzero = mantissa.find_first_of("123456789") != std::string_view::npos;
    if (!any_nonzero) return negative ? -0.0 : 0.0;
    long long exponent = 0;
    if (mantissa_end < t.size()) {
      std::string_view e = t.substr(mantissa_end + 1);
      const bool neg_exp = !e.empty() && e[0] == '-';
      if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
      // The cap keeps a long run of exponent digits from overflowing; a thousand million is
      // already far outside the range of a double.
      for (char c : e) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
      if (neg_exp) exponent = -exponent;
    }
    // The decimal order of the first significant digit.
    const std::size_t first = mantissa.find_first_of("123456789");
    const std::size_t point = mantissa.find('.');
    const long long whole = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    const long long f = static_cast<long long>(first);
    // The order is the power of ten just above the value. "123.4e400" has its first digit at 0 and
    // three whole digits, so 3 + 400 = 403, too large. "0.001e-400" has its first digit at 4 and
    // one whole digit; the added 1 makes up for the point's own place, so 1 - 4 + 1 - 400 = -402,
    // an underflow.
    const long long order = (f < whole ? whole - f : whole - f + 1) + exponent;
    if (order > 0) return std::nullopt;
    return negative ? -0.0 : 0.0;
  }
  if (ec != std::errc() || end != unsigned_text.data() + unsigned_text.size() || !db::within_money_bound(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// The date depends on the machine's time zone: 1704067200 is 2024-01-01 in UTC but 2023-12-31 in
// New York. The range is checked before the conversion, so local_time sees only instants whose
// local year has at most four digits.
Result<std::string> format_epoch_date(std::int64_t unix_seconds) {
  // Years 1 to 9999 in any zone: a day's margin on each side of the range.
  constexpr std::int64_t kMin = -62135596800 + 86400;  // 0001-01-02T00:00:00Z
  constexpr std::int64_t kMax = 253402300799 - 86400;  // 9999-12-30T23:59:59Z
  if (unix_seconds < kMin || unix_seconds > kMax) {
    return AppError::parse("Invalid unix timestamp: " + std::to_string(unix_seconds));
  }
  const std::tm local = platform::local_time(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)));
  // std::tm counts years from 1900 and months from 0.
  const date::year_month_day ymd{date::year{local.tm_year + 1900}, date::month{static_cast<unsigned>(local.tm_mon + 1)},
                                 date::day{static_cast<unsigned>(local.tm_mday)}};
  return platform::format_ymd(ymd);
}

// The seed is the reported balance less the sum of the counted transactions. With a balance of
// "100.00" and amounts of 30 and -50 the sum is -20 and the seed 120, since 120 + 30 - 50 = 100.
std::optional<OpeningSeed> simplefin_opening_seed(std::string_view account_type, const SimpleFinAccount& account,
                                                  std::string_view today) {
  if (account_type == "investment") return std::nullopt;
  const std::optional<double> balance = parse_simplefin_number(account.balance);
  if (!balance) return std::nullopt;
  double sum = 0;
  std::optional<std::string> earliest;
  for (const SimpleFinTransaction& t : account.transactions) {
    if (t.pending) continue;
    const std::optional<double> amount = parse_simplefin_number(t.amount);
    if (!amount) continue;
    // The date is read before the amount is added, so a transaction counts toward both the sum and
    // the earliest date or toward neither.
    auto date = format_epoch_date(t.posted);
    if (!date.ok()) continue;
    sum += *amount;
    // Year-first dates of fixed width compare as text in calendar order.
    if (!earliest || *date < *earliest) earliest = *date;
  }
  const double amount = *balance - sum;
  // Adding doubles leaves tiny remainders, such as about 5.6e-17 for 0.1 + 0.2 - 0.3, which must
  // not become an opening transaction.
  if (!std::isfinite(amount) || std::abs(amount) < 0.005) return std::nullopt;
  // Today also serves when the earliest date has no day before it within year 1.
  std::optional<std::string> date = earliest ? day_before(*earliest) : std::nullopt;
  return OpeningSeed{date ? *date : std::string(today), amount};
}

// A mapping with neither a local account nor a new one is a skip and passes both loops.
Result<void> check_mappings(const std::vector<SimpleFinMapping>& mappings) {
  for (const SimpleFinMapping& m : mappings) {
    if (!m.create_new) continue;
    // save_links looks at the local account first, so a mapping with both would link it and
    // silently drop the new account.
    if (m.local_account_id) {
      return AppError::validation("A mapping can't both target an existing account and create a new one. Pick one.");
    }
    if (platform::trim_white_space(m.create_new->name).empty()) {
      return AppError::validation("Account name cannot be empty");
    }
    QTRY(accounts::validate_account_type(m.create_new->account_type));
  }
  std::set<std::int64_t> seen;
  for (const SimpleFinMapping& m : mappings) {
    // insert reports false for an id already in the set, so targets 7, 9, 7 fail at the third
    // mapping. Skips and new accounts have no local id and are passed over.
    if (m.local_account_id && !seen.insert(*m.local_account_id).second) {
      return AppError::validation(
          "Two remote accounts are mapped to the same local account. Each local account can link to only one "
          "connection. Map them to different accounts or skip one.");
    }
  }
  return {};
}

// Two separate loops let a taken local account anywhere in the list be reported before a taken
// remote one.
Result<void> ensure_not_connected(db::Connection& conn, const std::vector<SimpleFinMapping>& mappings) {
  const auto name_of = [](const db::Row& r) { return r.get<std::string>(0); };
  for (const SimpleFinMapping& m : mappings) {
    if (!m.local_account_id) continue;
    const auto taken = QTRY(conn.query_optional(kAccountTaken, {*m.local_account_id}, name_of));
    if (taken) {
      return AppError::validation("\"" + *taken +
                                  "\" is already connected to a bank. Delete its existing connection first, or map "
                                  "this remote account elsewhere.");
    }
  }
  for (const SimpleFinMapping& m : mappings) {
    // A skipped mapping creates no connection, so its remote account may already be linked.
    if (!m.local_account_id && !m.create_new) continue;
    const auto taken = QTRY(conn.query_optional(kRemoteTaken, {m.remote_id}, name_of));
    if (taken) {
      return AppError::validation("That bank account is already connected to \"" + *taken +
                                  "\". Delete that connection first, or map a different remote account.");
    }
  }
  return {};
}

Result<void> check_remote_ids(const std::vector<SimpleFinMapping>& mappings,
                              const std::vector<SimpleFinAccount>& accounts) {
  // Skipped mappings are checked too: an unknown id fails the save even where nothing would be
  // linked.
  std::set<std::string, std::less<>> ids;
  for (const SimpleFinAccount& a : accounts) ids.insert(a.id);
  for (const SimpleFinMapping& m : mappings) {
    if (!ids.contains(m.remote_id)) {
      return AppError::validation("Mapping references unknown remote account id: " + m.remote_id);
    }
  }
  return {};
}

Result<SavedLinks> save_links(db::Connection& writer, const std::vector<SimpleFinMapping>& mappings,
                              const std::vector<SimpleFinAccount>& accounts,
                              const std::vector<unsigned char>& sealed_access_url, std::string_view today) {
  return writer.transaction([&](db::Connection& tx) -> Result<SavedLinks> {
    // This must come before the first insert: the rows added below are active and would make the
    // check fail on its own mappings. Running it inside the transaction also catches a link made
    // since an earlier check.
    QTRY(ensure_not_connected(tx, mappings));
    SavedLinks saved;
    for (const SimpleFinMapping& m : mappings) {
      std::int64_t target = 0;
      // The rows a new account's seed counted, landed now: the first sync's
      // window may not reach them (it starts later, or the claim's window
      // reached further), and seed plus rows must come to the bank's balance.
      const SimpleFinAccount* landed = nullptr;
      if (m.local_account_id) {
        target = *m.local_account_id;
      } else if (m.create_new) {
        const SimpleFinAccount* remote = nullptr;
        for (const SimpleFinAccount& a : accounts) {
          if (a.id == m.remote_id) {
            remote = &a;
            break;
          }
        }
        if (!remote) return AppError::validation("Mapping references unknown remote account id: " + m.remote_id);
        accounts::NewAccount account;
        account.name = std::string(platform::trim_white_space(m.create_new->name));
        account.account_type = m.create_new->account_type;
        account.institution = remote->org.name;
        target = QTRY(accounts::insert_account(tx, account));
        const auto seed = simplefin_opening_seed(m.create_new->account_type, *remote, today);
        if (seed) {
          QTRY(tx.execute(kInsertSeed, {target, seed->date, seed->amount}));
        } else {
          // The remote id and the balance stay out: the log carries no ledger content.
          logging::warn(kLogTarget,
                        "No opening-balance seed written: an investment account, an unparseable reported balance, or "
                        "a seed that rounded to zero account_id={} account_type={}",
                        target, logging::kind(m.create_new->account_type));
        }
        // This test is wider than having a seed. With a balance of 50.00 and a single deposit of
        // 50 the seed rounds to zero, yet the deposit must still land for the account to reach 50.
        if (m.create_new->account_type != "investment" && parse_simplefin_number(remote->balance)) landed = remote;
        saved.created_accounts.push_back(target);
      } else {
        // Skips add no id, so connection_ids can be shorter than the mappings.
        continue;  // a skip
      }
      QTRY(tx.execute(kInsertConnection, {target, db::Blob(sealed_access_url), m.remote_id}));
      // The id has to be read right after the insert, because the steps below may insert rows of
      // their own.
      saved.connection_ids.push_back(tx.last_insert_rowid());
      // Earlier feed ids are retired before the new rows land, so the retirement can't touch the
      // rows this save brings in.
      QTRY(bank_sync::mark_prior_feed_ids_legacy(tx, target));
      if (landed) QTRY(bank_sync::land_simplefin_transactions(tx, target, *landed));
    }
    return saved;
  });
}

// The database returns each matching row once, so ids 4, 4, 9 count as two. A row with a NULL
// remote id is counted in simplefin_rows but adds nothing to remote_ids.
Result<RelinkTargets> query_relink_targets(db::Connection& conn, const std::vector<std::int64_t>& connection_ids) {
  RelinkTargets out;
  if (connection_ids.empty()) return out;
  const std::string sql =
      "SELECT id, simplefin_remote_id FROM bank_connections\n"
      "                 WHERE id IN (" +
      placeholders(connection_ids.size()) + ") AND provider = 'simplefin'";
  db::Params params(connection_ids.begin(), connection_ids.end());
  const auto rows = QTRY(conn.query_map(sql, params, [](const db::Row& r) {
    return r.is_null(1) ? std::optional<std::string>() : std::optional<std::string>(r.get<std::string>(1));
  }));
  out.simplefin_rows = static_cast<std::int64_t>(rows.size());
  for (const auto& remote : rows) {
    if (remote) out.remote_ids.push_back(*remote);
  }
  return out;
}

// The WHERE clause is the same as in query_relink_targets, so for the same ids both count alike,
// repeated ids included. If one of three connections is deleted in between, 2 rows change against
// 3 expected and the update is undone.
Result<void> store_relinked_token(db::Connection& writer, const std::vector<unsigned char>& sealed_access_url,
                                  const std::vector<std::int64_t>& connection_ids, std::int64_t expected_rows) {
  const std::string sql =
      "UPDATE bank_connections\n"
      "                 SET simplefin_token_enc = ?,\n"
      "                     last_sync_status = NULL,\n"
      "                     last_sync_error = NULL,\n"
      "                     last_sync_warning_count = 0\n"
      "                 WHERE id IN (" +
      placeholders(connection_ids.size()) + ") AND provider = 'simplefin'";
  db::Params params;
  // The blob goes first because the placeholders are numbered from left to right and the SET
  // clause stands before the id list.
  params.emplace_back(db::Blob(sealed_access_url));
  for (std::int64_t id : connection_ids) params.emplace_back(id);
  return writer.transaction([&](db::Connection& tx) -> Result<void> {
    const std::int64_t changed = QTRY(tx.execute(sql, params));
    if (changed != expected_rows) {
      return AppError::validation(
          "The connections changed while re-linking; nothing was saved. Get a new setup token and try again.");
    }
    return {};
  });
}

}  // namespace quillora::services::simplefin
