/*
 * Runs one bank connection's sync, from reading its stored settings to landing what the bank
 * returned. sync_one_connection loads the connection and its credentials through the guard, then
 * branches on the provider text to the OFX path here or to sync_simplefin. The OFX path checks its
 * inputs, builds and posts a request, confirms the ledger is unchanged, and only then records a
 * failure or applies the parsed statement and recalculates the account. The one LedgerGuard is the
 * state shared by these steps, so it must be passed along and not created anew between them.
 */
#include "services/bank/bank_sync/sync.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/access.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/https_client.h"
#include "platform/secret.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "services/bank/bank_sync/bank_sync.h"
#include "services/bank/bank_sync/landing.h"
#include "services/bank/bank_sync/ofx_apply.h"
#include "services/bank/bank_sync/simplefin_apply.h"
#include "services/import/ofx/client/ofx_client.h"
#include "services/import/ofx/parser.h"
#include "state/app_state.h"

namespace quillora::services::bank_sync {
namespace {

namespace bc = bank_connections;
namespace oc = ofx::client;

// The four-iterator std::equal compares lengths too, so "CREDIT" and "CREDITLINE" differ and
// neither text is read past its end.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Bytes outside a to z are copied unchanged, so the result does not depend on the locale and
// multi-byte UTF-8 text survives.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The missing type is tested first, so a connection without one is requested as a bank account
// even when its account is a credit card. With a type, either "creditline" in any case or a credit
// card account selects the card request; "CHECKING" on an ordinary account stays a bank request.
oc::OfxAccountKind request_kind(const SyncConnection& c) {
  if (!c.ofx_acct_type) return oc::OfxAccountKind::kBank;
  if (equals_ascii_nocase(*c.ofx_acct_type, "CREDITLINE") || c.is_credit_card) return oc::OfxAccountKind::kCreditCard;
  return oc::OfxAccountKind::kBank;
}

// The settings and credentials an OFX request needs, checked for presence
// (an empty text passes) and then for what the connection commands refuse.
struct OfxInputs {
  // The pointers borrow from the SyncConnection and ConnectionCredentials given to ofx_inputs, so
  // both must outlive this record. In a record ofx_inputs returns successfully, none of them is
  // null.
  const std::string* username = nullptr;
  const std::string* password = nullptr;
  const std::string* acct_id = nullptr;
  const std::string* url = nullptr;
  const std::string* org = nullptr;
  const std::string* fid = nullptr;
};

// All presence checks come before the first dereference, and the first one that fails decides the
// message. Account type and bank ID are optional: they are validated when present and their
// absence is no error.
Result<OfxInputs> ofx_inputs(const SyncConnection& c, const bc::ConnectionCredentials& creds) {
  if (!creds.ofx_username) return AppError::validation("Bank connection has no OFX username configured");
  if (!creds.ofx_password) return AppError::validation("Bank connection has no OFX password configured");
  if (!creds.ofx_acct_id) return AppError::validation("Bank connection has no OFX account ID configured");
  if (!c.ofx_url) return AppError::validation("Bank connection has no OFX URL");
  if (!c.ofx_org) return AppError::validation("Bank connection has no OFX org");
  if (!c.ofx_fid) return AppError::validation("Bank connection has no OFX FID");
  OfxInputs in{&creds.ofx_username->str(), &creds.ofx_password->str(), &creds.ofx_acct_id->str(),
               &*c.ofx_url,                &*c.ofx_org,                &*c.ofx_fid};
  QTRY(bc::validate_ofx_url(*in.url));
  if (c.ofx_acct_type) QTRY(bc::validate_ofx_acct_type(*c.ofx_acct_type));
  QTRY(bc::validate_ofx_request_text("username", *in.username));
  QTRY(bc::validate_ofx_request_text("password", *in.password));
  QTRY(bc::validate_ofx_request_text("account number", *in.acct_id));
  QTRY(bc::validate_ofx_request_text("ORG", *in.org));
  QTRY(bc::validate_ofx_request_text("FID", *in.fid));
  if (c.ofx_bank_id) QTRY(bc::validate_ofx_request_text("bank ID", *c.ofx_bank_id));
  return in;
}

// Today and the window's first day, local calendar dates "%Y-%m-%d".
std::pair<std::string, std::string> ofx_dates(std::int64_t days) {
  // The start is derived from the same today that is returned, so a midnight between two clock
  // reads cannot skew the window. The subtraction works on a day count, which carries over month
  // ends: 2 days before 2024-03-01 is 2024-02-28.
  const std::string today = platform::local_today();
  const date::year_month_day t = *platform::parse_ymd(today);
  const date::year_month_day start{date::sys_days(t) - date::days(days)};
  return {platform::format_ymd(start), today};
}

// Answers ledger_changed() when the ledger the sync began on was locked
// while the request was out; the guard's later steps would refuse anyway,
// but a failure must then not be recorded on another ledger either.
Result<void> still_same_ledger(state::LedgerGuard& ledger) {
  // The step itself does nothing; what matters is the check the guard makes on entering with_db.
  return ledger.with_db([](const db::Database&) -> Result<void> { return {}; });
}

Result<SyncResult> sync_ofx(std::int64_t connection_id, const SyncConnection& c,
                            const bc::ConnectionCredentials& creds, std::optional<std::int64_t> days_back,
                            state::LedgerGuard& ledger) {
  // Each QTRY from here to the encoded request returns before anything is posted, which is why
  // none of them records a failure on the connection.
  const OfxInputs in = QTRY(ofx_inputs(c, creds));
  const oc::OfxAccountKind kind = request_kind(c);
  const std::int64_t days = ofx_window_days(days_back, c.last_good_sync);
  const auto [start, today] = ofx_dates(days);
  const std::string dt_client = oc::ofx_timestamp();
  // The type is sent in upper case whatever the stored case, so "savings" goes out as "SAVINGS".
  // Without a type the request's field keeps its default.
  const std::optional<std::string> acct_type =
      c.ofx_acct_type ? std::optional<std::string>(ascii_upper(*c.ofx_acct_type)) : std::nullopt;

  oc::OfxStatementRequest request;
  request.org = *in.org;
  request.fid = *in.fid;
  request.user_id = *in.username;
  request.password = *in.password;
  request.acct_id = *in.acct_id;
  request.dt_start = start;
  request.dt_end = today;
  request.app_id = "QWIN";
  request.app_ver = "2700";
  request.dt_client = dt_client;
  if (c.ofx_bank_id) request.bank_id = *c.ofx_bank_id;
  if (acct_type) request.acct_type = *acct_type;
  request.kind = kind;
  const platform::SecretString text(QTRY(oc::build_ofx_request(request)));
  const platform::SecretString bytes(QTRY(oc::encode_ofx_request(text.str())));

  logging::info(kLogTarget, "Posting OFX statement request connection_id={} kind={} days={}", connection_id,
                logging::kind(oc::ofx_account_kind_name(kind)), days);
  // A server that quotes the request quotes the escaped forms.
  const platform::SecretString user_escaped(oc::escape_ofx_text(*in.username));
  const platform::SecretString password_escaped(oc::escape_ofx_text(*in.password));
  const platform::SecretString acct_escaped(oc::escape_ofx_text(*in.acct_id));
  // These are views into the credentials and the three escaped strings above, which must stay
  // alive until the last call of redacted below.
  const std::array<std::string_view, 6> secrets = {*in.username,        *in.password,           *in.acct_id,
                                                   user_escaped.str(), password_escaped.str(), acct_escaped.str()};
  // The result is held instead of returned at once on failure, because the ledger has to be
  // checked before a network failure may be recorded.
  Result<std::string> body = oc::post_ofx_request(*in.url, bytes.str(), secrets);

  QTRY(still_same_ledger(ledger));
  // Whatever the bank sends back may quote the request: its texts are stored
  // and shown only with the credentials taken out.
  const auto redacted = [&](std::string_view text) { return platform::redact_reason(text, *in.url, secrets); };
  if (!body.ok()) {
    record_sync_failure(ledger.lazy(), connection_id, "error", redacted("network: " + body.error().display()));
    return std::move(body).error();
  }
  Result<ofx::OfxStatement> statement = ofx::parse_ofx(body.value());
  if (!statement.ok()) {
    const std::string text = redacted(statement.error().display());
    record_sync_failure(ledger.lazy(), connection_id, "parse_error", "parse: " + text);
    return AppError::parse(redacted(statement.error().detail()));
  }
  // Redacted before either use: the message may be recorded as a failure just below, or travel on
  // with the statement to the applier.
  if (statement->status_message) statement->status_message = redacted(*statement->status_message);
  // A missing status code passes like 0, so only an explicit non-zero code refuses the statement.
  // Code 2000 without a message is recorded as "OFX status code 2000".
  if (statement->status_code && *statement->status_code != 0) {
    const std::string message = statement->status_message
                                    ? *statement->status_message
                                    : fmt::format("OFX status code {}", *statement->status_code);
    record_sync_failure(ledger.lazy(), connection_id, "ofx_error", message);
    return AppError::validation("Bank rejected request: " + message);
  }
  // Apply and recalculation share one with_db step, so the balance is computed on the very ledger
  // the rows landed in.
  return ledger.with_db([&](const db::Database& db) -> Result<SyncResult> {
    SyncResult result = QTRY(db::with_conn_mut(
        db, [&](db::Connection& conn) { return apply_ofx_statement(conn, connection_id, c.account_id, *statement); }));
    QTRY(balance_calculator::recalculate_account(db, c.account_id));
    return result;
  });
}

}  // namespace

// A given 0 or negative count becomes 1 and 400 becomes 365. The default of 30 applies only when
// no count is given.
std::int64_t ofx_window_days(std::optional<std::int64_t> days_back) {
  return days_back ? std::clamp<std::int64_t>(*days_back, 1, kOfxLimitDays) : 30;
}

// A last good sync 10 days ago gives 12, raised to 30; 45 days ago gives 47; 400 days ago gives
// 402, cut to 365. Without a readable sync time the window stays at 30.
std::int64_t ofx_window_days(std::optional<std::int64_t> days_back, const std::optional<std::string>& last_good_sync) {
  if (days_back) return ofx_window_days(days_back);
  // The request asks for calendar days: from two days before the last good
  // sync's date, or 30 days back when that is earlier.
  constexpr std::int64_t kOverlapDays = 2;
  const std::optional<date::local_seconds> then =
      last_good_sync ? parse_local_sync_time(*last_good_sync) : std::nullopt;
  const std::optional<date::year_month_day> today = platform::parse_ymd(platform::local_today());
  std::int64_t days = 30;
  if (then && today) {
    // Flooring drops the time of day, so a sync at 23:50 yesterday counts as one full day. A
    // stored date in the future makes this negative, and the max below then keeps 30.
    const auto since = (date::local_days(*today) - date::floor<date::days>(*then)).count();
    days = std::max<std::int64_t>(days, since + kOverlapDays);
  }
  return std::min(days, kOfxLimitDays);
}

Result<SyncResult> sync_bank_connection(std::int64_t connection_id, std::optional<std::int64_t> days_back,
                                        state::AppState& state) {
  // The guard lives for the whole sync, so every later step is held to the ledger met by the
  // first.
  state::LedgerGuard ledger(state);
  return sync_one_connection(ledger, connection_id, days_back);
}

Result<SyncResult> sync_one_connection(state::LedgerGuard& ledger, std::int64_t connection_id,
                                       std::optional<std::int64_t> days_back) {
  logging::Span span("sync_bank_connection", kLogTarget);
  if (days_back) {
    logging::debug(kLogTarget, "sync_bank_connection connection_id={} days_back={}", connection_id, *days_back);
  } else {
    logging::debug(kLogTarget, "sync_bank_connection connection_id={} days_back=none", connection_id);
  }
  const SyncConnection c = QTRY(ledger.with_db([&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) { return query_sync_connection(conn, connection_id); });
  }));
  // Credentials are loaded before the provider is looked at, so a failure to open them is answered
  // even for a provider no branch below handles.
  const bc::ConnectionCredentials creds = QTRY(
      ledger.with_db([&](const db::Database& db) { return bc::load_connection_credentials(db, connection_id); }));
  if (c.provider == "ofx_direct") return sync_ofx(connection_id, c, creds, days_back, ledger);
  if (c.provider == "simplefin") return sync_simplefin(connection_id, c, creds, days_back, ledger);
  return AppError::validation(fmt::format("Provider {} not yet supported by sync", c.provider));
}

}  // namespace quillora::services::bank_sync
