/*
 * Fetches one SimpleFIN connection's account set and stores the redacted body in a file for
 * inspection. debug_dump_simplefin checks the provider, the stored Access URL and its https form
 * before the request, then asks the ledger guard again once the body has arrived. The folder is
 * made after that, by dump_folder, and write_dump puts the file in place, so a failed request
 * creates neither.
 */
#include "services/bank/bank_sync/debug_dump.h"

#include <chrono>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "db/access.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "services/bank/bank_sync/bank_sync.h"
#include "services/bank/bank_sync/landing.h"
#include "services/bank/bank_sync/sync_records.h"
#include "services/bank/simplefin/client/client.h"
#include "state/app_state.h"

namespace quillora::services::bank_sync {
namespace {

namespace bc = bank_connections;
namespace fs = std::filesystem;

Result<fs::path> dump_folder() {
  Result<fs::path> data_dir = platform::resolve_data_dir();
  if (!data_dir.ok()) return AppError::internal("log dir: " + data_dir.error().detail());
  const fs::path logs = data_dir.value() / "logs";
  if (const std::error_code ec = platform::create_owner_only_folders(logs)) {
    return AppError::internal("mkdir: " + ec.message());
  }
  return logs;
}

// A failed write is an error, but a folder that could not be flushed is a warning: the file is in
// place by then and can be read, though its name might not survive a power loss.
Result<void> write_dump(const fs::path& path, std::string_view body) {
  const platform::DurableWrite written = platform::write_file_durably(path, body, platform::kOwnerOnlyFileMode);
  if (!written.ok()) return AppError::internal("write: " + written.error.message());
  if (written.folder) {
    logging::warn(kLogTarget, "Debug dump folder not flushed error={}", written.folder);
  }
  return {};
}

}  // namespace

Result<std::string> debug_dump_simplefin(std::int64_t connection_id, std::optional<std::int64_t> days_back,
                                         state::AppState& state) {
  logging::Span span("debug_dump_simplefin", kLogTarget);
  if (days_back) {
    logging::debug(kLogTarget, "debug_dump_simplefin connection_id={} days_back={}", connection_id, *days_back);
  } else {
    logging::debug(kLogTarget, "debug_dump_simplefin connection_id={} days_back=none", connection_id);
  }
  state::LedgerGuard ledger(state);
  const SyncConnection c = QTRY(ledger.with_db([&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) { return query_sync_connection(conn, connection_id); });
  }));
  // Checked before the credentials are loaded, so a connection of another provider gets this
  // message and not a complaint about a missing Access URL.
  if (c.provider != "simplefin") {
    return AppError::validation(fmt::format("Connection {} is provider={}, not simplefin", connection_id, c.provider));
  }
  const bc::ConnectionCredentials creds = QTRY(
      ledger.with_db([&](const db::Database& db) { return bc::load_connection_credentials(db, connection_id); }));
  if (!creds.simplefin_access_url) return AppError::validation("SimpleFIN connection has no Access URL stored");
  // Refers into creds, which therefore has to stay alive until the body has been redacted.
  const std::string& url = creds.simplefin_access_url->str();
  QTRY(bc::validate_simplefin_url(url));
  // The one-argument form works from days_back alone; last_good_sync plays no part, so a dump can
  // cover a different span than a catch-up sync.
  const auto [start, end] = sync_window(days_back);

  logging::info(kLogTarget, "Debug dump: fetching SimpleFIN response connection_id={}", connection_id);
  const std::string body = QTRY(simplefin::fetch_accounts(url, start, end));
  // A dump of a ledger locked meanwhile is not written beside the next one.
  QTRY(ledger.with_db([](const db::Database&) -> Result<void> { return {}; }));
  const std::string redacted = simplefin::redact_access_url(body, url);

  const fs::path folder = QTRY(dump_folder());
  const std::string stamp = platform::local_file_stamp(std::chrono::system_clock::now());
  const fs::path path = folder / fmt::format("simplefin-debug-conn{}-{}.json", connection_id, stamp);
  QTRY(write_dump(path, redacted));
  logging::info(kLogTarget, "Debug dump written path={} bytes={}", path, redacted.size());
  return path.string();
}

}  // namespace quillora::services::bank_sync
